/*
 * Drives the frame: RunFrame moves the clocks, then walks through the phases in order, calling
 * behaviours and resuming tasks. Work that would pull objects or scenes from under running
 * callbacks is queued and carried out by RunDeferred at the end of the frame. Behaviours sit in
 * one flat array whose slots are nulled on removal and closed up only when no pass is running.
 * Destroyed objects stay in buried_ until it is cleared. The phase_ field guards against nested
 * frames and postpones a Shutdown requested in mid-frame.
 */
#include "engine/core/player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <stdexcept>
#include <thread>

#include "engine/core/callback_guard.h"
#include "engine/core/component.h"
#include "engine/core/main_thread.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/tasks/task_runner.h"

namespace vorta {
namespace {
std::atomic<Player*> g_current{nullptr};
using SteadyClock = std::chrono::steady_clock;
}  // namespace

class Player::Impl {
 public:
  // One requested load. It holds its own builder, so the scene library is not consulted again when
  // the load runs; op is null for a plain LoadScene.
  class PendingLoad {
   public:
    PendingLoad(std::string n, SceneBuilder b, LoadSceneMode m, std::shared_ptr<Operation> o)
        : name(std::move(n)), builder(std::move(b)), mode(m), op(std::move(o)) {}
    std::string name;
    SceneBuilder builder;
    LoadSceneMode mode;
    std::shared_ptr<Operation> op;
  };
  // Holds Refs rather than raw pointers, so an entry whose object has gone by its turn comes back
  // null and is skipped.
  std::deque<Ref<Object>> destroy_queue;
  std::deque<PendingLoad> loads;
  std::vector<Ref<Scene>> unloads;
  std::atomic<double> manual_real{0.0};
  SteadyClock::time_point real_start = SteadyClock::now();
  SteadyClock::time_point last_frame = real_start;
  bool first_real_frame = true;
};

Player::Player(PlayerOptions options)
    : options_(options), tasks_(std::make_unique<TaskRunner>()), impl_(std::make_unique<Impl>()) {
  // The exchange succeeds only if no player is current. On failure the constructor throws before
  // touching the main-thread setting, and since the destructor then does not run, the existing
  // player stays current.
  Player* expected = nullptr;
  if (!g_current.compare_exchange_strong(expected, this))
    throw std::logic_error("only one Player may exist at a time");
  SetMainThreadToCurrent();
  persistent_scene_ = std::make_unique<Scene>("PersistentObjects");
  persistent_scene_->loaded_ = true;
  persistent_scene_->persistent_ = true;
  scenes_.push_back(std::make_unique<Scene>(""));
  scenes_.back()->loaded_ = true;
  active_scene_ = scenes_.back().get();
}

Player::~Player() {
  // The order matters: scene objects go while the task runner still exists, and g_current is
  // cleared last so that callbacks run from here still find this player.
  DestroyEverything();
  tasks_->StopEverything();
  buried_.clear();
  scenes_.clear();
  persistent_scene_.reset();
  tasks_.reset();
  g_current.store(nullptr);
}

Player* Player::Current() { return g_current.load(std::memory_order_acquire); }

void Player::SetStartupHook(std::function<void()> hook) { startup_hook_ = std::move(hook); }

bool Player::Start(std::string_view scene_name) {
  auto builder = SceneLibrary::Find(scene_name);
  if (!builder) {
    EngineLog::Error("Scene '" + std::string(scene_name) + "' is not in the scene library");
    return false;
  }
  Start(std::string(scene_name), *builder);
  return true;
}

void Player::Start(std::string name, const SceneBuilder& builder) {
  if (started_) {
    EngineLog::Error("Player already started");
    return;
  }
  // Set before the builder runs, so a Start called from inside the builder or the hook is refused.
  started_ = true;
  // The first scene fills the initial untitled scene, keeping objects made before Start.
  active_scene_->SetName(std::move(name));
  if (builder) detail::Guarded([&] { builder(*active_scene_); });
  if (startup_hook_) detail::Guarded([&] { startup_hook_(); });
}

double Player::RealTimeNow() const {
  if (options_.manual_clock) return impl_->manual_real.load(std::memory_order_relaxed);
  return std::chrono::duration<double>(SteadyClock::now() - impl_->real_start).count();
}

void Player::AdvanceRealTime(double seconds) {
  // Steps of zero or less are ignored, so manual real time cannot run backwards.
  if (!options_.manual_clock || seconds <= 0) return;
  // One atomic step: test hooks advance it from other threads while frames advance it too.
  impl_->manual_real.fetch_add(seconds);
}

void Player::RunFrame() {
  if (options_.manual_clock) {
    int fps = Platform::TargetFrameRate();
    // At 60 fps dt is 1/60 s; a rate of zero or below falls back to 1/30 s, which avoids a
    // division by zero.
    RunFrame(fps > 0 ? 1.0 / fps : 1.0 / 30);
    return;
  }
  // The zero is a placeholder, as RunFrame(double) measures the real clock itself.
  RunFrame(0.0);
}

template <class Eligible, class Call>
void Player::ForEachBehaviour(Eligible eligible, Call call) {
  // A non-zero count holds off compaction, so indices stay valid while callbacks add or remove
  // behaviours. It is a counter because passes can nest, for instance when a callback calls
  // SetPaused.
  ++iterating_;
  const std::size_t n = behaviours_.size();  // those added during the pass wait for the next
  for (std::size_t i = 0; i < n; ++i) {
    Behaviour* b = behaviours_[i];
    // Checked just before each call, so a behaviour disabled or destroyed by an earlier one in the
    // same pass is skipped.
    if (!b || b->IsDestroyed() || b->engine_destroying_ || !eligible(*b)) continue;
    detail::Guarded([&] { call(*b); });
  }
  --iterating_;
  CompactBehaviours();
}

namespace {
bool Runs(const Behaviour& b) { return b.IsStarted() && b.IsEnabledAndActive(); }
}  // namespace

// Catches physics time up with game time in whole steps and carries the remainder over. With a
// step of 0.02 and a first frame of 0.05 it runs two steps, to 0.04, and leaves 0.01 for later.
void Player::RunPhysicsSteps() {
  double step = options_.fixed_step > 0 ? options_.fixed_step : 0.02;
  int steps = 0;
  // Tolerance for rounding in the summed times, so a step due exactly now is not put off to the
  // next frame.
  const double eps = 1e-9;
  while (physics_time_ + step <= game_time_ + eps && steps < options_.max_physics_steps) {
    physics_time_ += step;
    ++steps;
    phase_ = Phase::Physics;
    ForEachBehaviour(Runs, [](Behaviour& b) { b.OnPhysicsStep(); });
    tasks_->ResumePhysicsStep();
  }
  // A first frame of 0.5 with a step of 0.02 and a limit of 10 stops at 0.2; floor(0.3 / 0.02) =
  // 15 skipped steps then move physics time to 0.5 without any callbacks.
  if (physics_time_ + step <= game_time_ + eps) {
    // Too far behind: drop the remaining steps of this frame.
    physics_time_ += std::floor((game_time_ + eps - physics_time_) / step) * step;
  }
}

void Player::RunFrame(double dt) {
  VORTA_ASSERT_MAIN_THREAD("Player::RunFrame");
  if (shut_down_) return;
  if (phase_ != Phase::Idle) {
    EngineLog::Error("RunFrame called from inside a frame");
    return;
  }
  // A frame without a prior Start begins with an unnamed, empty first scene, though the start-up
  // hook still runs.
  if (!started_) Start("", SceneBuilder());
  phase_ = Phase::Time;
  if (options_.manual_clock) {
    if (dt < 0) dt = 0;
    AdvanceRealTime(dt);
  } else {
    auto now = SteadyClock::now();
    // There is no earlier frame to measure from, and last_frame still holds the construction time.
    // The nominal frame length is used so that set-up time does not count as game time.
    if (impl_->first_real_frame) {
      int fps = Platform::TargetFrameRate();
      dt = fps > 0 ? 1.0 / fps : 0.0;
      impl_->first_real_frame = false;
    } else {
      dt = std::chrono::duration<double>(now - impl_->last_frame).count();
    }
    impl_->last_frame = now;
  }
  ++frame_count_;
  frame_delta_ = dt;
  game_time_ += dt;

  RunPhysicsSteps();

  phase_ = Phase::Start;
  ForEachBehaviour(
      [](const Behaviour& b) { return !b.IsStarted() && b.IsCreated() && b.IsEnabledAndActive(); },
      [](Behaviour& b) {
        // Set before the call, so OnStart is not delivered twice. From here on the behaviour also
        // passes Runs and gets its update in this same frame if still enabled.
        b.started_ = true;
        b.OnStart();
      });

  phase_ = Phase::Update;
  ForEachBehaviour(Runs, [](Behaviour& b) { b.OnUpdate(); });

  phase_ = Phase::Tasks;
  // Posts run first, so tasks resumed on the next line already see their effects.
  RunMainThreadPosts();
  tasks_->ResumeFrame(game_time_);

  phase_ = Phase::LateUpdate;
  ForEachBehaviour(Runs, [](Behaviour& b) { b.OnLateUpdate(); });

  phase_ = Phase::Gui;
  ForEachBehaviour(Runs, [](Behaviour& b) { b.OnGui(); });

  phase_ = Phase::EndOfFrame;
  tasks_->ResumeEndOfFrame();

  phase_ = Phase::Destroy;
  RunDeferred();
  phase_ = Phase::Idle;
  // phase_ must be Idle by now, otherwise Shutdown would only set the pending flag again.
  if (shutdown_pending_) Shutdown();
}

void Player::RunDeferred() {
  // Destroy callbacks may queue more destroys; they are done in this same pass.
  while (!impl_->destroy_queue.empty()) {
    // Taken off the queue before the destroy, because callbacks may append to the queue meanwhile.
    Ref<Object> r = std::move(impl_->destroy_queue.front());
    impl_->destroy_queue.pop_front();
    if (Object* o = r.GetOrNull()) DestroyNow(o);
  }
  // Destroy callbacks may unload more scenes; those are done in this same pass.
  for (std::size_t i = 0; i < impl_->unloads.size(); ++i) {
    // Reached by index with the size read anew each round, as the vector may grow and reallocate
    // during callbacks.
    if (Scene* scene = impl_->unloads[i].GetOrNull()) {
      DestroySceneObjects(*scene);
      // Cleared before the scene is freed on the next line; the fallback further down picks a
      // replacement if no load does.
      if (active_scene_ == scene) active_scene_ = nullptr;
      std::erase_if(scenes_, [scene](const auto& p) { return p.get() == scene; });
    }
  }
  impl_->unloads.clear();
  while (!impl_->loads.empty()) {
    Impl::PendingLoad load = std::move(impl_->loads.front());
    impl_->loads.pop_front();
    LoadNow(load.name, load.builder, load.mode);
    // Completed after LoadNow, so whoever waits on the operation finds the scene built.
    if (load.op) load.op->Complete();
  }
  // Ensures an active scene after every pass: the oldest one left, or a new untitled one if the
  // last scene was unloaded.
  if (!active_scene_) {
    if (scenes_.empty()) {
      scenes_.push_back(std::make_unique<Scene>(""));
      scenes_.back()->loaded_ = true;
    }
    active_scene_ = scenes_.front().get();
  }
  buried_.clear();
}

void Player::DestroySceneObjects(Scene& scene) {
  for (SceneObject* root : scene.RootObjects()) DestroyNow(root);
  // Frees the buried objects while their Scene still exists, since callers may delete it right
  // afterwards.
  buried_.clear();
}

void Player::LoadNow(const std::string& name, const SceneBuilder& builder, LoadSceneMode mode) {
  if (mode == LoadSceneMode::Single) {
    for (auto& s : scenes_) DestroySceneObjects(*s);
    scenes_.clear();
    active_scene_ = nullptr;
  }
  scenes_.push_back(std::make_unique<Scene>(name));
  Scene* scene = scenes_.back().get();
  scene->loaded_ = true;
  // Null after a Single load or when the active scene was just unloaded, and then the new scene
  // stays active. Otherwise an Additive load gives the active role back, even if the builder
  // called SetActiveScene.
  Scene* previous = active_scene_;
  active_scene_ = scene;  // SceneObject::Create inside the builder lands here
  if (builder) detail::Guarded([&] { builder(*scene); });
  if (mode == LoadSceneMode::Additive && previous) active_scene_ = previous;
}

bool Player::LoadScene(std::string_view name, LoadSceneMode mode) {
  auto builder = SceneLibrary::Find(name);
  if (!builder) {
    EngineLog::Error("Scene '" + std::string(name) + "' is not in the scene library");
    return false;
  }
  impl_->loads.emplace_back(std::string(name), std::move(*builder), mode, nullptr);
  return true;
}

std::shared_ptr<Operation> Player::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
  auto builder = SceneLibrary::Find(name);
  if (!builder) {
    EngineLog::Error("Scene '" + std::string(name) + "' is not in the scene library");
    return nullptr;
  }
  auto op = std::make_shared<Operation>();
  impl_->loads.emplace_back(std::string(name), std::move(*builder), mode, op);
  return op;
}

