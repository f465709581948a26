/*
 * Keeps the playing tweens in one static list and steps them, either from a driver component once
 * per frame or by hand through Advance. The list owns the tweens, while handles hold weak pointers
 * and treat a finished tween as absent. Getters, setters and completion actions may start or kill
 * tweens while the list is being walked. New tweens therefore wait in a second list, finished ones
 * are only flagged, and both are sorted out after the walk. A tween's functions are likewise
 * released only when none of its getter or setter calls is running.
 */
#include "engine/tween/tween.h"

#include <cmath>
#include <string>
#include <utility>

#include "engine/core/clock.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/types/errors.h"

namespace vorta {

// Advances the tweens once per frame; lives on a persistent scene object.
class TweenDriver : public Behaviour {
 public:
  VORTA_OBJECT_TYPE("Vorta.TweenDriver")
  void OnUpdate() override {
    Tweens::AdvanceFrame(static_cast<float>(Clock::FrameDelta()), Clock::FrameCount());
  }
  // The tweens end with the player that drove them: none outlives the scenes it animates.
  void OnDestroyed() override { Tweens::KillAll(false); }
};

namespace {

// Stands both for "made without a player" and for "skip no frame".
constexpr int64_t kNoFrame = -1;

class TweenList {
 public:
  std::vector<std::shared_ptr<detail::TweenCore>> playing;
  std::vector<std::shared_ptr<detail::TweenCore>> added;  // made while advancing
  bool advancing = false;
  Ref<SceneObject> driver;
  // Incremented before use, so the first driver gets 1 and 0 stays free to mean a tween without a
  // driver.
  uint64_t driver_serial = 0;  // of `driver`; counts every driver made
  const Player* driver_player = nullptr;
};

TweenList& List() {
  static TweenList list;
  return list;
}

// Must not run during a walk, since erasing would shift the indices and drop tweens whose
// functions are running.
void Compact(TweenList& list) {
  std::erase_if(list.playing, [](const auto& c) { return c->finished(); });
  for (auto& c : list.added) {
    // A tween can be killed in the same walk that made it, so it may be finished before it ever
    // joins `playing`.
    if (!c->finished()) list.playing.push_back(std::move(c));
  }
  list.added.clear();
}

void EnsureDriver() {
  Player* player = Player::Current();
  // Without a running player no driver is made, and the tweens wait for calls to Advance.
  if (!player || player->IsShutDown()) return;
  TweenList& list = List();
  // Both tests are needed: the object may have been destroyed, or it may belong to an earlier
  // player.
  if (list.driver && list.driver_player == player) return;
  SceneObject* object = SceneObject::Create("Tweens");
  object->CreateComponent<TweenDriver>();
  object->SetPersistent();
  list.driver = object;
  ++list.driver_serial;
  list.driver_player = player;
}

}  // namespace

namespace detail {

// Marks a getter or setter call: what it captures must outlive the call even when it kills
// its own tween.
class CallGuard {
 public:
  explicit CallGuard(TweenCore& core) : core_(core) { ++core_.calls_; }
  ~CallGuard() {
    // Calls nest when a setter kills its tween with completion: the end value brings a second
    // setter call and the count goes to 2. Only the outermost return releases the functions.
    if (--core_.calls_ == 0 && core_.release_pending_) {
      core_.release_pending_ = false;
      core_.Release();
    }
  }
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;

