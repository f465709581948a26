/*
 * Updates both colliders' lists first and only then tells receivers, so a receiver that asks
 * InContact already sees the new state. Because the lists change together, asking a alone is
 * enough to know whether the pair is in contact.
 */
#include "engine/physics/physics.h"

#include "engine/core/main_thread.h"
#include "engine/core/receivers.h"
#include "engine/physics/collider.h"

namespace vorta {

namespace {

template <class Call>
void TellReceivers(Collider& trigger, Call call) {
  if (trigger.IsTrigger() && !trigger.IsDestroyed())
    ForEachReceiver<TriggerReceiver>(trigger.Owner(), call);
}

}  // namespace

bool Physics::BeginContact(Collider& a, Collider& b) {
  VORTA_ASSERT_MAIN_THREAD("Physics::BeginContact");
  if (&a == &b || !a.CanTouch() || !b.CanTouch() || a.InContactWith(b)) return false;
  a.AddContact(b);
  b.AddContact(a);
  // Receivers run arbitrary code and may destroy either collider; these references notice that,
  // and b's side then hears nothing.
  Ref<Collider> ra(&a), rb(&b);
  TellReceivers(a, [&](TriggerReceiver& r) { r.OnTriggerEnter(b); });
  if (ra && rb) TellReceivers(b, [&](TriggerReceiver& r) { r.OnTriggerEnter(a); });
  return true;
}

bool Physics::EndContact(Collider& a, Collider& b) {
  VORTA_ASSERT_MAIN_THREAD("Physics::EndContact");
  // CanTouch is not asked here: a collider disabled during a contact can still end it and have its
  // exit told.
  if (a.IsDestroyed() || b.IsDestroyed() || !a.InContactWith(b)) return false;
  a.RemoveContact(b);
  b.RemoveContact(a);
  Ref<Collider> ra(&a), rb(&b);
  TellReceivers(a, [&](TriggerReceiver& r) { r.OnTriggerExit(b); });
  if (ra && rb) TellReceivers(b, [&](TriggerReceiver& r) { r.OnTriggerExit(a); });
  return true;
}

bool Physics::InContact(const Collider& a, const Collider& b) {
  return !a.IsDestroyed() && !b.IsDestroyed() && a.InContactWith(b);
}

}  // namespace vorta