// Only queues the scene. The pointer is compared with the loaded scenes and not dereferenced until
// it has been found, and the persistent scene is refused.
bool Player::UnloadScene(Scene* scene) {
  if (!scene || scene == persistent_scene_.get()) return false;
  auto it = std::find_if(scenes_.begin(), scenes_.end(),
                         [scene](const auto& p) { return p.get() == scene; });
  if (it == scenes_.end()) return false;
  impl_->unloads.emplace_back(scene);
  return true;
}

void Player::SetActiveScene(Scene* scene) {
  if (scene && scene != persistent_scene_.get()) active_scene_ = scene;
}

// With duplicate names the earliest loaded scene wins. The persistent scene is not searched.
Scene* Player::FindScene(std::string_view name) const {
  for (auto& s : scenes_)
    if (s->Name() == name) return s.get();
  return nullptr;
}

std::vector<Scene*> Player::LoadedScenes() const {
  std::vector<Scene*> out;
  for (auto& s : scenes_) out.push_back(s.get());
  out.push_back(persistent_scene_.get());
  return out;
}

std::size_t Player::BehaviourCount() const { return live_behaviours_; }

void Player::RegisterBehaviour(Behaviour* b) {
  // slot_ is the behaviour's index in behaviours_ and negative while unregistered, so a second
  // registration changes nothing.
  if (b->slot_ >= 0) return;
  b->slot_ = static_cast<int32_t>(behaviours_.size());
  behaviours_.push_back(b);
  ++live_behaviours_;
}

