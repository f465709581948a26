// Tweens driven frame by frame on the manual clock: curves, paths, completion, kills and bad
// input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/scene_object.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"
#include "engine/types/errors.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using vorta::Ease;
using vorta::SceneObject;
using vorta::Tween;
using vorta::Tweens;
using vorta::Vector3;

// One row of the curve table. The code stays a plain int, as scripts pass it, so each row also
// goes through EaseFromCode.
class EaseCase {
 public:
  EaseCase(int code, float t, float expected) : code(code), t(t), expected(expected) {}
  int code;
  float t;
  float expected;
};

TEST(EaseTest, CurvesAtDocumentedPoints) {
  // The expected values follow from the equations. OutExpo at 0.5 is 1 - 2^-5 = 0.96875. InBack is
  // 0.25 * (2.70158 * 0.5 - 1.70158) = -0.0876975. OutBounce is 7.5625 * (0.5 - 1.5 / 2.75)^2 +
  // 0.75 = 0.765625.
  const std::vector<EaseCase> cases = {
      {0, 0.5f, 0.75f},         // Unset eases as OutQuad
      {6, 0.5f, 0.75f},         // OutQuad
      {1, 0.3f, 0.3f},          // Linear
      {37, 0.3f, 0.3f},         // INTERNAL_Custom: linear
      {36, 0.0f, 1.0f},         // INTERNAL_Zero: the end at once
      {36, 0.5f, 1.0f},         //
      {5, 0.5f, 0.25f},         // InQuad
      {7, 0.25f, 0.125f},       // InOutQuad
      {2, 0.5f, 0.29289322f},   // InSine
      {9, 0.5f, 0.875f},        // OutCubic
      {18, 0.5f, 0.96875f},     // OutExpo
      {26, 0.5f, -0.0876975f},  // InBack, s = 1.70158
      {27, 0.5f, 1.0876975f},   // OutBack
      {23, 0.5f, -0.015625f},   // InElastic, amplitude 1, period 0.3
      {24, 0.5f, 1.015625f},    // OutElastic
      {30, 0.5f, 0.765625f},    // OutBounce
      {32, 0.2f, 1.0f},         // Flash: w(0.2) = (1 - cos(pi)) / 2
      {32, 0.4f, 0.0f},         //        w(0.4) = (1 - cos(2 pi)) / 2
      {32, 0.5f, 0.5f},         //
      {33, 0.2f, 0.2f},         // InFlash = t * w
      {33, 0.5f, 0.25f},        //
      {34, 0.2f, 1.0f},         // OutFlash = 1 - (1 - t)(1 - w)
      {34, 0.4f, 0.4f},         //
      {35, 0.25f, 0.125f},      // InOutFlash = InFlash(2t) / 2 below 0.5
      {35, 0.7f, 0.7f},         //   0.5 + OutFlash(0.4) / 2
  };
  for (const auto& c : cases) {
    auto ease = vorta::EaseFromCode(c.code);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(ease) << c.code;
    EXPECT_NEAR(vorta::Evaluate(*ease, c.t), c.expected, 1e-5f)
        << "code " << c.code << " t " << c.t;
  }
}

TEST(EaseTest, EveryStandardCurveRunsFromZeroToOne) {
  for (int code = 0; code <= 37; ++code) {
    // INTERNAL_Zero is already 1 at t = 0, so the check of the start value cannot hold for it.
    if (code == 36) continue;
    Ease ease = *vorta::EaseFromCode(code);
    EXPECT_NEAR(vorta::Evaluate(ease, 0), 0, 1e-6f) << code;
    EXPECT_NEAR(vorta::Evaluate(ease, 1), 1, 1e-5f) << code;
  }
  // The two codes just outside the range, one on each side.
  EXPECT_FALSE(vorta::EaseFromCode(-1));
  EXPECT_FALSE(vorta::EaseFromCode(38));
}

// Gives each test a running player and a recorder for float tweens. The list of tweens is a static
// shared by all tests, so whatever a test leaves playing has to be killed here.
class TweenTest : public ::testing::Test {
 public:
  TweenTest() { stepper.Start(); }
  // The body runs before the members are destroyed, so setters that write to `values` are released
  // while it still exists. KillAll does not complete by default, so no setter is called on the
  // way, which matters for tests whose setters refer to locals that are already gone.
  ~TweenTest() override { Tweens::KillAll(); }

  // A float tween from `start` recording every value set.
  Tween Float(float start, float end, float duration, Ease ease = Ease::Linear) {
    Tween t = Tweens::To<float>(
        [this, start] {
          ++getter_calls;
          return start;
        },
        [this](float v) { values.push_back(v); }, end, duration);
    // The handle is weak and the list owns the tween, so a test may drop the result and the tween
    // still plays.
    return t.SetEase(ease);
  }

