#pragma once
// The state animator: layers of named states, one running per layer, with state machine
// behaviours that hear of state changes, IK passes and animation events.
//
// Names and hashes. A state's short name is its own name; its full path is
// "<layer>.<machine>.<state>" ("<layer>.<state>" at the layer's root); a sub-state machine's
// path is "<layer>.<machine>". Each is hashed with AnimatorHash, as is the state's tag.
//
// One evaluation (each frame, from the update callback, by the frame's delta time), layer by
// layer in index order:
//   1. a layer with no running state enters its default (first) state at time 0;
//   2. the running state's normalised time advances by
//      dt * animator speed * state speed * speed multiplier / length;
//   3. OnStateUpdate of the state's behaviours;
//   4. with apply_root_motion, the root motion pass: OnStateMove of the state's behaviours;
//   5. on a layer with its IK pass on: OnStateIK of the state's behaviours, then OnAnimatorIK
//      (layer index) of every IK receiver on the animator's scene object.
// Play switches a layer's state at once: OnStateExit of the old state's behaviours; when the
// sub-state machine changes, OnStateMachineExit of the old machine's behaviours and
// OnStateMachineEnter of the new one's (with the machine's path hash); then OnStateEnter of
// the new state's behaviours.
//
// Behaviours are components on the animator's scene object, attached to states or sub-state
// machines; they are destroyed with the animator, and when a controller replaces the layers.
// A controller (AnimatorController, engine/assets) gives the layers, states and behaviours as a
// whole; behaviours it names by a type that is unknown or no state machine behaviour are
// logged and left out, as are fields that do not read. A callback that throws is logged at
// Exception level and the others of that step still run. Main thread only.
//
// IK goals hold a world position and rotation each, as the IK pass (or a test) last set them;
// they start at the origin with no rotation and survive a controller swap.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/anim/animation_event.h"
#include "engine/assets/animator_controller.h"
#include "engine/core/component.h"
#include "engine/core/math/math.h"
#include "engine/core/scene_object.h"

namespace vorta {

class StateAnimator;

// 32-bit FNV-1a of the UTF-8 bytes, as a signed integer; the empty text hashes to 0.
int32_t AnimatorHash(std::string_view text);

// The IK goals of a humanoid: left foot 0, right foot 1, left hand 2, right hand 3.
enum class AvatarIKGoal : int32_t { LeftFoot = 0, RightFoot = 1, LeftHand = 2, RightHand = 3 };

// What a state machine behaviour is told of the running state.
class AnimatorStateInfo {
 public:
  AnimatorStateInfo() {}
  int32_t full_path_hash = 0;
  int32_t short_name_hash = 0;
  float normalized_time = 0.0f;  // the whole part counts completed loops
  float length = 0.0f;           // seconds
  float speed = 1.0f;
  float speed_multiplier = 1.0f;
  int32_t tag_hash = 0;
  bool loop = false;
};

// A component placed on animator states and sub-state machines.
class StateMachineBehaviour : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.StateMachineBehaviour")
  virtual void OnStateEnter(StateAnimator& /*animator*/, const AnimatorStateInfo& /*state*/,
                            int32_t /*layer*/) {}
  virtual void OnStateUpdate(StateAnimator& /*animator*/, const AnimatorStateInfo& /*state*/,
                             int32_t /*layer*/) {}
  virtual void OnStateExit(StateAnimator& /*animator*/, const AnimatorStateInfo& /*state*/,
                           int32_t /*layer*/) {}
  virtual void OnStateMove(StateAnimator& /*animator*/, const AnimatorStateInfo& /*state*/,
                           int32_t /*layer*/) {}
  virtual void OnStateIK(StateAnimator& /*animator*/, const AnimatorStateInfo& /*state*/,
                         int32_t /*layer*/) {}
  virtual void OnStateMachineEnter(StateAnimator& /*animator*/, int32_t /*path_hash*/) {}
  virtual void OnStateMachineExit(StateAnimator& /*animator*/, int32_t /*path_hash*/) {}
};

// Implemented by components that take the IK passes of the animator on their scene object.
class AnimatorIKReceiver {
 public:
  virtual ~AnimatorIKReceiver() = default;
  virtual void OnAnimatorIK(int32_t layer) = 0;
};

class StateAnimator : public Behaviour {
 public:
  VORTA_OBJECT_TYPE("Vorta.StateAnimator")
  StateAnimator();
  ~StateAnimator() override;

  float speed = 1.0f;
  bool apply_root_motion = false;

  // Layers and states. Bad indexes, duplicate state names and lengths that are not positive
  // raise ArgumentError.
  int32_t AddLayer(std::string name, bool ik_pass = false);
  int32_t LayerCount() const { return static_cast<int32_t>(layers_.size()); }
  void AddState(int32_t layer, AnimatorState state);

