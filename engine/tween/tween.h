#pragma once
// The tweening library: a value moved from a start to an end value over a duration in game
// seconds, through a setter called with each new value.
//
//   Tween t = Tweens::To<float>(getter, setter, 10.0f, 2.0f);
//   t.SetEase(Ease::Linear).OnComplete([] { ... });
//
// Timing. Tweens advance once per frame by the frame's game time (Clock::FrameDelta()),
// through a persistent driver object made with the first tween created while a Player runs; a
// tween made during a frame first advances in the next frame. Tests and tools without a Player
// call Tweens::Advance(dt) themselves. When the driver object is destroyed (its Player ends),
// every tween is killed without completing; one started after that (by an object destroyed
// later in the same teardown) is killed at the next advance instead of running.
//
// One tween's life:
//   - its first advance calls the getter once for the start value (the tween never reads it
//     again) and sets the value at the elapsed time;
//   - each later advance with dt > 0 adds dt and calls the setter with
//     start + (end - start) * Evaluate(ease, elapsed / duration); dt <= 0 changes nothing;
//   - once elapsed reaches the duration the setter gets the exact end value, the tween
//     completes and its completion action runs, once; a duration of 0 completes at the first
//     advance;
//   - Kill(true) sets the end value and runs the completion action; Kill(false) leaves the
//     value and runs nothing. Either way the getter, setter and completion action are released
//     at once (captured script references die with them); a kill from inside the tween's own
//     getter or setter releases them when that call returns.
// A path tween moves from the start value through N points in order; the duration is split
// into N legs of duration / N each, and the ease applies within each leg.
// A setter or getter that throws is logged at Exception level and kills its tween (no
// completion); a throwing completion action is logged.
// Handles are weak: querying or killing a finished, killed or empty handle is harmless.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/math/color.h"
#include "engine/core/math/vector.h"
#include "engine/tween/ease.h"

namespace vorta {

namespace detail {

class TweenCore {
 public:
  TweenCore(float duration, int64_t made_frame) : duration_(duration), made_frame_(made_frame) {}
  virtual ~TweenCore() = default;
  TweenCore(const TweenCore&) = delete;
  TweenCore& operator=(const TweenCore&) = delete;

  // One advance by dt seconds.
  void Step(float dt);
  // Ends the tween; with complete, sets the end value and runs the completion action first.
  void Finish(bool complete);

  bool finished() const { return finished_; }
  int64_t made_frame() const { return made_frame_; }
  // The driver made for the player it was started under; 0 when none was.
  uint64_t driver = 0;
  float duration() const { return duration_; }
  float elapsed() const { return elapsed_; }
  Ease ease = Ease::Unset;
  std::function<void()> on_complete;

 protected:
  virtual void ReadStart() = 0;
  virtual void ApplyAt(float progress) = 0;  // progress in [0, 1)
  virtual void ApplyEnd() = 0;
  virtual void Release() = 0;  // drops getter and setter

 private:
  friend class CallGuard;
  void Fail();
  // Releases now, or once the getter or setter running returns (a kill from inside it).
  void ReleaseWhenIdle();
  float duration_;
  float elapsed_ = 0;
  int64_t made_frame_;
  bool started_ = false;
  bool finished_ = false;
  int calls_ = 0;  // getter and setter calls under way
  bool release_pending_ = false;
};

inline float Interpolate(float a, float b, float t) { return a + (b - a) * t; }
inline Vector2 Interpolate(Vector2 a, Vector2 b, float t) { return a + (b - a) * t; }
inline Vector3 Interpolate(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
inline Color Interpolate(Color a, Color b, float t) { return Color::Lerp(a, b, t); }

template <class T>
class ValueTween final : public TweenCore {
 public:
  ValueTween(std::function<T()> getter, std::function<void(T)> setter, T end, float duration,
             int64_t made_frame)
      : TweenCore(duration, made_frame),
        getter_(std::move(getter)),
        setter_(std::move(setter)),
        end_(end) {}

 protected:
  void ReadStart() override { start_ = getter_(); }
  void ApplyAt(float progress) override {
    setter_(Interpolate(start_, end_, Evaluate(ease, progress)));
  }
  void ApplyEnd() override { setter_(end_); }
  void Release() override {
    getter_ = nullptr;
    setter_ = nullptr;
  }

 private:
  std::function<T()> getter_;
  std::function<void(T)> setter_;
  T start_{};
  T end_;
};

class PathTween final : public TweenCore {
 public:
  PathTween(std::function<Vector3()> getter, std::function<void(Vector3)> setter,
            std::vector<Vector3> points, float duration, int64_t made_frame)
      : TweenCore(duration, made_frame),
        getter_(std::move(getter)),
        setter_(std::move(setter)),
        points_(std::move(points)) {}

 protected:
  void ReadStart() override { start_ = getter_(); }
  void ApplyAt(float progress) override;
  void ApplyEnd() override { setter_(points_.back()); }
  void Release() override {
    getter_ = nullptr;
    setter_ = nullptr;
  }

 private:
  std::function<Vector3()> getter_;
  std::function<void(Vector3)> setter_;
  std::vector<Vector3> points_;
  Vector3 start_;
};

}  // namespace detail

// Handle to a tween. Empty by default.
class Tween {
 public:
  Tween() = default;
  explicit Tween(std::weak_ptr<detail::TweenCore> core) : core_(std::move(core)) {}

  // True from creation until the tween completes or is killed; false for an empty handle.
  bool IsPlaying() const;
  // Ends the tween (see the header comment); nothing for a finished or empty handle.
  void Kill(bool complete = false);
  // The curve (default Ease::Unset, which eases as OutQuad). Nothing on a finished tween.
  Tween& SetEase(Ease ease);
  // Replaces the completion action. Nothing on a finished tween.
  Tween& OnComplete(std::function<void()> action);
  // Game seconds advanced so far; 0 for a finished or empty handle.
  float Elapsed() const;

 private:
  std::shared_ptr<detail::TweenCore> Live() const;
  std::weak_ptr<detail::TweenCore> core_;
};

class Tweens {
 public:
  // A value tween to `end` over `duration` seconds. A negative or non-finite duration raises
  // ArgumentError and starts nothing; so do an empty getter or setter.
  template <class T>
  static Tween To(std::function<T()> getter, std::function<void(T)> setter, T end, float duration) {
    Check(static_cast<bool>(getter), static_cast<bool>(setter), duration);
    return Add(std::make_shared<detail::ValueTween<T>>(std::move(getter), std::move(setter), end,
                                                       duration, CurrentFrame()));
  }
  // A path tween through `points` (legs of duration / N). No points raises ArgumentError.
  static Tween Path(std::function<Vector3()> getter, std::function<void(Vector3)> setter,
                    std::vector<Vector3> points, float duration);

  // Advances every tween by dt game seconds (tools and tests without a Player).
  static void Advance(float dt);
  // Kills every tween (with or without completing). Tests call it between cases.
  static void KillAll(bool complete = false);
  // Tweens not yet finished.
  static std::size_t PlayingCount();

 private:
  friend class TweenDriver;
  static void Check(bool has_getter, bool has_setter, float duration);
  static Tween Add(std::shared_ptr<detail::TweenCore> core);
  static int64_t CurrentFrame();
  // The driver's per-frame advance: skips tweens made in frame `skip_frame`.
  static void AdvanceFrame(float dt, int64_t skip_frame);
};

}  // namespace vorta
