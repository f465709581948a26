/*
 * Runs one named state per layer, moves its time forward and calls user code at each change and
 * pass. Setup fills layers_ with states, sub-state machines and references to behaviours, call by
 * call or from a controller; Evaluate and Play then reach them by index, and both change state
 * through SwitchState. Callbacks may play another state, add layers, swap the controller or
 * destroy the animator, so the walks copy what they need first and compare generation_ again once
 * user code has run. A layer must exist before its states, and a state before its behaviours.
 */
#include "engine/anim/state_animator.h"

#include "engine/core/callback_guard.h"
#include "engine/core/clock.h"
#include "engine/core/main_thread.h"
#include "engine/core/receivers.h"
#include "engine/log/engine_log.h"

namespace vorta {

// The product wraps modulo 2^32 on an unsigned value, and the final cast keeps the bit pattern:
// "a" hashes to 0xE40C292C, returned as -468965076. Reading bytes as unsigned char keeps those
// above 127 from being sign-extended into the upper bits of h.
int32_t AnimatorHash(std::string_view text) {
  // Without this line an empty text would return the starting value, and a state with no tag would
  // not report a tag hash of 0.
  if (text.empty()) return 0;
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<int32_t>(h);
}

StateAnimator::StateAnimator() = default;
StateAnimator::~StateAnimator() = default;

// The reference holds until layers_ grows or is cleared, so it must not be kept across AddLayer,
// SetController or a callback that may call them.
StateAnimator::Layer& StateAnimator::LayerAt(int32_t layer) {
  if (layer < 0 || layer >= LayerCount())
    throw ArgumentError("no animator layer " + std::to_string(layer), "layer");
  return layers_[static_cast<size_t>(layer)];
}

const StateAnimator::Layer& StateAnimator::LayerAt(int32_t layer) const {
  return const_cast<StateAnimator*>(this)->LayerAt(layer);
}

int32_t StateAnimator::AddLayer(std::string name, bool ik_pass) {
  layers_.emplace_back(std::move(name), ik_pass);
  return LayerCount() - 1;
}

// Finds a sub-state machine by exact name or appends it, so states and behaviours may name it in
// either order and share one record. Machines are only appended, which keeps the indexes stored in
// StateRecord valid for the life of the layer.
int32_t StateAnimator::MachineIndex(Layer& layer, std::string_view machine) {
  if (machine.empty()) return -1;
  for (size_t i = 0; i < layer.machines.size(); ++i)
    if (layer.machines[i].path == machine) return static_cast<int32_t>(i);
  layer.machines.emplace_back(std::string(machine),
                              AnimatorHash(layer.name + "." + std::string(machine)));
  return static_cast<int32_t>(layer.machines.size()) - 1;
}

void StateAnimator::AddState(int32_t layer, AnimatorState state) {
  Layer& l = LayerAt(layer);
  // Written as a negated comparison so that NaN is refused along with zero and negative lengths;
  // Evaluate divides by this value.
  if (!(state.length > 0.0f))
    throw ArgumentError("animator state length must be positive: " + state.name, "length");
  // Names must be unique in the whole layer, not just within one machine, because Play and
  // AttachToState look a state up by name alone.
  for (const auto& s : l.states)
    if (s.def.name == state.name)
      throw ArgumentError("duplicate animator state: " + state.name, "name");
  // Called after the checks, so a refused state does not leave a new machine behind.
  int32_t machine = MachineIndex(l, state.machine);
  // Layer Base, machine Move and state Run give "Base.Move.Run"; at the root, Idle gives
  // "Base.Idle".
  std::string path = l.name + "." + (state.machine.empty() ? "" : state.machine + ".") + state.name;
  int32_t full = AnimatorHash(path);
  int32_t short_name = AnimatorHash(state.name);
  int32_t tag = AnimatorHash(state.tag);
  // The hashes are computed beforehand because the move may empty the strings of state.
  l.states.emplace_back(std::move(state), full, short_name, tag, machine);
}

void StateAnimator::AttachToState(int32_t layer, std::string_view state, StateMachineBehaviour* b) {
  Layer& l = LayerAt(layer);
  for (auto& s : l.states) {
    if (s.def.name == state) {
      s.behaviours.emplace_back(b);
      return;
    }
  }
  // The behaviour was created before the name was looked up; left alive, it would stay on the
  // scene object attached to no state.
  DestroyNow(b);
  throw ArgumentError("no animator state " + std::string(state), "state");
}

void StateAnimator::AttachToMachine(int32_t layer, std::string_view machine,
                                    StateMachineBehaviour* b) {
  Layer& l = LayerAt(layer);
  if (machine.empty()) {
    DestroyNow(b);
    throw ArgumentError("a sub-state machine needs a name", "machine");
  }
  l.machines[static_cast<size_t>(MachineIndex(l, machine))].behaviours.emplace_back(b);
}

StateMachineBehaviour* StateAnimator::CreateBehaviour(std::string_view type_name) {
  Component* c = Owner().CreateComponentByName(type_name);
  if (c == nullptr) return nullptr;
  auto* b = dynamic_cast<StateMachineBehaviour*>(c);
  if (b == nullptr) {
    EngineLog::Error("Not a state machine behaviour: " + std::string(type_name));
    // The component is already on the scene object by the time its type can be tested, so one of
    // the wrong type has to be removed again.
    DestroyNow(c);
  }
  return b;
}

StateMachineBehaviour* StateAnimator::AddStateBehaviour(int32_t layer, std::string_view state,
                                                        std::string_view type_name) {
  StateMachineBehaviour* b = CreateBehaviour(type_name);
  // A type that gives no behaviour returns null before the layer or state is looked at, so a bad
  // index raises nothing in that case.
  if (b != nullptr) AttachToState(layer, state, b);
  return b;
}

StateMachineBehaviour* StateAnimator::AddMachineBehaviour(int32_t layer, std::string_view machine,
                                                          std::string_view type_name) {
  StateMachineBehaviour* b = CreateBehaviour(type_name);
  if (b != nullptr) AttachToMachine(layer, machine, b);
  return b;
}

void StateAnimator::SetController(AnimatorController* controller) {
  VORTA_ASSERT_MAIN_THREAD("StateAnimator::SetController");
  // The behaviours are collected before the clear below, since the layers hold the references to
  // them. The one whose callback is calling this method may be among them.
  for (StateMachineBehaviour* b : Behaviours()) Destroy(b);
  layers_.clear();
  ++generation_;  // callbacks running now stop walking the old layers
  controller_ = controller;
  if (controller == nullptr) return;
  // Read the fields of each behaviour made; one that fails is logged and dropped.
  auto place = [&](StateMachineBehaviour* b, const AnimatorBehaviourRecord& r) {
    if (b == nullptr) return;
    try {
      b->ReadFields(r.fields);
    } catch (const std::exception& e) {
      EngineLog::Error("Animator controller " + controller->Name() + ": fields of " + r.type +
                       " do not read: " + e.what());
      // The dead reference stays in its list; Behaviours and the callback walks skip it through
      // GetOrNull.
      DestroyNow(b);
    }
  };
  for (const AnimatorControllerLayer& l : controller->Layers()) {
    const int32_t layer = AddLayer(l.name, l.ik_pass);
    for (const AnimatorControllerState& s : l.states) AddState(layer, s.state);
    // Behaviours attach by state name, so the states of the layer have to be there first.
    for (const AnimatorControllerState& s : l.states)
      for (const AnimatorBehaviourRecord& r : s.behaviours)
        place(AddStateBehaviour(layer, s.state.name, r.type), r);
    for (const AnimatorControllerMachine& m : l.machines)
      for (const AnimatorBehaviourRecord& r : m.behaviours)
        place(AddMachineBehaviour(layer, m.path, r.type), r);
  }
}

// Collects layer by layer, states before machines, each in the order added. GetBehaviour returns
// the first match in this order, so a state's behaviour wins over one on a machine of the same
// layer.
std::vector<StateMachineBehaviour*> StateAnimator::Behaviours() const {
  std::vector<StateMachineBehaviour*> out;
  for (const auto& l : layers_) {
    for (const auto& s : l.states)
      for (const auto& b : s.behaviours)
        if (auto* live = b.GetOrNull()) out.push_back(live);
    for (const auto& m : l.machines)
      for (const auto& b : m.behaviours)
        if (auto* live = b.GetOrNull()) out.push_back(live);
  }
  return out;
}

AnimatorStateInfo StateAnimator::InfoOf(const Layer& layer, int32_t state) const {
  AnimatorStateInfo info;
  if (state < 0) return info;
  const StateRecord& s = layer.states[static_cast<size_t>(state)];
  info.full_path_hash = s.full_path_hash;
  info.short_name_hash = s.short_name_hash;
  // Time is kept per layer, not per state, so the result is meaningful for the running state,
  // which is what the callers pass.
  info.normalized_time = layer.normalized_time;
  info.length = s.def.length;
  info.speed = s.def.speed;
  info.speed_multiplier = s.def.speed_multiplier;
  info.tag_hash = s.tag_hash;
  info.loop = s.def.loop;
  return info;
}

AnimatorStateInfo StateAnimator::GetCurrentStateInfo(int32_t layer) const {
  const Layer& l = LayerAt(layer);
  return InfoOf(l, l.current);
}

std::string StateAnimator::CurrentStateName(int32_t layer) const {
  const Layer& l = LayerAt(layer);
  return l.current < 0 ? std::string() : l.states[static_cast<size_t>(l.current)].def.name;
}

// The layer index is not checked here and must be valid. A callback that plays the same state
// again does not end the walk: the remaining behaviours are called with the new time, as info is
// rebuilt for each.
template <class Call>
void StateAnimator::EachStateBehaviour(int32_t layer, Call call) {
  Ref<StateAnimator> self(this);
  const uint64_t generation = generation_;
  const int32_t state = layers_[static_cast<size_t>(layer)].current;
  if (state < 0) return;
  // A copy, because a callback may attach a behaviour and reallocate the list or replace the
  // layers. A behaviour attached during the walk is first called in a later one.
  BehaviourRefs snapshot =
      layers_[static_cast<size_t>(layer)].states[static_cast<size_t>(state)].behaviours;
  for (const auto& ref : snapshot) {
    // Unchanged comes first: once the animator is gone or its layers are replaced, layers_ must
    // not be indexed.
    if (!Unchanged(self, generation) || layers_[static_cast<size_t>(layer)].current != state)
      return;
    StateMachineBehaviour* b = ref.GetOrNull();
    if (b == nullptr) continue;
    AnimatorStateInfo info = InfoOf(layers_[static_cast<size_t>(layer)], state);
    detail::Guarded([&] { call(*b, info); });
  }
}

// Unlike the walk over state behaviours, this one goes on when the running state changes. Index
// -1, the layer's root, has no behaviours, so moving from the root into a machine calls that
// machine's enter alone.
template <class Call>
void StateAnimator::EachMachineBehaviour(int32_t layer, int32_t machine, Call call) {
  if (machine < 0) return;
  Ref<StateAnimator> self(this);
  const uint64_t generation = generation_;
  BehaviourRefs snapshot =
      layers_[static_cast<size_t>(layer)].machines[static_cast<size_t>(machine)].behaviours;
  // Copied for the same reason as the list: the record may be gone after the first callback.
  const int32_t hash =
      layers_[static_cast<size_t>(layer)].machines[static_cast<size_t>(machine)].path_hash;
  for (const auto& ref : snapshot) {
    if (!Unchanged(self, generation)) return;
    if (StateMachineBehaviour* b = ref.GetOrNull()) detail::Guarded([&] { call(*b, hash); });
  }
}

void StateAnimator::SwitchState(int32_t layer, int32_t state, float normalized_time) {
  Ref<StateAnimator> self(this);
  const uint64_t generation = generation_;
  const int32_t old = layers_[static_cast<size_t>(layer)].current;
  // Exit callbacks run while current still names the old state, so they are told its last time. A
  // layer entering its first state has nothing to exit.
  if (old >= 0) {
    EachStateBehaviour(layer, [&](StateMachineBehaviour& b, const AnimatorStateInfo& info) {
      b.OnStateExit(*this, info, layer);
    });
    if (!Unchanged(self, generation)) return;
  }
  const int32_t old_machine =
      old < 0 ? -1 : layers_[static_cast<size_t>(layer)].states[static_cast<size_t>(old)].machine;
  const int32_t new_machine =
      layers_[static_cast<size_t>(layer)].states[static_cast<size_t>(state)].machine;
  // Set before the machine callbacks, so a query from one of them already reports the new state.
  layers_[static_cast<size_t>(layer)].current = state;
  layers_[static_cast<size_t>(layer)].normalized_time = normalized_time;
  if (old_machine != new_machine) {
    EachMachineBehaviour(layer, old_machine, [&](StateMachineBehaviour& b, int32_t hash) {
      b.OnStateMachineExit(*this, hash);
    });
    if (!Unchanged(self, generation)) return;
    EachMachineBehaviour(layer, new_machine, [&](StateMachineBehaviour& b, int32_t hash) {
      b.OnStateMachineEnter(*this, hash);
    });
    // If a machine callback played another state, the nested switch has already called that
    // state's OnStateEnter; going on would call it again.
    if (!Unchanged(self, generation) || layers_[static_cast<size_t>(layer)].current != state)
      return;
  }
  EachStateBehaviour(layer, [&](StateMachineBehaviour& b, const AnimatorStateInfo& info) {
    b.OnStateEnter(*this, info, layer);
  });
}

bool StateAnimator::Play(std::string_view state, int32_t layer, float normalized_time) {
  VORTA_ASSERT_MAIN_THREAD("StateAnimator::Play");
  if (layer < 0 || layer >= LayerCount()) {
    EngineLog::Warning("Animator layer not found: " + std::to_string(layer));
    return false;
  }
  const Layer& l = layers_[static_cast<size_t>(layer)];
  for (size_t i = 0; i < l.states.size(); ++i) {
    if (l.states[i].def.name == state) {
      // True means the name was found. A callback during the switch may have moved the layer on to
      // another state. Playing the running state exits and enters it again.
      SwitchState(layer, static_cast<int32_t>(i), normalized_time);
      return true;
    }
  }
  EngineLog::Warning("Animator state not found: " + std::string(state));
  return false;
}

void StateAnimator::TellIKReceivers(int32_t layer) {
  ForEachReceiver<AnimatorIKReceiver>(Owner(),
                                      [&](AnimatorIKReceiver& r) { r.OnAnimatorIK(layer); });
}

void StateAnimator::Evaluate(float dt) {
  VORTA_ASSERT_MAIN_THREAD("StateAnimator::Evaluate");
  Ref<StateAnimator> self(this);
  const uint64_t generation = generation_;
  for (int32_t i = 0; i < LayerCount() && Unchanged(self, generation); ++i) {
    if (layers_[static_cast<size_t>(i)].current < 0) {
      // A layer without states is skipped entirely, including its IK pass.
      if (layers_[static_cast<size_t>(i)].states.empty()) continue;
      SwitchState(i, 0, 0.0f);
      if (!Unchanged(self, generation)) return;
    }
    // Taken after the enter callbacks, which may have added layers and moved the storage, and not
    // used once the next callbacks start.
    Layer& l = layers_[static_cast<size_t>(i)];
    const StateRecord& s = l.states[static_cast<size_t>(l.current)];
    // A state of length 2 with all speeds 1 gains 0.5 / 2 = 0.25 for dt 0.5. The sum is not
    // wrapped or clamped, whether or not the state loops.
    l.normalized_time += dt * speed * s.def.speed * s.def.speed_multiplier / s.def.length;
    EachStateBehaviour(i, [&](StateMachineBehaviour& b, const AnimatorStateInfo& info) {
      b.OnStateUpdate(*this, info, i);
    });
    if (!Unchanged(self, generation)) return;
    // Each pass reads the running state afresh, so after a Play inside OnStateUpdate the later
    // passes go to the new state.
    if (apply_root_motion) {
      EachStateBehaviour(i, [&](StateMachineBehaviour& b, const AnimatorStateInfo& info) {
        b.OnStateMove(*this, info, i);
      });
      if (!Unchanged(self, generation)) return;
    }
    if (layers_[static_cast<size_t>(i)].ik_pass) {
      EachStateBehaviour(i, [&](StateMachineBehaviour& b, const AnimatorStateInfo& info) {
        b.OnStateIK(*this, info, i);
      });
      if (!Unchanged(self, generation)) return;
      TellIKReceivers(i);
    }
  }
}

void StateAnimator::FireEvent(const AnimationEvent& event) {
  VORTA_ASSERT_MAIN_THREAD("StateAnimator::FireEvent");
  bool taken = false;
  ForEachReceiver<AnimationEventReceiver>(Owner(), [&](AnimationEventReceiver& r) {
    try {
      taken |= r.ReceiveAnimationEvent(event.function_name, event);
    } catch (...) {
      taken = true;  // it has the function; the failure is logged by the delivery
      // Rethrown so that the delivery sees the failure; taken is already set, which keeps the
      // missing-receiver warning out of the log.
      throw;
    }
  });
  if (!taken)
    EngineLog::Warning("Animation event " + event.function_name + " has no receiver on " + Name());
}

void StateAnimator::OnUpdate() { Evaluate(static_cast<float>(Clock::FrameDelta())); }

void StateAnimator::OnDestroyed() {
  // Behaviours are components in their own right on the scene object, so they would outlive an
  // animator destroyed alone.
  for (StateMachineBehaviour* b : Behaviours()) Destroy(b);
}

std::size_t StateAnimator::GoalIndex(AvatarIKGoal goal) {
  const auto index = static_cast<int32_t>(goal);
  // A cast can give the enum a value outside its names, and a negative one would become a huge
  // index once converted to size_t.
  if (index < 0 || index > 3) {
    throw ArgumentError("no IK goal " + std::to_string(index) + " (0 to 3)", "goal");
  }
  return static_cast<std::size_t>(index);
}

Vector3 StateAnimator::GetIKPosition(AvatarIKGoal goal) const {
  return ik_positions_[GoalIndex(goal)];
}
void StateAnimator::SetIKPosition(AvatarIKGoal goal, Vector3 position) {
  ik_positions_[GoalIndex(goal)] = position;
}
Quaternion StateAnimator::GetIKRotation(AvatarIKGoal goal) const {
  return ik_rotations_[GoalIndex(goal)];
}
void StateAnimator::SetIKRotation(AvatarIKGoal goal, Quaternion rotation) {
  ik_rotations_[GoalIndex(goal)] = rotation;
}

}  // namespace vorta