  // Creates a behaviour on this animator's scene object and attaches it to a state or to a
  // sub-state machine (made when first named). The named form goes through the component
  // registry: null, and logged, when the type is unknown or is no state machine behaviour.
  template <class T>
  T* AddStateBehaviour(int32_t layer, std::string_view state) {
    T* b = Owner().CreateComponent<T>();
    AttachToState(layer, state, b);
    return b;
  }
  StateMachineBehaviour* AddStateBehaviour(int32_t layer, std::string_view state,
                                           std::string_view type_name);
  StateMachineBehaviour* AddMachineBehaviour(int32_t layer, std::string_view machine,
                                             std::string_view type_name);
  template <class T>
  T* AddMachineBehaviour(int32_t layer, std::string_view machine) {
    T* b = Owner().CreateComponent<T>();
    AttachToMachine(layer, machine, b);
    return b;
  }
  // The first live behaviour of type T on any state or machine, or null; or all of them.
  template <class T>
  T* GetBehaviour() const {
    for (StateMachineBehaviour* b : Behaviours())
      if (auto* t = dynamic_cast<T*>(b)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetBehaviours() const {
    std::vector<T*> out;
    for (StateMachineBehaviour* b : Behaviours())
      if (auto* t = dynamic_cast<T*>(b)) out.push_back(t);
    return out;
  }

  // Switches the layer to the named state at the given normalised time (see the top). False,
  // and logged as a warning, when the layer or the state is unknown.
  bool Play(std::string_view state, int32_t layer = 0, float normalized_time = 0.0f);
  // The running state of a layer (a default info before the layer has one). ArgumentError for
  // a bad index.
  AnimatorStateInfo GetCurrentStateInfo(int32_t layer) const;
  // Name of the layer's running state; "" before it has one.
  std::string CurrentStateName(int32_t layer) const;

  // Replaces every layer, state and behaviour by those of the controller (none for null). No
  // exit callbacks run for the states left; the new layers enter their default states at the
  // next evaluation.
  void SetController(AnimatorController* controller);
  AnimatorController* Controller() const { return controller_.GetOrNull(); }

  // IK goal position and rotation (see the top); a goal outside 0..3 raises ArgumentError.
  Vector3 GetIKPosition(AvatarIKGoal goal) const;
  void SetIKPosition(AvatarIKGoal goal, Vector3 position);
  Quaternion GetIKRotation(AvatarIKGoal goal) const;
  void SetIKRotation(AvatarIKGoal goal, Quaternion rotation);

  // One evaluation by dt seconds (see the top); the update callback runs it each frame.
  void Evaluate(float dt);
  // Delivers an animation event to the receivers on the animator's scene object, as a playing
  // animation does. A receiver that throws is logged and the rest still get the event; an
  // event that no receiver takes is logged as a warning.
  void FireEvent(const AnimationEvent& event);

  void OnUpdate() override;
  void OnDestroyed() override;

 private:
  using BehaviourRefs = std::vector<Ref<StateMachineBehaviour>>;
  class StateRecord {
   public:
    StateRecord(AnimatorState d, int32_t full, int32_t short_name, int32_t tag, int32_t m)
        : def(std::move(d)),
          full_path_hash(full),
          short_name_hash(short_name),
          tag_hash(tag),
          machine(m) {}
    AnimatorState def;
    int32_t full_path_hash;
    int32_t short_name_hash;
    int32_t tag_hash;
    int32_t machine;  // index into the layer's machines; -1 at the root
    BehaviourRefs behaviours;
  };
  class MachineRecord {
   public:
    MachineRecord(std::string p, int32_t h) : path(std::move(p)), path_hash(h) {}
    std::string path;
    int32_t path_hash;
    BehaviourRefs behaviours;
  };
  class Layer {
   public:
    Layer(std::string n, bool ik) : name(std::move(n)), ik_pass(ik) {}
    std::string name;
    bool ik_pass;
    std::vector<StateRecord> states;
    std::vector<MachineRecord> machines;
    int32_t current = -1;
    float normalized_time = 0.0f;
  };

  Layer& LayerAt(int32_t layer);
  const Layer& LayerAt(int32_t layer) const;
  int32_t MachineIndex(Layer& layer, std::string_view machine);
  void AttachToState(int32_t layer, std::string_view state, StateMachineBehaviour* b);
  void AttachToMachine(int32_t layer, std::string_view machine, StateMachineBehaviour* b);
  std::vector<StateMachineBehaviour*> Behaviours() const;
  AnimatorStateInfo InfoOf(const Layer& layer, int32_t state) const;
  void SwitchState(int32_t layer, int32_t state, float normalized_time);
  // Runs `call` on each live behaviour of the layer's running state, with its info at the
  // time of the call. Stops when the animator dies or the running state changes.
  template <class Call>
  void EachStateBehaviour(int32_t layer, Call call);
  template <class Call>
  void EachMachineBehaviour(int32_t layer, int32_t machine, Call call);
  void TellIKReceivers(int32_t layer);
  // Made by type name through the component registry; null (and logged) when it is not a
  // state machine behaviour.
  StateMachineBehaviour* CreateBehaviour(std::string_view type_name);

  // Alive and its layers not replaced since `generation` was read.
  bool Unchanged(const Ref<StateAnimator>& self, uint64_t generation) const {
    return self && generation_ == generation;
  }

  static std::size_t GoalIndex(AvatarIKGoal goal);

  std::vector<Layer> layers_;
  std::array<Vector3, 4> ik_positions_{};
  std::array<Quaternion, 4> ik_rotations_{};
  Ref<AnimatorController> controller_;
  uint64_t generation_ = 0;  // counts SetController calls
};

}  // namespace vorta
