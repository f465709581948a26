/*
 * Holds one side of each contact; Physics adds and removes entries on both colliders, so the two
 * lists mirror each other. The entry of a destroyed collider stays until the next add or remove
 * sweeps it out, so until then it has to be read through GetOrNull and skipped.
 */
#include "engine/physics/collider.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/core/scene_object.h"

namespace vorta {

Collider::Collider() = default;
Collider::~Collider() = default;

bool Collider::CanTouch() const {
  return enabled_ && !IsDestroyed() && Owner().IsActiveInHierarchy();
}

std::vector<Collider*> Collider::Contacts() const {
  std::vector<Collider*> out;
  for (const auto& c : contacts_)
    if (Collider* live = c.GetOrNull()) out.push_back(live);
  return out;
}

void Collider::ReadFields(const nlohmann::json& fields) {
  // A missing key keeps the current value; a value of another type makes value() throw.
  trigger_ = fields.value("isTrigger", trigger_);
  enabled_ = fields.value("enabled", enabled_);
}

void Collider::WriteFields(nlohmann::json& fields) const {
  fields["isTrigger"] = trigger_;
  fields["enabled"] = enabled_;
}

bool Collider::InContactWith(const Collider& other) const {
  return std::any_of(contacts_.begin(), contacts_.end(),
                     [&](const Ref<Collider>& c) { return c.GetOrNull() == &other; });
}

void Collider::AddContact(Collider& other) {
  // Doesn't look for an existing entry: BeginContact asks InContactWith first, which keeps each
  // pair single.
  std::erase_if(contacts_, [](const Ref<Collider>& c) { return !c; });
  contacts_.emplace_back(&other);
}

void Collider::RemoveContact(const Collider& other) {
  std::erase_if(contacts_, [&](const Ref<Collider>& c) { return !c || c.GetOrNull() == &other; });
}

}  // namespace vorta
