/*
 * Steps a player by explicit time amounts, so a test decides how many frames run. Global engine
 * state is reset before the player is built and again on destruction.
 */
#include "testing/frame_stepper.h"

#include "engine/core/platform.h"
#include "engine/core/random.h"

namespace testing_support {
namespace {
vorta::PlayerOptions ManualOptions() {
  vorta::Platform::Reset();
  vorta::SceneLibrary::Clear();
  vorta::Random::Seed(1);
  vorta::PlayerOptions o;
  o.manual_clock = true;
  return o;
}
}  // namespace

FrameStepper::FrameStepper(double dt) : dt_(dt), player_(ManualOptions()) {}

FrameStepper::~FrameStepper() {
  vorta::SceneLibrary::Clear();
  vorta::Platform::Reset();
}

void FrameStepper::Start(const vorta::SceneBuilder& builder, std::function<void()> startup_hook) {
  if (startup_hook) player_.SetStartupHook(std::move(startup_hook));
  player_.Start("", builder);
}

void FrameStepper::EnsureStarted() {
  // Frames without a prior Start run on an empty scene builder.
  if (!player_.IsStarted()) player_.Start("", vorta::SceneBuilder());
}

void FrameStepper::Frames(int n) {
  EnsureStarted();
  for (int i = 0; i < n; ++i) player_.RunFrame(dt_);
}

void FrameStepper::Frame(double dt) {
  EnsureStarted();
  player_.RunFrame(dt);
}

void FrameStepper::RunFor(double seconds) {
  EnsureStarted();
  // The slack absorbs rounding: if ten 0.1 frames sum to 0.9999999999999999, RunFor(1.0) runs no
  // eleventh.
  double end = player_.GameTime() + seconds - 1e-9;
  while (player_.GameTime() < end) player_.RunFrame(dt_);
}

bool FrameStepper::RunUntil(const std::function<bool()>& done, int max_frames) {
  EnsureStarted();
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    player_.RunFrame(dt_);
  }
  // Checks again after the last frame, so even max_frames 0 tests once.
  return done();
}

}  // namespace testing_support