void Player::UnregisterBehaviour(Behaviour* b) {
  if (b->slot_ < 0 || static_cast<std::size_t>(b->slot_) >= behaviours_.size()) return;
  // The slot is emptied rather than erased, which keeps the other slot_ values right and lets a
  // running pass skip it.
  behaviours_[static_cast<std::size_t>(b->slot_)] = nullptr;
  b->slot_ = -1;
  --live_behaviours_;
  CompactBehaviours();
}

void Player::CompactBehaviours() {
  if (iterating_ != 0) return;
  std::size_t dead = behaviours_.size() - live_behaviours_;
  // Compacts at 64 empty slots or once a quarter of the array is empty: of 100 slots, 24 empty
  // ones wait (96 < 100) and 25 trigger it. This spreads the cost of moving entries over many
  // removals.
  if (dead == 0 || (dead < 64 && dead * 4 < behaviours_.size())) return;
  std::size_t out = 0;
  for (Behaviour* b : behaviours_) {
    if (!b) continue;
    b->slot_ = static_cast<int32_t>(out);
    // Entries keep their relative order, and with it the order of callbacks.
    behaviours_[out++] = b;
  }
  behaviours_.resize(out);
}

void Player::QueueDestroy(Object* object) { impl_->destroy_queue.emplace_back(object); }