  // 0.25 is exact in binary, so elapsed times add up without rounding and many tests can compare
  // floats for equality.
  testing_support::FrameStepper stepper{0.25};
  std::vector<float> values;
  int getter_calls = 0;
};

TEST_F(TweenTest, SetterSeesEachFrameAndCompletionRunsOnce) {
  int completions = 0;
  Tween t = Float(0, 10, 1).OnComplete([&] { ++completions; });
  EXPECT_TRUE(t.IsPlaying());
  stepper.Frames(2);
  EXPECT_EQ(values, (std::vector<float>{2.5f, 5.0f}));
  EXPECT_TRUE(t.IsPlaying());
  // Two of these four frames finish the tween. The other two would show a setter or completion
  // action that is called again after the end.
  stepper.Frames(4);
  EXPECT_EQ(values, (std::vector<float>{2.5f, 5.0f, 7.5f, 10.0f}));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(getter_calls, 1);
  EXPECT_FALSE(t.IsPlaying());
  EXPECT_EQ(Tweens::PlayingCount(), 0u);
}

TEST_F(TweenTest, DefaultEaseIsOutQuadAndZeroEaseJumpsToTheEnd) {
  Tween quad = Float(0, 10, 1, Ease::Unset);
  stepper.Frames(2);
  // Half way, OutQuad gives 1 - 0.5 * 0.5 = 0.75, hence 7.5 of 10.
  EXPECT_NEAR(values.back(), 7.5f, 1e-5f);
  // Without this kill the first tween would add its own value to the frame checked below.
  quad.Kill();
  values.clear();
  Float(0, 10, 1, Ease::INTERNAL_Zero);
  stepper.Frames(1);
  EXPECT_EQ(values, (std::vector<float>{10.0f}));
}

TEST_F(TweenTest, MadeDuringAFrameStartsInTheNext) {
  class Maker : public vorta::Behaviour {
   public:
    TweenTest* test = nullptr;
    void OnUpdate() override {
      // The test for exactly frame 2 makes a single tween, from inside an update.
      if (vorta::Clock::FrameCount() == 2) test->Float(0, 1, 1);
    }
  };
  vorta::SceneObject::Create("maker")->CreateComponent<Maker>()->test = this;
  stepper.Frames(2);
  // The tween carries the number of the frame it was made in, and the driver skips it while that
  // frame lasts. Frame 3 is its first step: 0.25 of 1 second.
  EXPECT_TRUE(values.empty());
  stepper.Frames(1);
  EXPECT_EQ(values, (std::vector<float>{0.25f}));
}

TEST_F(TweenTest, NoProgressWhileGameTimeStandsStill) {
  Tween t = Float(0, 10, 1);
  stepper.Frames(1);
  // A step with dt 0 returns before the setter once a tween has started, so these two frames add
  // no repeated 2.5.
  stepper.Frame(0);
  stepper.Frame(0);
  EXPECT_EQ(values, (std::vector<float>{2.5f}));
  EXPECT_FLOAT_EQ(t.Elapsed(), 0.25f);
  stepper.Frames(1);
  EXPECT_EQ(values.back(), 5.0f);
}

TEST_F(TweenTest, PathOverFourPointsMovesInEqualLegs) {
  std::vector<Vector3> seen;
  // Four points share 2 seconds, so each leg takes 0.5. Neighbouring points differ, so a wrong leg
  // shows in the value.
  std::vector<Vector3> points = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 5}};
  bool done = false;
  Tweens::Path([] { return Vector3(); }, [&](Vector3 v) { seen.push_back(v); }, points, 2)
      .SetEase(Ease::Linear)
      .OnComplete([&] { done = true; });
  stepper.Frames(1);  // 0.25 s: halfway along the first 0.5 s leg
  EXPECT_EQ(seen.back(), Vector3(0.5f, 0, 0));
  stepper.Frame(0.25);
  // On the boundary the progress 0.25 * 4 = 1 selects the second leg at its very start, which is
  // the first point.
  EXPECT_EQ(seen.back(), Vector3(1, 0, 0));
  stepper.Frame(0.5);
  EXPECT_EQ(seen.back(), Vector3(1, 1, 0));
  stepper.Frame(0.5);
  EXPECT_EQ(seen.back(), Vector3(0, 1, 0));
  EXPECT_FALSE(done);
  stepper.Frame(0.5);
  // Elapsed time has reached the duration, so this value is the last point itself, not an
  // interpolated one.
  EXPECT_EQ(seen.back(), Vector3(0, 0, 5));
  EXPECT_TRUE(done);
}

