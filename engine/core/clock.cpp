/*
 * Forwards each time query to the current player, looked up anew on every call, and gives a fixed
 * fallback when there is none.
 */
#include "engine/core/clock.h"

#include "engine/core/player.h"

namespace vorta {
namespace {
// Reads a value from the current player, or `fallback` without one.
template <class T, class F>
T FromPlayer(F read, T fallback) {
  Player* p = Player::Current();
  return p ? read(*p) : fallback;
}
}  // namespace

double Clock::GameTime() {
  return FromPlayer([](Player& p) { return p.GameTime(); }, 0.0);
}
double Clock::FrameDelta() {
  return FromPlayer([](Player& p) { return p.FrameDelta(); }, 0.0);
}
double Clock::RealTime() {
  return FromPlayer([](Player& p) { return p.RealTimeNow(); }, 0.0);
}
int64_t Clock::FrameCount() {
  return FromPlayer([](Player& p) { return p.FrameCount(); }, int64_t{0});
}
double Clock::FixedStep() {
  // The fallback here is 0.02, not 0, so code that divides by the step still works without a
  // player.
  return FromPlayer([](Player& p) { return p.FixedStep(); }, 0.02);
}
void Clock::SetFixedStep(double seconds) {
  // Zero, negative and NaN steps are ignored.
  if (Player* p = Player::Current(); p && seconds > 0) p->SetFixedStep(seconds);
}
double Clock::PhysicsTime() {
  return FromPlayer([](Player& p) { return p.PhysicsTime(); }, 0.0);
}
bool Clock::InPhysicsStep() {
  return FromPlayer([](Player& p) { return p.InPhysicsStep(); }, false);
}

}  // namespace vorta
