/*
 * Ties components to their scene object and runs the enable, disable and destroy callbacks of
 * behaviours. An attached component shares its owner's name and leaves removal to the owner. For
 * behaviours, enabled_ is the wanted state, while enabled_called_ records that OnEnabled has run
 * without its matching OnDisabled, which keeps the two callbacks paired. Tasks belong to the
 * current player's runner, so starting or stopping them needs a player.
 */
#include "engine/core/component.h"

#include <nlohmann/json.hpp>

#include "engine/core/callback_guard.h"
#include "engine/core/main_thread.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/tasks/task_runner.h"

namespace vorta {

Component::Component() = default;
Component::~Component() = default;

// Call only on an attached component: the owner is used without a null check.
Transform& Component::GetTransform() const { return owner_->GetTransform(); }

const std::string& Component::Name() const { return owner_ ? owner_->Name() : Object::Name(); }

void Component::SetName(std::string name) {
  if (owner_) {
    owner_->SetName(std::move(name));
  } else {
    Object::SetName(std::move(name));
  }
}

void Component::ReadFields(const nlohmann::json&) {}
void Component::WriteFields(nlohmann::json&) const {}
void Component::ReadStaticFields(const nlohmann::json&) {}
void Component::WriteStaticFields(nlohmann::json&) const {}

void Component::EngineDestroy() {
  if (!owner_) {
    MarkDestroyed();
    return;
  }
  // Removing the transform alone would leave a scene object without one, so the request is logged
  // and dropped.
  if (owner_->transform_ == this) {
    EngineLog::Error("A transform is destroyed only with its scene object: " + Name());
    return;
  }
  owner_->RemoveComponent(this);
}

Behaviour::Behaviour() = default;

Behaviour::~Behaviour() {
  // Freed without the engine's destroy path (a player torn down, an unattached behaviour).
  if (task_count_ > 0) StopAllTasks();
  if (slot_ >= 0 && Player::Current()) Player::Current()->UnregisterBehaviour(this);
}

bool Behaviour::IsEnabledAndActive() const {
  return enabled_ && owner_ && owner_->IsActiveInHierarchy();
}

void Behaviour::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // The new state is already stored, so changing it on an inactive object is remembered even
  // though no callback runs here.
  if (!created_ || IsDestroyed() || !owner_ || !owner_->IsActiveInHierarchy()) return;
  if (enabled && !enabled_called_) {
    // Set before the callback so that nested calls see it: SetEnabled(false) inside OnEnabled
    // finds it true and runs OnDisabled at once.
    enabled_called_ = true;
    detail::Guarded([this] { OnEnabled(); });
  } else if (!enabled && enabled_called_) {
    enabled_called_ = false;
    detail::Guarded([this] { OnDisabled(); });
  }
}

FrameTask Behaviour::StartTask(Enumerator routine) {
  VORTA_ASSERT_MAIN_THREAD("Behaviour::StartTask");
  Player* p = Player::Current();
  if (!p) {
    EngineLog::Error("StartTask without a running player");
    return FrameTask();
  }
  if (IsDestroyed()) {
    EngineLog::Error("StartTask on a destroyed behaviour: " + Name());
    return FrameTask();
  }
  return p->Tasks().Start(this, std::move(routine));
}

void Behaviour::StopTask(const FrameTask& task) {
  // A task started by another behaviour is left running.
  if (task.Owner() == this) task.Stop();
}

void Behaviour::StopAllTasks() {
  if (task_count_ == 0) return;
  if (Player* p = Player::Current()) p->Tasks().StopAll(this);
}

// OnDisabled comes before OnDestroyed, and only if an OnEnabled is still unmatched. A behaviour
// that was never created gets no OnDestroyed.
void Behaviour::RunDestroyCallbacks() {
  if (enabled_called_) {
    enabled_called_ = false;
    detail::Guarded([this] { OnDisabled(); });
  }
  if (created_) detail::Guarded([this] { OnDestroyed(); });
}

}  // namespace vorta