TEST_F(TweenTest, KillWithAndWithoutCompleting) {
  int completions = 0;
  Tween kept = Float(0, 10, 1).OnComplete([&] { ++completions; });
  stepper.Frames(1);
  kept.Kill(false);
  EXPECT_FALSE(kept.IsPlaying());
  stepper.Frames(2);
  // The value stays where the last frame left it, and two more frames add nothing.
  EXPECT_EQ(values, (std::vector<float>{2.5f}));
  EXPECT_EQ(completions, 0);

  values.clear();
  Tween jumped = Float(0, 10, 1).OnComplete([&] { ++completions; });
  stepper.Frames(1);
  jumped.Kill(true);
  // The end value arrives inside Kill itself, without waiting for a frame.
  EXPECT_EQ(values, (std::vector<float>{2.5f, 10.0f}));
  EXPECT_EQ(completions, 1);
  jumped.Kill(true);  // finished: harmless
  stepper.Frames(4);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(values.size(), 2u);

  Tween none;
  EXPECT_FALSE(none.IsPlaying());
  none.Kill(true);
  // Both setters return the handle even when it is empty, so chaining works and the action is
  // simply dropped.
  none.SetEase(Ease::Linear).OnComplete([] {});
}

TEST_F(TweenTest, KillReleasesCapturedState) {
  auto token = std::make_shared<int>(1);
  Tween t =
      Tweens::To<float>([token] { return 0.0f; }, [token](float) {}, 1, 1).OnComplete([token] {});
  // The local pointer plus one copy each in the getter, the setter and the completion action make
  // 4.
  EXPECT_EQ(token.use_count(), 4);
  t.Kill(false);
  // No frame has run since the kill, so the finished tween is still in the list. Its functions
  // must be released by the kill, not by the later clean-up.
  EXPECT_EQ(token.use_count(), 1);
}

// A setter or getter that kills its own tween keeps what it captured until it returns.
TEST_F(TweenTest, SetterOrGetterMayKillItsOwnTween) {
  for (bool in_getter : {false, true}) {
    for (bool complete : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "getter " << in_getter << " complete " << complete);
      Tween self;
      std::vector<std::string> seen;
      int completions = 0;
      // Captured by value and read after Kill returns. If the kill destroyed the running function,
      // the push below would read a dead string.
      const std::string tag = "captured state of the running call";
      // `self` is captured by reference because the handle is assigned only after the lambdas have
      // been built.
      auto kill = [&self, &seen, complete, tag] {
        self.Kill(complete);
        seen.push_back(tag);
      };
      self = Tweens::To<float>(
                 [in_getter, kill] {
                   if (in_getter) kill();
                   return 0.0f;
                 },
                 [in_getter, kill](float) {
                   if (!in_getter) kill();
                 },
                 1, 1)
                 .OnComplete([&] { ++completions; });
      stepper.Frames(2);
      EXPECT_FALSE(self.IsPlaying());
      // A completing kill from the setter calls the setter again for the end value. That inner
      // call finds the tween finished and records the tag, then the outer call records it too,
      // giving 2. From the getter, the setter's own kill is switched off, so the tag appears once.
      EXPECT_EQ(seen, (std::vector<std::string>(complete && !in_getter ? 2 : 1, tag)));
      EXPECT_EQ(completions, complete ? 1 : 0);
    }
  }
}

TEST(TweenLifetimeTest, TweensEndWithTheirPlayer) {
  std::vector<float> values;
  Tween t;
  {
    testing_support::FrameStepper stepper(0.25);
    stepper.Start();
    // Captures `values` by reference, so that vector is declared outside the block and outlives
    // the player.
    t = Tweens::To<float>([] { return 0.0f; }, [&](float v) { values.push_back(v); }, 1, 1);
    stepper.Frames(1);
    EXPECT_TRUE(t.IsPlaying());
  }
  EXPECT_FALSE(t.IsPlaying());
  // Advancing by hand would step any tween the ending player had left in the list.
  Tweens::Advance(0.25f);
  EXPECT_EQ(values.size(), 1u);
  EXPECT_EQ(Tweens::PlayingCount(), 0u);
}

// Made after the driver, this persistent behaviour starts a tween while the player ends.
class TweenOnDestroy : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("Test.TweenOnDestroy")
  std::vector<float>* values = nullptr;
  void OnDestroyed() override {
    // The pointer is copied to a local so that the lambda does not capture `this`, a component
    // that is being destroyed.
    std::vector<float>* v = values;
    Tweens::To<float>([] { return 0.0f; }, [v](float f) { v->push_back(f); }, 1, 1);
  }
};

