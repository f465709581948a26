#pragma once
// Delivery of an engine callback to the components of a scene object that implement a receiver
// interface (trigger contacts, animation events, IK passes).
#include <vector>

#include "engine/core/callback_guard.h"
#include "engine/core/scene_object.h"

namespace vorta {

// Calls `call(receiver)` on each live component of `object` implementing I, in component order.
// The receivers are gathered before the first call; one destroyed by an earlier call is
// skipped, and one added meanwhile waits for the next delivery. A call that throws is logged
// at Exception level and the rest still run.
template <class I, class Call>
void ForEachReceiver(const SceneObject& object, Call&& call) {
  std::vector<Ref<Component>> receivers;
  for (const auto& c : object.Components())
    if (!c->IsDestroyed() && dynamic_cast<I*>(c.get())) receivers.emplace_back(c.get());
  for (const auto& r : receivers) {
    if (Component* c = r.GetOrNull()) {
      I* receiver = dynamic_cast<I*>(c);
      detail::Guarded([&] { call(*receiver); });
    }
  }
}

}  // namespace vorta