void Player::Bury(std::unique_ptr<Object> object) {
  if (object) buried_.push_back(std::move(object));
}

// Delivered at once and on every call, even when the value is unchanged. Disabled behaviours get
// it too, as only IsCreated is asked. RunFrame does not consult paused_, so frames go on if the
// caller keeps running them.
void Player::SetPaused(bool paused) {
  paused_ = paused;
  ForEachBehaviour([](const Behaviour& b) { return b.IsCreated(); },
                   [paused](Behaviour& b) { b.OnPause(paused); });
  Platform::PauseEvent().Invoke(paused);
}

void Player::Shutdown() {
  if (shut_down_) return;
  if (phase_ != Phase::Idle) {
    shutdown_pending_ = true;  // objects of running callbacks must outlive this frame
    return;
  }
  // Set before the callbacks, so a Shutdown called from OnQuit returns at once.
  shut_down_ = true;
  ForEachBehaviour([](const Behaviour& b) { return b.IsCreated(); },
                   [](Behaviour& b) { b.OnQuit(); });
  Platform::QuitEvent().Invoke();
  DestroyEverything();
}

void Player::DestroyEverything() {
  for (auto& s : scenes_) DestroySceneObjects(*s);
  DestroySceneObjects(*persistent_scene_);
  // Queued destroys and loads are dropped, not run, and the operations of dropped loads are not
  // completed here.
  impl_->destroy_queue.clear();
  impl_->loads.clear();
  buried_.clear();
}

int64_t Player::Run(int64_t frames) {
  int64_t ran = 0;
  auto next = SteadyClock::now();
  while ((frames < 0 || ran < frames) && !Platform::QuitRequested() && !shut_down_) {
    RunFrame();
    ++ran;
    if (!options_.manual_clock) {
      int fps = Platform::TargetFrameRate();
      if (fps > 0) {
        // The deadline moves on from the previous deadline, not from now, so small sleep errors do
        // not add up. At 30 fps a frame that took 10 ms is followed by about 23 ms of sleep.
        next += std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(1.0 / fps));
        auto now = SteadyClock::now();
        if (next > now) {
          std::this_thread::sleep_until(next);
        } else {
          next = now;  // running late: do not try to catch up
        }
      }
    }
  }
  Shutdown();
  return ran;
}

void Destroy(Object* object) {
  if (!object || object->IsDestroyed()) return;
  if (Player* p = Player::Current()) {
    p->QueueDestroy(object);
  } else {
    DestroyNow(object);
  }
}

void DestroyNow(Object* object) {
  // The engine_destroying_ check stops a second destroy requested by the object's own destroy
  // callbacks.
  if (!object || object->IsDestroyed() || object->engine_destroying_) return;
  object->EngineDestroy();
}

}  // namespace vorta
