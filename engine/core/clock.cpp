#include "engine/core/clock.h"

#include "engine/core/player.h"

namespace vorta {

double Clock::GameTime() {
  Player* p = Player::Current();
  return p ? p->game_time() : 0.0;
}
double Clock::FrameDelta() {
  Player* p = Player::Current();
  return p ? p->frame_delta() : 0.0;
}
double Clock::RealTime() {
  Player* p = Player::Current();
  return p ? p->RealTimeNow() : 0.0;
}
int64_t Clock::FrameCount() {
  Player* p = Player::Current();
  return p ? p->frame_count() : 0;
}
double Clock::FixedStep() {
  Player* p = Player::Current();
  return p ? p->fixed_step() : 0.02;
}
void Clock::SetFixedStep(double seconds) {
  if (Player* p = Player::Current(); p && seconds > 0) p->set_fixed_step(seconds);
}
double Clock::PhysicsTime() {
  Player* p = Player::Current();
  return p ? p->physics_time() : 0.0;
}
bool Clock::InPhysicsStep() {
  Player* p = Player::Current();
  return p && p->in_physics_step();
}

}  // namespace vorta