 private:
  TweenCore& core_;
};

void TweenCore::ReleaseWhenIdle() {
  if (calls_ > 0) {
    release_pending_ = true;
  } else {
    Release();
  }
}

void TweenCore::Step(float dt) {
  if (finished_) return;
  try {
    if (!started_) {
      started_ = true;
      {
        CallGuard guard(*this);
        ReadStart();
      }
      if (finished_) return;  // the getter killed its tween
      // A first step with dt 0 still goes on and sets the value at elapsed 0, unlike later ones.
      if (dt > 0) elapsed_ += dt;
    } else {
      // Written as a negation so that NaN is turned away too.
      if (!(dt > 0)) return;
      elapsed_ += dt;
    }
    // Checked before the division below, which keeps progress under 1 and never divides by a
    // duration of 0.
    if (elapsed_ >= duration_) {
      Finish(true);
      return;
    }
    CallGuard guard(*this);
    ApplyAt(elapsed_ / duration_);
  } catch (...) {
    // Reached when the getter or setter throws. Unwinding has already ended the guard, so Fail can
    // release the functions at once.
    detail::LogHandlerException(std::current_exception());
    Fail();
  }
}

void TweenCore::Fail() {
  finished_ = true;
  on_complete = nullptr;
  ReleaseWhenIdle();
}

void TweenCore::Finish(bool complete) {
  if (finished_) return;
  // Set before any callback runs, so a kill from inside the setter or the completion action
  // returns at the top and the action cannot run twice.
  finished_ = true;
  // Moved to a local, which keeps the action alive for the call after the tween has let go of it.
  std::function<void()> action = std::move(on_complete);
  on_complete = nullptr;
  if (complete) {
    try {
      CallGuard guard(*this);
      ApplyEnd();
    } catch (...) {
      detail::LogHandlerException(std::current_exception());
      ReleaseWhenIdle();
      // The end value could not be set, so the completion action does not run.
      return;
    }
  }
  ReleaseWhenIdle();
  if (complete && action) {
    try {
      action();
    } catch (...) {
      detail::LogHandlerException(std::current_exception());
    }
  }
}

void PathTween::ApplyAt(float progress) {
  const float n = static_cast<float>(points_.size());
  float scaled = progress * n;
  // The whole part picks the leg and the rest is the progress within it. With 4 points, progress
  // 0.625 gives 2.5: leg 2, half way from points_[1] to points_[2].
  std::size_t leg = static_cast<std::size_t>(scaled);
  // Rounding in the product can reach n for a progress just below 1. The last leg is then taken
  // with a remainder of 1.
  if (leg >= points_.size()) leg = points_.size() - 1;
  Vector3 from = leg == 0 ? start_ : points_[leg - 1];
  float within = Evaluate(ease, scaled - static_cast<float>(leg));
  setter_(Interpolate(from, points_[leg], within));
}

}  // namespace detail

bool Tween::IsPlaying() const { return Live() != nullptr; }

void Tween::Kill(bool complete) {
  // The local shared pointer keeps the tween alive while its callbacks run.
  if (auto core = Live()) core->Finish(complete);
}

Tween& Tween::SetEase(Ease ease) {
  if (auto core = Live()) core->ease = ease;
  return *this;
}

Tween& Tween::OnComplete(std::function<void()> action) {
  if (auto core = Live()) core->on_complete = std::move(action);
  return *this;
}

float Tween::Elapsed() const {
  auto core = Live();
  return core ? core->elapsed() : 0.0f;
}

std::shared_ptr<detail::TweenCore> Tween::Live() const {
  auto core = core_.lock();
  if (!core || core->finished()) return nullptr;
  return core;
}

void Tweens::Check(bool has_getter, bool has_setter, float duration) {
  // NaN passes the test for negative values, so it needs the finiteness test.
  if (!std::isfinite(duration) || duration < 0) {
    throw ArgumentError(
        "tween duration must be a finite number of seconds >= 0, got " + std::to_string(duration),
        "duration");
  }
  if (!has_getter) throw ArgumentError("tween needs a getter", "getter");
  if (!has_setter) throw ArgumentError("tween needs a setter", "setter");
}

Tween Tweens::Path(std::function<Vector3()> getter, std::function<void(Vector3)> setter,
                   std::vector<Vector3> points, float duration) {
  Check(static_cast<bool>(getter), static_cast<bool>(setter), duration);
  if (points.empty()) throw ArgumentError("path tween needs at least one point", "points");
  return Add(std::make_shared<detail::PathTween>(std::move(getter), std::move(setter),
                                                 std::move(points), duration, CurrentFrame()));
}

Tween Tweens::Add(std::shared_ptr<detail::TweenCore> core) {
  EnsureDriver();
  TweenList& list = List();
  // Otherwise the serial stays 0 and the tween is exempt from the check for a lost driver.
  if (list.driver) core->driver = list.driver_serial;
  Tween handle(core);
  (list.advancing ? list.added : list.playing).push_back(std::move(core));
  return handle;
}

int64_t Tweens::CurrentFrame() { return Player::Current() ? Clock::FrameCount() : kNoFrame; }

void Tweens::Advance(float dt) { AdvanceFrame(dt, kNoFrame); }

void Tweens::AdvanceFrame(float dt, int64_t skip_frame) {
  TweenList& list = List();
  if (list.advancing) return;  // a setter advancing the tweens again
  list.advancing = true;
  // A tween started under a driver that is gone (made while its player was ending) ends too.
  const uint64_t live = list.driver ? list.driver_serial : 0;
  // Indexing: a completion may start tweens (they go to `added`) but never reorders `playing`.
  for (std::size_t i = 0; i < list.playing.size(); ++i) {
    // The reference holds through the step, because nothing adds to or erases from `playing`
    // during the walk.
    detail::TweenCore& core = *list.playing[i];
    if (core.driver != 0 && core.driver != live) {
      core.Finish(false);
      continue;
    }
    if (skip_frame != kNoFrame && core.made_frame() == skip_frame) continue;
    core.Step(dt);
  }
  list.advancing = false;
  Compact(list);
}

void Tweens::KillAll(bool complete) {
  TweenList& list = List();
  // Works on copies, because completion actions may start tweens and so change the lists. Tweens
  // started that way are not in the copies and play on.
  auto playing = list.playing;
  auto added = list.added;
  for (auto& c : playing) c->Finish(complete);
  for (auto& c : added) c->Finish(complete);
  // Inside a walk the clean-up is left to AdvanceFrame, which does it at its end.
  if (!list.advancing) Compact(list);
}

std::size_t Tweens::PlayingCount() {
  const TweenList& list = List();
  std::size_t n = 0;
  // Killed tweens stay listed until the next clean-up, so the size of the lists would count too
  // many.
  for (auto& c : list.playing) n += c->finished() ? 0 : 1;
  for (auto& c : list.added) n += c->finished() ? 0 : 1;
  return n;
}

}  // namespace vorta