TEST(TweenLifetimeTest, TweenStartedWhileThePlayerEndsNeverRuns) {
  std::vector<float> values;
  {
    testing_support::FrameStepper stepper(0.25);
    stepper.Start();
    Tweens::To<float>([] { return 0.0f; }, [](float) {}, 1, 1);  // makes the driver
    SceneObject* late = SceneObject::Create("late");
    late->SetPersistent();
    late->CreateComponent<TweenOnDestroy>()->values = &values;
    stepper.Frames(1);
  }
  // The late tween must not run here, nor in the frames of the next player below, whose first
  // tween brings a new driver.
  Tweens::Advance(0.25f);
  testing_support::FrameStepper next(0.25);
  next.Start();
  Tweens::To<float>([] { return 0.0f; }, [](float) {}, 1, 1);
  next.Frames(2);
  EXPECT_TRUE(values.empty());
  // This test has no fixture to clear the shared list, and the tween made for the second player is
  // still playing.
  Tweens::KillAll();
}

TEST_F(TweenTest, ZeroDurationEndsAtFirstAdvance) {
  int completions = 0;
  Float(3, 7, 0).OnComplete([&] { ++completions; });
  stepper.Frames(1);
  // The end value is the only one set: with duration 0 the first step finishes before any
  // interpolation, so the start value 3 never reaches the setter.
  EXPECT_EQ(values, (std::vector<float>{7.0f}));
  EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, BadInputIsRefusedAndStartsNothing) {
  for (float d :
       {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_THROW(Float(0, 1, d), vorta::ArgumentError) << d;
  }
  // The empty braces are the list of points, here without any.
  EXPECT_THROW(Tweens::Path([] { return Vector3(); }, [](Vector3) {}, {}, 1), vorta::ArgumentError);
  EXPECT_THROW(Tweens::To<float>(
                   nullptr, [](float) {}, 1, 1),
               vorta::ArgumentError);
  // The checks throw before a tween is added, so the list stays empty.
  EXPECT_EQ(Tweens::PlayingCount(), 0u);
  stepper.Frames(2);
  EXPECT_TRUE(values.empty());
}

TEST_F(TweenTest, ColourAndVectorTweensInterpolateEveryChannel) {
  vorta::Color colour;
  Tweens::To<vorta::Color>([] { return vorta::Color(0, 0, 0, 0); },
                           [&](vorta::Color c) { colour = c; }, vorta::Color(1, 0.5f, 0, 1), 1)
      .SetEase(Ease::Linear);
  Vector3 v;
  Tweens::To<Vector3>([] { return Vector3(0, 0, 0); }, [&](Vector3 x) { v = x; }, Vector3(4, 8, -4),
                      1)
      .SetEase(Ease::Linear);
  stepper.Frames(2);
  // Half of 1 second has passed, so each channel is midway: red 0 to 1 gives 0.5, green 0 to 0.5
  // gives 0.25.
  EXPECT_EQ(colour, vorta::Color(0.5f, 0.25f, 0, 0.5f));
  EXPECT_EQ(v, Vector3(2, 4, -2));
}

TEST_F(TweenTest, ThrowingSetterKillsOnlyItsTween) {
  testing_support::LogCapture log;
  // Made before `good`, so it is stepped first and its exception comes while `good` still waits
  // for its turn in the same frame.
  Tween bad =
      Tweens::To<float>([] { return 0.0f; }, [](float) { throw std::runtime_error("x"); }, 1, 1);
  Tween good = Float(0, 1, 1);
  stepper.Frames(1);
  EXPECT_FALSE(bad.IsPlaying());
  EXPECT_TRUE(good.IsPlaying());
  EXPECT_EQ(values.size(), 1u);
}

TEST_F(TweenTest, CompletionMayStartAndKillTweens) {
  Tween other = Float(0, 100, 10);
  Tween chained;
  Float(0, 1, 0.25f).OnComplete([&] {
    // Kills a tween that sits earlier in the list being walked, and the next line starts one
    // during that walk.
    other.Kill(false);
    chained = Float(5, 6, 0.5f);
  });
  stepper.Frames(1);
  EXPECT_FALSE(other.IsPlaying());
  EXPECT_TRUE(chained.IsPlaying());
  std::size_t before = values.size();
  stepper.Frames(1);
  // One new value in this frame: `chained` takes its first step, 0.25 of 0.5 seconds, and the
  // killed `other` adds nothing.
  EXPECT_EQ(values.size(), before + 1);
  EXPECT_FLOAT_EQ(values.back(), 5.5f);
}

}  // namespace
