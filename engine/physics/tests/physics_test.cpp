// Trigger contacts: who hears of them, which contacts are refused, and failing receivers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using vorta::Collider;
using vorta::Physics;
using vorta::SceneObject;

// Records "<enter|exit> <other object's name>" for its own object.
class Toucher : public vorta::Behaviour, public vorta::TriggerReceiver {
 public:
  std::vector<std::string> seen;
  bool fail = false;
  void OnTriggerEnter(Collider& other) override { Note("enter", other); }
  void OnTriggerExit(Collider& other) override { Note("exit", other); }

 private:
  void Note(const char* what, Collider& other) {
    seen.push_back(std::string(what) + " " + other.Owner().Name());
    // Throws only after recording, so seen shows that a failing receiver was called.
    if (fail) throw std::runtime_error("receiver failed");
  }
};

class PhysicsTest : public ::testing::Test {
 protected:
  PhysicsTest() { stepper.Start(); }

  // An object with a collider and a receiver.
  Collider* Make(const std::string& name, bool trigger, Toucher** toucher = nullptr) {
    SceneObject* o = SceneObject::Create(name);
    auto* c = o->CreateComponent<Collider>();
    c->SetTrigger(trigger);
    Toucher* t = o->CreateComponent<Toucher>();
    if (toucher) *toucher = t;
    return c;
  }

  // Declared before stepper, so it is built first and destroyed last, and covers the stepper's
  // whole life.
  testing_support::LogCapture log;
  testing_support::FrameStepper stepper;
};

TEST_F(PhysicsTest, OnlyTriggerSidesHearOfAContactWithTheOtherCollider) {
  Toucher *zone_t = nullptr, *hero_t = nullptr, *gate_t = nullptr, *rock_t = nullptr;
  Collider* zone = Make("Zone", true, &zone_t);
  Collider* hero = Make("Hero", false, &hero_t);
  Collider* gate = Make("Gate", true, &gate_t);
  Collider* rock = Make("Rock", false, &rock_t);

  // The trigger is the second argument here and the first in the next call, so both tellings in
  // BeginContact are exercised.
  EXPECT_TRUE(Physics::BeginContact(*hero, *zone));
  EXPECT_TRUE(Physics::BeginContact(*zone, *gate));
  // Neither side is a trigger, so the true result only says that the contact was recorded.
  EXPECT_TRUE(Physics::BeginContact(*hero, *rock));  // recorded, told to nobody
  EXPECT_TRUE(Physics::InContact(*zone, *hero));
  // The order is that of the begun contacts: hero, then gate. Rock is absent because it touched
  // hero alone.
  EXPECT_EQ(zone->Contacts(), (std::vector<Collider*>{hero, gate}));
  EXPECT_EQ(zone_t->seen, (std::vector<std::string>{"enter Hero", "enter Gate"}));
  EXPECT_EQ(gate_t->seen, (std::vector<std::string>{"enter Zone"}));
  EXPECT_TRUE(hero_t->seen.empty());
  EXPECT_TRUE(rock_t->seen.empty());

  // The contact was begun as (hero, zone); the swapped pair is found too, since each list names
  // the other collider.
  EXPECT_FALSE(Physics::BeginContact(*zone, *hero)) << "already in contact";
  EXPECT_TRUE(Physics::EndContact(*zone, *hero));
  // EndContact took the entry out of both lists, so asking from hero's side finds nothing either.
  EXPECT_FALSE(Physics::EndContact(*hero, *zone)) << "no longer in contact";
  EXPECT_EQ(zone_t->seen, (std::vector<std::string>{"enter Hero", "enter Gate", "exit Hero"}));
  // Only the pair with hero ended; zone and gate are still in contact.
  EXPECT_FALSE(Physics::InContact(*zone, *hero));
}

TEST_F(PhysicsTest, ContactsThatCannotBeginTellNobody) {
  Toucher* zone_t = nullptr;
  Collider* zone = Make("Zone", true, &zone_t);
  Collider* off = Make("Off", false);
  // Each of these three colliders fails a different condition of CanTouch: disabled here, then on
  // an inactive object, then destroyed.
  off->SetEnabled(false);
  Collider* hidden = Make("Hidden", false);
  hidden->Owner().SetActiveSelf(false);
  Collider* gone = Make("Gone", false);
  // Destroys the collider alone, not its scene object, so the refusal comes from the collider's
  // own state.
  vorta::DestroyNow(gone);

  EXPECT_FALSE(Physics::BeginContact(*zone, *zone));
  EXPECT_FALSE(Physics::BeginContact(*zone, *off));
  // The untouchable collider goes first this time, as either argument must be able to refuse the
  // contact.
  EXPECT_FALSE(Physics::BeginContact(*hidden, *zone));
  EXPECT_FALSE(Physics::BeginContact(*zone, *gone));
  EXPECT_TRUE(zone_t->seen.empty());
  // Refusal comes before AddContact, so zone's list stays empty as well.
  EXPECT_TRUE(zone->Contacts().empty());
}

TEST_F(PhysicsTest, AFailingReceiverIsLoggedAndTheNextStillHears) {
  Toucher* first = nullptr;
  Collider* zone = Make("Zone", true, &first);
  // Set before the contact begins, so the very first enter call throws.
  first->fail = true;
  auto* second = zone->Owner().CreateComponent<Toucher>();
  Collider* hero = Make("Hero", false);

  // Still true: the exception from first stays inside the telling of receivers and doesn't reach
  // the caller.
  EXPECT_TRUE(Physics::BeginContact(*zone, *hero));
  EXPECT_EQ(first->seen, (std::vector<std::string>{"enter Hero"}));
  EXPECT_EQ(second->seen, (std::vector<std::string>{"enter Hero"}));
  // Exactly one entry, since second keeps fail at false and returns normally.
  EXPECT_EQ(log.Count(vorta::LogLevel::Exception, "receiver failed"), 1u);

  // A destroyed collider's contacts end silently.
  vorta::DestroyNow(&hero->Owner());
  // No EndContact ran, so zone still holds the entry; it now reads as null and Contacts leaves it
  // out.
  EXPECT_TRUE(zone->Contacts().empty());
}

}  // namespace
