#pragma once
// Colliders and the trigger contacts between them.
//
// There is no simulation: a contact begins and ends when Physics is told so (tests, and any
// later stepping code, do the telling). When one side of a contact is a trigger collider, the
// components of that trigger's scene object that implement TriggerReceiver hear of it, with the
// other collider. A contact between two triggers tells both objects; one between two plain
// colliders tells nobody.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/component.h"

namespace vorta {

class Collider;

// Implemented by components that want the trigger contacts of their scene object. Every live
// receiver on the object is told, enabled or not, so a receiver may enable itself in response.
class TriggerReceiver {
 public:
  virtual ~TriggerReceiver() = default;
  virtual void OnTriggerEnter(Collider& other) = 0;
  virtual void OnTriggerExit(Collider& other) = 0;
};

class Collider : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.Collider")
  Collider();
  ~Collider() override;

  bool IsTrigger() const { return trigger_; }
  void SetTrigger(bool trigger) { trigger_ = trigger; }
  // A disabled collider, or one whose scene object is inactive, begins no contacts.
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // Enabled, alive and on an active object.
  bool CanTouch() const;

  // The live colliders this one is in contact with, in the order the contacts began.
  std::vector<Collider*> Contacts() const;

  // Template fields: {"isTrigger": bool, "enabled": bool}.
  void ReadFields(const nlohmann::json& fields) override;
  void WriteFields(nlohmann::json& fields) const override;

 private:
  friend class Physics;
  bool InContactWith(const Collider& other) const;
  void AddContact(Collider& other);
  void RemoveContact(const Collider& other);

  bool trigger_ = false;
  bool enabled_ = true;
  std::vector<Ref<Collider>> contacts_;
};

}  // namespace vorta
