#pragma once
// Trigger contacts, begun and ended on request (see collider.h). Main thread only.
namespace vorta {

class Collider;

class Physics {
 public:
  // Begins a contact between a and b and tells each trigger side's receivers OnTriggerEnter
  // with the other collider. Returns false, telling nobody, when a and b are the same, when the
  // contact already exists, or when either cannot touch (disabled, destroyed, inactive object).
  // A contact between two plain colliders is recorded but tells nobody.
  static bool BeginContact(Collider& a, Collider& b);
  // Ends a contact begun before and tells each trigger side's receivers OnTriggerExit. Returns
  // false, telling nobody, when there is no such contact. The contacts of a destroyed collider
  // end silently.
  static bool EndContact(Collider& a, Collider& b);
  static bool InContact(const Collider& a, const Collider& b);
};

}  // namespace vorta
