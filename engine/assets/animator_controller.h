#pragma once
// Animator controllers: the layers, states and state machine behaviours that a state animator
// (engine/anim) takes as a whole. Payload layout in bundle_file.h. Behaviours are named by
// component type and created by the animator through the component registry.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/asset.h"

namespace vorta {

// A state as it is added to an animator layer.
class AnimatorState {
 public:
  explicit AnimatorState(std::string state_name = {}) : name(std::move(state_name)) {}
  std::string name;
  std::string machine;  // sub-state machine, "" for the layer's root
  std::string tag;
  float length = 1.0f;  // seconds, > 0
  float speed = 1.0f;
  float speed_multiplier = 1.0f;
  bool loop = false;
};

// A state machine behaviour as a controller names it: a component type and its fields.
class AnimatorBehaviourRecord {
 public:
  AnimatorBehaviourRecord() {}
  AnimatorBehaviourRecord(std::string type_name, nlohmann::json values)
      : type(std::move(type_name)), fields(std::move(values)) {}
  std::string type;
  nlohmann::json fields = nlohmann::json::object();
};

class AnimatorControllerState {
 public:
  explicit AnimatorControllerState(AnimatorState s = AnimatorState()) : state(std::move(s)) {}
  AnimatorState state;
  std::vector<AnimatorBehaviourRecord> behaviours;
};

class AnimatorControllerMachine {
 public:
  explicit AnimatorControllerMachine(std::string machine_path = {})
      : path(std::move(machine_path)) {}
  std::string path;
  std::vector<AnimatorBehaviourRecord> behaviours;
};

class AnimatorControllerLayer {
 public:
  explicit AnimatorControllerLayer(std::string layer_name = {}, bool ik = false)
      : name(std::move(layer_name)), ik_pass(ik) {}
  std::string name;
  bool ik_pass = false;
  std::vector<AnimatorControllerState> states;  // the first is the layer's default state
  std::vector<AnimatorControllerMachine> machines;
};

class AnimatorController : public Asset {
 public:
  VORTA_OBJECT_TYPE("Vorta.AnimatorController")
  explicit AnimatorController(std::string name = {}) : Asset(std::move(name)) {}

  // A new controller in the asset store. ArgumentError when the layers break a rule: every
  // state has a name unique in its layer and a positive finite length, speeds are finite,
  // every behaviour names a type and every machine a path.
  static AnimatorController* Create(std::string name, std::vector<AnimatorControllerLayer> layers);
  // Parses and checks a payload; null with `error` set when it does not read.
  static std::unique_ptr<AnimatorController> Decode(std::string name, std::string_view json,
                                                    std::string* error);

  const std::vector<AnimatorControllerLayer>& Layers() const { return layers_; }

  std::unique_ptr<Asset> Clone() const override;

 protected:
  void ReleaseData() override { layers_.clear(); }

 private:
  std::vector<AnimatorControllerLayer> layers_;
};

}  // namespace vorta
