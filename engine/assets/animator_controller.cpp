/*
 * Makes animator controllers from layers given in code or from a JSON payload, and holds both to
 * the same rules. Decode first reads the payload into plain layer values, checking types as it
 * goes, and then runs the rule check that Create runs directly. A controller object is made only
 * after the check has passed, so neither path yields one that breaks a rule. Create reports a
 * failure by throwing and puts its result in the asset store, while Decode returns null with a
 * message or hands the new object to its caller.
 */
#include "engine/assets/animator_controller.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "engine/assets/json_fields_private.h"

namespace vorta {

namespace {

using nlohmann::json;
using payload::ForEachListed;
using payload::ReadOptional;
using payload::ReadOptionalNumber;
using payload::ReadTypedPart;
using payload::Refuse;

// The rules of Create, on layers from code or from a payload.
bool CheckLayers(const std::vector<AnimatorControllerLayer>& layers, std::string* error) {
  // An empty list passes; only a listed behaviour with an empty type fails.
  auto behaviours_named = [](const std::vector<AnimatorBehaviourRecord>& list) {
    for (const auto& b : list)
      if (b.type.empty()) return false;
    return true;
  };
  for (const auto& layer : layers) {
    // Started afresh for each layer, so two layers may both have a state "Idle", but one layer may
    // not have it twice.
    std::set<std::string, std::less<>> names;
    for (const auto& s : layer.states) {
      const std::string what = fmt::format("layer '{}': state '{}'", layer.name, s.state.name);
      if (s.state.name.empty())
        return Refuse(error, fmt::format("layer '{}': a state has no name", layer.name));
      if (!names.insert(s.state.name).second) return Refuse(error, what + " is there twice");
      // Zero fails the comparison, and so does NaN, which compares false with everything; infinity
      // would pass it and needs the isfinite test.
      if (!std::isfinite(s.state.length) || !(s.state.length > 0.0f))
        return Refuse(error, what + " needs a positive length");
      // Only finiteness is asked for, so a speed of zero or below is accepted.
      if (!std::isfinite(s.state.speed) || !std::isfinite(s.state.speed_multiplier))
        return Refuse(error, what + " has a speed that is not a finite number");
      if (!behaviours_named(s.behaviours))
        return Refuse(error, what + " has a behaviour without a type");
    }
    for (const auto& m : layer.machines) {
      if (m.path.empty())
        return Refuse(error, fmt::format("layer '{}': a machine has no path", layer.name));
      if (!behaviours_named(m.behaviours)) {
        return Refuse(error, fmt::format("layer '{}': machine '{}' has a behaviour without a type",
                                         layer.name, m.path));
      }
    }
  }
  // No layers at all, or a layer without states, also ends up here.
  return true;
}

bool ReadBehaviours(const json& v, std::vector<AnimatorBehaviourRecord>& out,
                    const std::string& what, std::string* error) {
  return ForEachListed(v, "behaviours", what, error, [&](const json& b, size_t i) {
    // The record is added first and filled in place. A failed read leaves it half filled in `out`,
    // which does no harm because Decode then drops all the layers.
    out.emplace_back();
    // The descriptions nest from the inside out, as in "behaviour 0 of state 2 of animator
    // controller: layer 1".
    return ReadTypedPart(b, out.back().type, out.back().fields,
                         fmt::format("behaviour {} of {}", i, what), error);
  });
}

bool ReadState(const json& v, AnimatorControllerState& out, const std::string& what,
               std::string* error) {
  if (!v.is_object()) return Refuse(error, what + " is not a JSON object");
  AnimatorState& s = out.state;
  // The chain stops at the first member that fails, so `error` describes that one. Values are not
  // judged here: an empty name or a length of 0 gets through and is refused by CheckLayers.
  return ReadOptional(v, "name", s.name, what, error) &&
         ReadOptional(v, "machine", s.machine, what, error) &&
         ReadOptional(v, "tag", s.tag, what, error) &&
         ReadOptionalNumber(v, "length", s.length, what, error) &&
         ReadOptionalNumber(v, "speed", s.speed, what, error) &&
         ReadOptionalNumber(v, "speedMultiplier", s.speed_multiplier, what, error) &&
         ReadOptional(v, "loop", s.loop, what, error) &&
         ReadBehaviours(v, out.behaviours, what, error);
}

bool ReadLayer(const json& v, AnimatorControllerLayer& out, const std::string& what,
               std::string* error) {
  if (!v.is_object()) return Refuse(error, what + " is not a JSON object");
  if (!ReadOptional(v, "name", out.name, what, error) ||
      !ReadOptional(v, "ikPass", out.ik_pass, what, error)) {
    return false;
  }
  // Machines are read only once every state has been read, so an error in a state is reported
  // ahead of one in a machine.
  return ForEachListed(v, "states", what, error,
                       [&](const json& s, size_t i) {
                         out.states.emplace_back();
                         // The reference to the last state stays valid during the call, since
                         // ReadState adds only to that state's own behaviours and never to
                         // out.states.
                         return ReadState(s, out.states.back(),
                                          fmt::format("state {} of {}", i, what), error);
                       }) &&
         ForEachListed(v, "machines", what, error, [&](const json& m, size_t i) {
           const std::string machine = fmt::format("machine {} of {}", i, what);
           if (!m.is_object()) return Refuse(error, machine + " is not a JSON object");
           out.machines.emplace_back();
           return ReadOptional(m, "path", out.machines.back().path, machine, error) &&
                  ReadBehaviours(m, out.machines.back().behaviours, machine, error);
         });
}

}  // namespace

AnimatorController* AnimatorController::Create(std::string name,
                                               std::vector<AnimatorControllerLayer> layers) {
  std::string error;
  // Checked before the controller is made, so a throw leaves nothing in the store. The text reads
  // like "animator controller: layer 'Base': state 'Idle' is there twice".
  if (!CheckLayers(layers, &error)) throw ArgumentError("animator controller: " + error, "layers");
  auto c = std::make_unique<AnimatorController>(std::move(name));
  c->layers_ = std::move(layers);
  // The store takes ownership and the caller gets a plain pointer, which does not count as a
  // reference; AssetStore::DestroyUnused destroys live assets that no Ref holds.
  return AssetStore::Add(std::move(c));
}

std::unique_ptr<AnimatorController> AnimatorController::Decode(std::string name,
                                                               std::string_view text,
                                                               std::string* error) {
  json v;
  if (!payload::ParseObject(text, v, "animator controller", error)) return nullptr;
  std::vector<AnimatorControllerLayer> layers;
  const bool read =
      ForEachListed(v, "layers", "animator controller", error, [&](const json& l, size_t i) {
        layers.emplace_back();
        return ReadLayer(l, layers.back(), fmt::format("animator controller: layer {}", i), error);
      });
  // Kept apart from `error` because CheckLayers starts its messages at the layer, while those from
  // reading already begin with "animator controller".
  std::string why;
  if (!read) return nullptr;
  if (!CheckLayers(layers, &why)) {
    Refuse(error, "animator controller: " + why);
    return nullptr;
  }
  auto c = std::make_unique<AnimatorController>(std::move(name));
  c->layers_ = std::move(layers);
  // Not added to the asset store here, unlike in Create; the caller owns the result.
  return c;
}

std::unique_ptr<Asset> AnimatorController::Clone() const {
  auto c = std::make_unique<AnimatorController>(Name());
  // Copies the layers by value, behaviour fields included, so the clone shares no layer data with
  // this controller and keeps it when this one is destroyed.
  c->layers_ = layers_;
  return c;
}

}  // namespace vorta
