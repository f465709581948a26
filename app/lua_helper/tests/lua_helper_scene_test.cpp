// LuaHelper's scene, bone, rendering, animation and timeline services through the real
// bindings: objects are built here, handed to Lua, and inspected after the call.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_components.h"
#include "app/lua_bindings.h"
#include "app/lua_helper/lua_helper.h"
#include "app/scene_utils/on_enable.h"
#include "app/tests/support/lua_eval.h"
#include "app/timeline_tracks/call_lua_function_track.h"
#include "app/timeline_tracks/time_machine_track.h"
#include "app/timeline_tracks/update_lua_function_track.h"
#include "engine/anim/state_animator.h"
#include "engine/anim/timeline_director.h"
#include "engine/assets/animator_controller.h"
#include "engine/assets/asset.h"
#include "engine/assets/material.h"
#include "engine/assets/timeline_asset.h"
#include "engine/core/component_registry.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "engine/render/mesh_renderer.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using vorta::Quaternion;
using vorta::SceneObject;
using vorta::TimelineDirector;
using vorta::Vector3;
using vorta::lua::Value;
using Strings = std::vector<std::string>;
using Action = TimeMachineBehaviour::TimeMachineAction;
using Condition = TimeMachineBehaviour::Condition;

// A component with one instance field and one static field, counting static writes.
class CopyProbe : public vorta::Component {
 public:
  VORTA_OBJECT_TYPE("Artifact.Tests.CopyProbe")
  int32_t power = 0;
  // Statics live for the whole test run, so a test that counts writes must reset staticWrites
  // itself first.
  static int32_t shared;
  static int staticWrites;
  // A key missing from the JSON falls back to the present value, so a partial set of fields
  // changes only what it names.
  void ReadFields(const nlohmann::json& f) override { power = f.value("power", power); }
  void WriteFields(nlohmann::json& f) const override { f["power"] = power; }
  void ReadStaticFields(const nlohmann::json& f) override {
    // Counts calls of this hook and not changes of value, so a copy that writes the same number
    // back is still seen.
    ++staticWrites;
    shared = f.value("shared", shared);
  }
  void WriteStaticFields(nlohmann::json& f) const override { f["shared"] = shared; }
};
int32_t CopyProbe::shared = 7;
int CopyProbe::staticWrites = 0;

class LuaHelperSceneTest : public ::testing::Test {
 protected:
  // A step of 0.25 s is exact in binary floating point, which lets the timeline tests compare
  // playhead times with plain equality.
  LuaHelperSceneTest() : stepper(0.25) {
    RegisterAppComponents(vorta::ComponentRegistry::Global());
    stepper.Start();
    // LuaHelper keeps its transform list and bone map in statics that outlive a test. Without the
    // reset, a bone setting from an earlier test would break the check for a table filled before
    // any setting.
    LuaHelper::ResetStatics();
    vorta::lua::BindingRegistry registry;
    RegisterAppBindings(registry);
    state.Bind(registry);
  }
  ~LuaHelperSceneTest() override {
    for (TimelineDirector* d : directors) {
      // The list holds raw pointers, so each is wrapped in a Ref and stopped only if the Ref still
      // finds a live object.
      if (vorta::Ref<TimelineDirector>(d)) d->Stop();
    }
    // Follows the stops, so that no director is still playing a timeline asset when the assets are
    // destroyed.
    vorta::AssetStore::DestroyAll();
    // Play mode is global and one test switches it off; restoring it here also covers a test that
    // ends early.
    vorta::Platform::SetPlaying(true);
  }

  // Objects cross into Lua as references to the base type, so the bindings have to find the real
  // type themselves. The wrong-type test relies on that.
  void Set(const std::string& name, vorta::Object* o) {
    state.Set(name, Value(vorta::Ref<vorta::Object>(o)));
  }
  Value Eval(const std::string& expression) { return app_test::EvalLua(state, expression); }
  std::string Text(const std::string& expression) { return Eval(expression).AsText(); }
  // The name of the object the expression gives; "nil" for none.
  std::string NameOf(const std::string& expression) {
    vorta::Ref<vorta::Object> o = Eval(expression).AsObject();
    return o ? o->Name() : "nil";
  }
  // The names of a host array of objects, space-separated.
  std::string NamesOf(const std::string& expression) {
    std::string out;
    // Dereferences the array and each element unchecked, so the expression must give an array
    // without nil entries.
    for (const Value& v : *Eval(expression).AsArray()) {
      out += (out.empty() ? "" : " ") + v.AsObject()->Name();
    }
    return out;
  }
  std::string ErrorOf(const std::string& chunk) { return app_test::LuaErrorOf(state, chunk); }
  void ExpectError(const std::string& chunk, const std::string& part) {
    // The text after the comparison is evaluated only on failure, so a passing chunk runs once and
    // a failing one runs again to show its error. Keep that in mind for chunks with side effects.
    EXPECT_NE(ErrorOf(chunk).find(part), std::string::npos) << chunk << ": " << ErrorOf(chunk);
  }

  // root ─ a ─ a1
  //      └ b (inactive) ─ b1
  SceneObject* Tree() {
    SceneObject* root = SceneObject::Create("root");
    SceneObject* a = root->CreateChild("a");
    a->CreateChild("a1");
    SceneObject* b = root->CreateChild("b");
    b->CreateChild("b1");
    // Switching off b also makes b1 inactive in the hierarchy, though b1's own flag is untouched.
    // Child(0) is a and Child(1) is b, the indices used by the tests.
    b->SetActiveSelf(false);
    // Lua's root is the transform and not the scene object; tests that need the object itself set
    // a separate global.
    Set("root", &root->GetTransform());
    return root;
  }

  TimelineDirector* Director(const std::string& name) {
    auto* d = SceneObject::Create(name)->CreateComponent<TimelineDirector>();
    d->SetAsset(vorta::TimelineAsset::Create(name));
    // Directors are appended in order of creation, so directors.back() is the one made last. The
    // destructor uses the same list to stop them.
    directors.push_back(d);
    Set(name, d);
    return d;
  }
  template <class Track>
  Track* AddTrack(TimelineDirector* d, const std::string& name) {
    // The asset takes ownership of the track and returns a pointer to it, so the result must not
    // be deleted and is valid while the asset lives.
    auto* t = static_cast<Track*>(d->Asset()->AddTrack(std::make_unique<Track>()));
    t->SetName(name);
    return t;
  }
  template <class Clip>
  std::pair<vorta::TimelineClip*, Clip*> AddClip(vorta::TimelineTrack* track, double start,
                                                 double duration, std::string name = {}) {
    vorta::TimelineClip& c = track->CreateClip(std::make_unique<Clip>(), start, duration);
    // An empty name leaves whatever display name the new clip already has.
    if (!name.empty()) c.display_name = std::move(name);
    // Hands back the clip, which carries timing and name, together with its payload, which carries
    // the typed fields. Tests mostly want the second.
    return {&c, c.AssetAs<Clip>()};
  }
  TimeMachineClip* AddMachineClip(TimeMachineTrack* track, double start, double duration,
                                  Action action, std::string text = {}) {
    TimeMachineClip* c = AddClip<TimeMachineClip>(track, start, duration).second;
    c->action = action;
    // The text goes to the label for a marker and to the target for a jump to a marker. For the
    // other actions it is ignored.
    if (action == Action::Marker) c->markerLabel = text;
    if (action == Action::JumpToMarker) c->markerToJumpTo = text;
    return c;
  }

  // Members are destroyed in reverse order, so the log capture, declared first, outlives the
  // stepper and the Lua state and can still take what they report while closing.
  testing_support::LogCapture log;
  testing_support::FrameStepper stepper;
  vorta::lua::LuaState state;
  std::vector<TimelineDirector*> directors;
};

TEST_F(LuaHelperSceneTest, RegisteredNames) {
  // The strings are the names scripts use, so they must match the bindings letter for letter,
  // including the spelling of SetContolTrackSourceObject.
  const Strings names = {
      "SetLayerRecursively",
      "SetLayer",
      "SetRenderLayer",
      "GetChildRecursively",
      "FindChildRecursively",
      "GetTransformPositionValue",
      "GetTransformLocalPositionValue",
      "CopyComponent",
      "GetLayerDistances",
      "SetBoneSetting",
      "GetBoneTable",
      "ShaderKeywordSwitch",
      "GetAnimationCurveLastTime",
      "SetAnimator",
      "GetIKPosition",
      "CalculateFootIKRotation",
      "SetPlayableDirectorLuaFunction",
      "SetContolTrackSourceObject",
      "SetTrackMute",
      "GetTimelineAssetOutputs",
      "TimeMachineJumpToMarker",
  };
  // The loop alone would still pass if an entry were deleted from the list; the count catches
  // that.
  ASSERT_EQ(names.size(), 21u);
  for (const std::string& name : names) {
    EXPECT_EQ(Text("type(LuaHelper." + name + ")"), "function") << name;
  }
  // The earlier services of the table are still there.
  EXPECT_EQ(Text("type(LuaHelper.CheckDefine)"), "function");
}

TEST_F(LuaHelperSceneTest, WrongArgumentTypesAreLuaErrors) {
  SceneObject* root = Tree();
  Set("object", root);
  Director("director");
  const Strings calls = {
      "LuaHelper.SetLayer(object, 1)",  // a scene object where a transform is wanted
      "LuaHelper.FindChildRecursively(root, {})",
      "LuaHelper.GetTransformPositionValue(42)",
      "LuaHelper.CopyComponent(root, root)",  // a transform where a scene object is wanted
      "LuaHelper.ShaderKeywordSwitch(object, '_A', 'yes')",
      "LuaHelper.GetAnimationCurveLastTime(root)",
      "LuaHelper.GetIKPosition(root, 0)",
      "LuaHelper.SetTrackMute(director, 3, 'no')",
      "LuaHelper.TimeMachineJumpToMarker(root, director, 'x')",
      "LuaHelper.SetBoneSetting('bones')",
  };
  for (const std::string& call : calls) {
    // Asks only that some error is raised, since the wording for a wrong type is left to the
    // bindings.
    EXPECT_NE(ErrorOf(call), "") << call;
  }
  // The first call asked for layer 1, so layer 0 shows that it was refused before it touched the
  // object.
  EXPECT_EQ(root->Layer(), 0);
}

TEST_F(LuaHelperSceneTest, HierarchyOrderIncludesInactiveObjectsAndStartsWithItself) {
  Tree();
  // A parent comes before its children and one branch is finished before the next begins. Inactive
  // b and b1 keep their places in that order.
  EXPECT_EQ(NamesOf("LuaHelper.GetChildRecursively(root)"), "root a a1 b b1");
  EXPECT_TRUE(Eval("LuaHelper.FindChildRecursively(root, 'root') == root").AsBool());
  EXPECT_EQ(NameOf("LuaHelper.FindChildRecursively(root, 'b1')"), "b1");
  EXPECT_TRUE(Eval("LuaHelper.FindChildRecursively(root, 'B1')").IsNil());  // exact match only
  ExpectError("LuaHelper.GetChildRecursively(nil)", "a transform is needed");
}

TEST_F(LuaHelperSceneTest, LayersChangeTheWholeTreeOrOnlyObjectsWithRenderers) {
  SceneObject* root = Tree();
  SceneObject* a1 = root->Child(0)->Child(0);
  SceneObject* b1 = root->Child(1)->Child(0);
  // The renderers sit on the third and fifth objects of the walk, one active and one under
  // inactive b, and are of two kinds.
  a1->CreateComponent<vorta::MeshRenderer>();
  b1->CreateComponent<vorta::SkinnedMeshRenderer>();
  // Lists the layers in walk order: root, a, a1, b, b1.
  auto layers = [&] {
    std::string out;
    root->Walk([&](SceneObject& o) { out += std::to_string(o.Layer()) + " "; });
    return out;
  };

  state.DoString("LuaHelper.SetRenderLayer(root, 9)");
  EXPECT_EQ(layers(), "0 0 9 0 9 ");  // the renderers' objects only, inactive one included
  state.DoString("LuaHelper.SetLayer(root, 4)");
  EXPECT_EQ(layers(), "4 4 4 4 4 ");
  // SetLayer collects the tree into the shared list, which stays filled after the call: root and
  // four descendants make five.
  EXPECT_EQ(LuaHelper::childTransformList.size(), 5u);
  state.DoString("LuaHelper.SetLayerRecursively(root, 31)");
  EXPECT_EQ(layers(), "31 31 31 31 31 ");
  // These two accept nil without an error, in contrast to SetLayerRecursively, which is checked
  // further down.
  state.DoString("LuaHelper.SetLayer(nil, 3) LuaHelper.SetRenderLayer(nil, 3)");

  // A layer outside 0..31 is an error and changes nothing.
  for (const char* call : {"LuaHelper.SetLayer(root, 32)", "LuaHelper.SetRenderLayer(root, -1)",
                           "LuaHelper.SetLayerRecursively(root, 40)"}) {
    ExpectError(call, "outside 0 to 31");
  }
  // The refused calls named layers 32, -1 and 40, so an unchanged 31 on all five objects shows
  // that none was written part of the way.
  EXPECT_EQ(layers(), "31 31 31 31 31 ");
  ExpectError("LuaHelper.SetLayerRecursively(nil, 1)", "a transform is needed");
  ExpectError("LuaHelper.SetLayer(root, 'x')", "SetLayer");
}

TEST_F(LuaHelperSceneTest, PositionsAreZeroForAMissingTransform) {
  SceneObject* root = Tree();
  root->GetTransform().SetPosition({1, 2, 3});
  root->Child(0)->GetTransform().SetLocalPosition({0.5f, 0, -1});
  Set("a", &root->Child(0)->GetTransform());
  // The world position of a is its parent's plus its own offset: (1, 2, 3) + (0.5, 0, -1) = (1.5,
  // 2, 2). The braces gather the three separate return values for concat.
  EXPECT_EQ(Text("table.concat({LuaHelper.GetTransformPositionValue(a)}, ' ')"), "1.5 2 2");
  EXPECT_EQ(Text("table.concat({LuaHelper.GetTransformLocalPositionValue(a)}, ' ')"), "0.5 0 -1");
  EXPECT_EQ(Text("table.concat({LuaHelper.GetTransformPositionValue(nil)}, ' ')"), "0 0 0");
  EXPECT_EQ(Text("table.concat({LuaHelper.GetTransformLocalPositionValue(nil)}, ' ')"), "0 0 0");
}

TEST_F(LuaHelperSceneTest, CopyComponentWritesNothingWithoutADestinationComponent) {
  SceneObject* from = SceneObject::Create("from");
  SceneObject* to = SceneObject::Create("to");
  SceneObject* bare = SceneObject::Create("bare");
  auto* source = from->CreateComponent<CopyProbe>();
  auto* target = to->CreateComponent<CopyProbe>();
  source->power = 12;
  Set("source", source);
  Set("to", to);
  Set("bare", bare);
  // The counter is shared by the whole run, so it starts from zero just before the calls that are
  // measured.
  CopyProbe::staticWrites = 0;

  ExpectError("LuaHelper.CopyComponent(source, bare)", "bare has no Artifact.Tests.CopyProbe");
  EXPECT_EQ(CopyProbe::staticWrites, 0);  // raised before any field, static ones included
  // A failed copy must not add the missing component to the destination, so the count stays at
  // one.
  EXPECT_EQ(bare->Components().size(), 1u);

  state.DoString("LuaHelper.CopyComponent(source, to)");
  EXPECT_EQ(target->power, 12);
  EXPECT_EQ(CopyProbe::staticWrites, 1);
  // The static goes through the JSON and back into the same variable, so it keeps its first value,
  // 7, although one write was counted.
  EXPECT_EQ(CopyProbe::shared, 7);

  // The exact type: an OnEnable's fields go to the destination's OnEnable.
  auto* e1 = from->CreateComponent<OnEnable>();
  auto* e2 = to->CreateComponent<OnEnable>();
  e1->enable = true;
  e1->OnEnableType = OnEnable::OnEnableTypes::Active;
  Set("e1", e1);
  // Both objects now carry two component types, so the copy has to choose the destination by the
  // source's type and not take the first component it meets.
  state.DoString("LuaHelper.CopyComponent(e1, to)");
  EXPECT_TRUE(e2->enable);
  EXPECT_EQ(e2->OnEnableType, OnEnable::OnEnableTypes::Active);
  ExpectError("LuaHelper.CopyComponent(nil, to)", "a component is needed");
  ExpectError("LuaHelper.CopyComponent(source, nil)", "a destination is needed");
}

TEST_F(LuaHelperSceneTest, LayerDistancesTakePairs) {
  // Arguments are read as layer and distance: 2 gets 40 and 5 gets 80. The closing 9 has no
  // partner and is dropped, so layer 9 stays at 0.
  state.DoString("d = LuaHelper.GetLayerDistances(2, 40, 5, 80, 9)");
  EXPECT_EQ(Eval("#d").AsNumber(), 32);
  std::vector<double> expected(32, 0.0);
  expected[2] = 40;
  expected[5] = 80;
  std::vector<double> got;
  for (const Value& v : *Eval("d").AsArray()) got.push_back(v.AsNumber());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(Eval("#LuaHelper.GetLayerDistances()").AsNumber(), 32);
  // 31.9 becomes 31, the last valid index of this zero-based array. Rounding to nearest would give
  // 32 and raise an error.
  EXPECT_EQ(Eval("LuaHelper.GetLayerDistances(31.9, 7)[31]").AsNumber(), 7);  // toward zero

  // The first pair is valid and the second is not, so one good pair does not save the call.
  ExpectError("LuaHelper.GetLayerDistances(1, 10, 32, 5)", "layer 32 is outside 0 to 31");
  ExpectError("LuaHelper.GetLayerDistances(-1, 5)", "outside 0 to 31");
  ExpectError("LuaHelper.GetLayerDistances(1, 'far')", "argument #2 is text, not a number");
}

TEST_F(LuaHelperSceneTest, BoneTableFollowsTheBoneSetting) {
  SceneObject* root = Tree();
  SceneObject* later = root->Child(1)->Child(0);
  later->SetName("a");  // a second "a", later in hierarchy order
  state.DoString("t = {keep = true}");
  state.DoString("LuaHelper.GetBoneTable(root, t)");  // before any setting: untouched
  // tostring shows the first key and the next check finds nothing after it, so together they prove
  // that the table holds keep alone.
  EXPECT_EQ(Text("tostring(next(t))"), "keep");
  EXPECT_TRUE(Eval("next(t, 'keep') == nil").AsBool());

  // Four entries for three cases: plain names, a number as key, and an index with a fraction. 4.7
  // is cut to 4, which is why b is looked up at t[4].
  state.DoString("LuaHelper.SetBoneSetting({a = 1, root = 2, [5] = 3, b = 4.7})");
  state.DoString("LuaHelper.GetBoneTable(root, t)");
  EXPECT_TRUE(Eval("t[2] == root").AsBool());
  // Two transforms are named "a" and both write slot 1. Hierarchy order puts the renamed b1 after
  // the first one, so it overwrites it.
  EXPECT_EQ(Eval("t[1]").AsObject().GetOrNull(), &later->GetTransform());  // the later "a" wins
  EXPECT_EQ(NameOf("t[4]"), "b");
  EXPECT_EQ(LuaHelper::boneNameIndexMap->size(), 3u);  // the number key is skipped

  // A bad index is an error that keeps the map; a later setting replaces it.
  ExpectError("LuaHelper.SetBoneSetting({a = 'x'})", "bone \"a\" has no integer index");
  // Still the three names from before, so the failed setting did not clear or replace the map on
  // its way to the error.
  EXPECT_EQ(LuaHelper::boneNameIndexMap->size(), 3u);
  state.DoString("LuaHelper.SetBoneSetting({a1 = 9}) t = {} LuaHelper.GetBoneTable(root, t)");
  EXPECT_EQ(NameOf("t[9]"), "a1");
  // The new setting knows a1 alone. Had it been merged with the old one, "a" would have filled
  // slot 1 again.
  EXPECT_TRUE(Eval("t[1] == nil").AsBool());
  // A nil table is accepted and nothing is filled, whereas SetBoneSetting insists on a table.
  state.DoString("LuaHelper.GetBoneTable(root, nil)");
  ExpectError("LuaHelper.SetBoneSetting(nil)", "a table of bone names is needed");
}

// A proxy table whose __newindex fills another bone table from a larger tree.
TEST_F(LuaHelperSceneTest, BoneTableSurvivesANestedFillFromNewIndex) {
  SceneObject* root = Tree();
  SceneObject* big = SceneObject::Create("big");
  // The nested call walks 65 transforms while the outer one walks five. If the outer fill read a
  // list that the inner one refills, it would go on with wrong or stale entries.
  for (int i = 0; i < 64; ++i) big->CreateChild("a1");
  Set("big", &big->GetTransform());
  // The proxy never stores the keys it is given, so __newindex fires for each write. The test on
  // inner makes the nested fill happen on the first write only.
  state.DoString(R"lua(
    LuaHelper.SetBoneSetting({a = 1, a1 = 2, b1 = 3})
    inner, seen = {}, {}
    t = setmetatable({}, {__newindex = function(_, k, v)
      if next(inner) == nil then LuaHelper.GetBoneTable(big, inner) end
      seen[k] = v
    end})
    LuaHelper.GetBoneTable(root, t)
  )lua");
  EXPECT_EQ(NameOf("seen[1]"), "a");
  EXPECT_EQ(NameOf("seen[2]"), "a1");
  EXPECT_EQ(NameOf("seen[3]"), "b1");
  // All 64 children share the name a1 and therefore slot 2, so the last of them, Child(63),
  // remains.
  EXPECT_EQ(Eval("inner[2]").AsObject().GetOrNull(), &big->Child(63)->GetTransform());
  EXPECT_EQ(root->Child(0)->Name(), "a");
}

TEST_F(LuaHelperSceneTest, ShaderKeywordsChangeOnOwnInstancesOnly) {
  vorta::Material* shared = vorta::Material::Create("Std", "skin");
  shared->EnableKeyword("_RIM");
  SceneObject* hero = Tree();
  auto* r1 = hero->Child(0)->CreateComponent<vorta::MeshRenderer>();
  auto* r2 = hero->Child(1)->Child(0)->CreateComponent<vorta::MeshRenderer>();  // inactive
  auto* other = SceneObject::Create("other")->CreateComponent<vorta::MeshRenderer>();
  for (vorta::Renderer* r : {static_cast<vorta::Renderer*>(r1), static_cast<vorta::Renderer*>(r2),
                             static_cast<vorta::Renderer*>(other)}) {
    // Three renderers start with the same material, so a keyword set directly on it would show on
    // all of them, the one outside hero included.
    r->SetSharedMaterials({shared});
  }
  Set("hero", hero);

  state.DoString("LuaHelper.ShaderKeywordSwitch(hero, '_GLOW', true)");
  state.DoString("LuaHelper.ShaderKeywordSwitch(hero, '_GLOW', true)");  // present: once
  for (vorta::Renderer* r :
       {static_cast<vorta::Renderer*>(r1), static_cast<vorta::Renderer*>(r2)}) {
    vorta::Material* own = r->SharedMaterials().front();
    // The renderer must have moved to a copy of its own; asserted, because the checks below would
    // otherwise look at the shared material.
    ASSERT_NE(own, shared);
    EXPECT_EQ(own->Name(), "skin(Clone)");
    EXPECT_EQ(own->Keywords(), (Strings{"_GLOW", "_RIM"}));
  }
  // One copy for each renderer, not one copy for the whole hero.
  EXPECT_NE(r1->SharedMaterials().front(), r2->SharedMaterials().front());
  EXPECT_EQ(shared->Keywords(), Strings{"_RIM"});
  // A renderer outside the tree keeps the original material, with no copy made for it.
  EXPECT_EQ(other->SharedMaterials().front(), shared);

  state.DoString("LuaHelper.ShaderKeywordSwitch(hero, '_RIM', false)");
  EXPECT_EQ(r1->SharedMaterials().front()->Keywords(), Strings{"_GLOW"});
  // Switching a keyword off works on the copies too, so the original keeps _RIM while the hero
  // loses it.
  EXPECT_EQ(shared->Keywords(), Strings{"_RIM"});
  ExpectError("LuaHelper.ShaderKeywordSwitch(nil, '_RIM', false)", "an object is needed");
}

TEST_F(LuaHelperSceneTest, AnimationCurvesAnimatorsAndIK) {
  // The keys are added out of time order, with 2.5 first, so the expected result is the latest
  // time and not the key added last.
  state.DoString("c = Vorta.AnimationCurve.New() c:AddKey(2.5, 1) c:AddKey(0, 0) c:AddKey(1, 3)");
  EXPECT_EQ(Eval("LuaHelper.GetAnimationCurveLastTime(c)").AsNumber(), 2.5);
  ExpectError("LuaHelper.GetAnimationCurveLastTime(Vorta.AnimationCurve.New())", "no keys");

  auto* animator = SceneObject::Create("hero")->CreateComponent<vorta::StateAnimator>();
  Set("animator", animator);
  Set("controller", vorta::AnimatorController::Create("ctl", {}));
  state.DoString("LuaHelper.SetAnimator(animator, controller)");
  EXPECT_EQ(animator->Controller()->Name(), "ctl");
  // A nil controller is a valid request that clears the animator, while a nil animator is an
  // error.
  state.DoString("LuaHelper.SetAnimator(animator, nil)");
  EXPECT_EQ(animator->Controller(), nullptr);
  ExpectError("LuaHelper.SetAnimator(nil, controller)", "an animator is needed");

  animator->SetIKPosition(vorta::AvatarIKGoal::RightFoot, {1, 0.5f, -2});
  const Quaternion ik = Quaternion::FromEuler({0, 90, 0});
  animator->SetIKRotation(vorta::AvatarIKGoal::LeftFoot, ik);
  EXPECT_EQ(Text("table.concat({LuaHelper.GetIKPosition(animator, 1)}, ' ')"), "1 0.5 -2");
  // Goal 3 is a valid goal that was never set and reads as zero. Goal 4, one past it, is an error.
  EXPECT_EQ(Text("table.concat({LuaHelper.GetIKPosition(animator, 3)}, ' ')"), "0 0 0");
  EXPECT_EQ(Text("table.concat({LuaHelper.GetIKPosition(nil, 1)}, ' ')"), "0 0 0");
  ExpectError("LuaHelper.GetIKPosition(animator, 4)", "no IK goal 4");

  state.DoString(R"lua(
    x, y, z, w = LuaHelper.CalculateFootIKRotation(animator, 0, Vector3(0, 1, 0),
                                                   Vector3(1, 1, 0))
  )lua");
  // The goal's rotation stands on the right and so applies first; the turn from (0, 1, 0) to (1,
  // 1, 0), 45 degrees, is applied on top.
  const Quaternion expected = Quaternion::FromToRotation({0, 1, 0}, {1, 1, 0}) * ik;
  const Quaternion got(
      static_cast<float>(Eval("x").AsNumber()), static_cast<float>(Eval("y").AsNumber()),
      static_cast<float>(Eval("z").AsNumber()), static_cast<float>(Eval("w").AsNumber()));
  // Compared by angle with a small tolerance, because the four numbers pass through Lua and back
  // and rounding may differ.
  EXPECT_LT(Quaternion::Angle(got, expected), 0.01f);
  // The IK rotation comes first, then the turn: not the other order.
  EXPECT_GT(Quaternion::Angle(got, ik * Quaternion::FromToRotation({0, 1, 0}, {1, 1, 0})), 1.0f);
  // A nil animator gives the identity rotation, so a script can apply the result without testing
  // for it.
  EXPECT_EQ(Text("table.concat({LuaHelper.CalculateFootIKRotation(nil, 0, Vector3(0, 1, 0), "
                 "Vector3(1, 0, 0))}, ' ')"),
            "0 0 0 1");
}

TEST_F(LuaHelperSceneTest, DirectorLuaFunctionsGoToMatchingClips) {
  TimelineDirector* d = Director("director");
  // Two tracks of different kinds share the name "fx" and both must be served by one call. The
  // third has a clip named "boom" too but another track name.
  auto* calls = AddTrack<CallLuaFunctionTrack>(d, "fx");
  auto* updates = AddTrack<UpdateLuaFunctionTrack>(d, "fx");
  auto* elsewhere = AddTrack<CallLuaFunctionTrack>(d, "other");
  CallLuaFunctionClip* hit = AddClip<CallLuaFunctionClip>(calls, 0, 1, "boom").second;
  CallLuaFunctionClip* miss = AddClip<CallLuaFunctionClip>(calls, 1, 1, "fizz").second;
  UpdateLuaFunctionClip* assigned = AddClip<UpdateLuaFunctionClip>(updates, 0, 1, "boom").second;
  UpdateLuaFunctionClip* global = AddClip<UpdateLuaFunctionClip>(updates, 1, 1, "boom").second;
  global->InvokeKind = UpdateLuaFunctionClip::InvokeKinds::CallGlobalFunction;
  CallLuaFunctionClip* other = AddClip<CallLuaFunctionClip>(elsewhere, 0, 1, "boom").second;
  state.DoString("old = function() end");
  // Given a function of its own beforehand, so that being left alone can be told from never having
  // been set.
  global->luaFunction = state.GetFunction("old");

  state.DoString(
      "fn = function() end LuaHelper.SetPlayableDirectorLuaFunction(director, 'fx', "
      "'boom', fn)");
  const vorta::lua::LuaFunction fn = state.GetFunction("fn");
  EXPECT_TRUE(hit->luaFunction == fn);
  EXPECT_TRUE(assigned->luaFunction == fn);
  EXPECT_FALSE(miss->luaFunction.IsValid());
  EXPECT_TRUE(global->luaFunction == state.GetFunction("old"));  // another invoke kind keeps it
  EXPECT_FALSE(other->luaFunction.IsValid());

  // A clip of the wrong asset kind on a matching track fails the call before any change.
  AddClip<TimeMachineClip>(calls, 3, 1, "stray");
  state.DoString("fn2 = function() end");
  ExpectError("LuaHelper.SetPlayableDirectorLuaFunction(director, 'fx', 'boom', fn2)",
              "clip \"stray\" of track \"fx\" carries no CallLuaFunctionClip");
  // The clip ahead of the stray one still holds fn and not fn2, which shows that all clips are
  // checked before the first assignment.
  EXPECT_TRUE(hit->luaFunction == fn);
  EXPECT_TRUE(assigned->luaFunction == fn);
  ExpectError("LuaHelper.SetPlayableDirectorLuaFunction(nil, 'fx', 'boom', fn)",
              "a director is needed");
}

TEST_F(LuaHelperSceneTest, ControlTrackSourceMuteAndOutputs) {
  TimelineDirector* d = Director("director");
  auto* control = AddTrack<vorta::ControlTrack>(d, "props");
  auto* lua = AddTrack<CallLuaFunctionTrack>(d, "calls");
  vorta::ControlClip* sword = AddClip<vorta::ControlClip>(control, 0, 1, "sword").second;
  vorta::ControlClip* shield = AddClip<vorta::ControlClip>(control, 1, 1, "shield").second;
  SceneObject* prop = SceneObject::Create("SwordProp");
  // The prop starts inactive, so its becoming active can only come from the control clip playing.
  prop->SetActiveSelf(false);
  Set("prop", prop);

  state.DoString("LuaHelper.SetContolTrackSourceObject(director, 'props', 'sword', prop)");
  // The clip's own name becomes the key: the clip stores "sword" and the director maps "sword" to
  // the prop. The shield clip gets no key.
  EXPECT_EQ(sword->sourceGameObject.exposed_name, "sword");
  EXPECT_EQ(shield->sourceGameObject.exposed_name, "");
  EXPECT_EQ(d->GetReferenceValue("sword"), prop);
  // The reference must be in place before Play, since the graph built from the timeline looks it
  // up.
  d->Play();
  stepper.Frames(1);
  EXPECT_TRUE(prop->IsActiveSelf());  // the built graph resolves the new reference

  // A track of another kind under that name: an error, checked first, nothing stored.
  ExpectError("LuaHelper.SetContolTrackSourceObject(director, 'calls', 'sword', prop)",
              "track \"calls\" is not a control track");
  // The kind of the track is tested before the director's table is written, so no reference
  // appears under the refused name.
  EXPECT_EQ(d->GetReferenceValue("calls"), nullptr);

  state.DoString("LuaHelper.SetTrackMute(director, 'calls', true)");
  EXPECT_TRUE(lua->muted);
  EXPECT_FALSE(control->muted);
  state.DoString("LuaHelper.SetTrackMute(director, 'calls', false)");
  EXPECT_FALSE(lua->muted);

  Set("asset", d->Asset());
  state.DoString(R"lua(
    outs = LuaHelper.GetTimelineAssetOutputs(asset)
    names = {}
    for i = 0, #outs - 1 do names[#names + 1] = outs[i].streamName end
  )lua");
  // Outputs come in the order in which the tracks were added.
  EXPECT_EQ(Text("table.concat(names, ' ')"), "props calls");
  Set("control", control);
  EXPECT_TRUE(Eval("outs[0].sourceObject == control").AsBool());
  ExpectError("LuaHelper.GetTimelineAssetOutputs(nil)", "an asset is needed");
}

TEST_F(LuaHelperSceneTest, TimeMachineClipsAreNamedByActionAndMarkersKeepTheFirstStart) {
  TimelineDirector* d = Director("director");
  auto* track = AddTrack<TimeMachineTrack>(d, TimeMachineTrack::kStreamName);
  // Two markers with the same label, at 1 and 2, tell two rules apart: the mixer's map keeps the
  // first start, the jump service takes the last.
  AddMachineClip(track, 1, 0.5, Action::Marker, "loop");
  AddMachineClip(track, 2, 0.5, Action::Marker, "loop");
  AddMachineClip(track, 3, 0.5, Action::JumpToTime)->timeToJumpTo = 1.25f;
  AddMachineClip(track, 4, 0.5, Action::JumpToMarker, "loop");
  AddMachineClip(track, 5, 0.5, Action::Pause);
  // Display names are read after this because the graph build is what writes them from each clip's
  // action.
  d->RebuildGraph();
  Strings names;
  for (vorta::TimelineClip* c : track->Clips()) names.push_back(c->display_name);
  EXPECT_EQ(names,
            (Strings{"\u25CF loop", "\u25CF loop", "\u21A9 1.25", "\u21A9\uFE0E  loop", "||"}));
  // The timeline has a single track, so output 0 is the time-machine mixer.
  const auto* mixer = d->Graph()->OutputRoot(0).BehaviourAs<TimeMachineMixerBehaviour>();
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(mixer->markerClips.at("loop"), 1.0);
  EXPECT_EQ(mixer->markerClips.size(), 1u);
  EXPECT_EQ(mixer->director.GetOrNull(), d);

  // The last matching clip wins for the jump, which only sets the time.
  Director("stage");
  state.DoString("LuaHelper.TimeMachineJumpToMarker(stage, director, 'loop')");
  // 2 is the start of the second "loop" marker; the mixer's map would have given 1. The time is
  // set on stage, while the marker is looked up on director.
  EXPECT_EQ(directors.back()->time, 2.0);
  EXPECT_EQ(directors.back()->state(), vorta::PlayState::Paused);
  directors.back()->time = 0.75;
  state.DoString("LuaHelper.TimeMachineJumpToMarker(stage, director, 'nowhere')");
  // An unknown marker leaves the time alone and raises no error.
  EXPECT_EQ(directors.back()->time, 0.75);
}

TEST_F(LuaHelperSceneTest, JumpToMarkerWithAWrongTrackKindIsAnError) {
  TimelineDirector* d = Director("director");
  // The track carries the expected stream name but is of another kind, so the lookup by name
  // succeeds and the check of the kind has to fail.
  AddTrack<CallLuaFunctionTrack>(d, TimeMachineTrack::kStreamName);
  Director("stage")->time = 0.5;
  ExpectError("LuaHelper.TimeMachineJumpToMarker(stage, director, 'loop')",
              "is not a time-machine track");
  EXPECT_EQ(directors.back()->time, 0.5);
  ExpectError("LuaHelper.TimeMachineJumpToMarker(stage, nil, 'loop')",
              "a markerDirector is needed");
}

TEST_F(LuaHelperSceneTest, JumpClipsJumpEachTimeThePlayheadReachesThem) {
  // Frames of 0.25 s: Marker "top" at 0.5, a jump to it at 1.0 while the gate is enabled, and
  // a jump to time 0 at 1.5 whose condition never holds.
  TimelineDirector* d = Director("director");
  // The last clip ends at 1.75, the time expected in the twelfth frame, so the whole run fits into
  // one pass of the timeline.
  d->extrapolationMode = vorta::DirectorWrapMode::Hold;
  auto* track = AddTrack<TimeMachineTrack>(d, TimeMachineTrack::kStreamName);
  AddMachineClip(track, 0.5, 0.25, Action::Marker, "top");
  TimeMachineClip* jump = AddMachineClip(track, 1.0, 0.25, Action::JumpToMarker, "top");
  jump->condition = Condition::OnEnable;
  jump->onEnable.exposed_name = "gate";
  AddMachineClip(track, 1.5, 0.25, Action::JumpToTime)->condition = Condition::Never;
  auto* gate = SceneObject::Create("gate")->CreateComponent<OnEnable>();
  gate->enable = true;
  // The clip knows the gate by the name "gate" only; the director supplies the component, so this
  // comes before Play.
  d->SetReferenceValue("gate", gate);
  d->Play();

  std::vector<double> times;
  for (int i = 0; i < 12; ++i) {
    stepper.Frames(1);
    times.push_back(d->time);
    // Eight frames hold both jumps. The ninth reaches 1.0 with the gate off, so the time recorded
    // is 1.0 and not 0.5.
    if (times.size() == 8) gate->enable = false;
  }
  // A frame that reaches 1.0 jumps back to 0.5 within that frame, twice; with the gate off the
  // playhead runs on, past the jump to time 0 whose condition never holds.
  EXPECT_EQ(times,
            (std::vector<double>{0, 0.25, 0.5, 0.75, 0.5, 0.75, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75}));
}

TEST_F(LuaHelperSceneTest, MissingMarkerIsLoggedAndSkippedAndPauseIsMarkedDone) {
  TimelineDirector* d = Director("director");
  d->extrapolationMode = vorta::DirectorWrapMode::Hold;
  auto* track = AddTrack<TimeMachineTrack>(d, TimeMachineTrack::kStreamName);
  // All three clips start at 0 and overlap, so one Evaluate runs them in order: a missing marker,
  // a pause, then a jump that shows the loop got that far.
  AddMachineClip(track, 0, 1, Action::JumpToMarker, "ghost");
  TimeMachineClip* pause = AddMachineClip(track, 0, 1, Action::Pause);
  pause->condition = Condition::OnEnable;
  pause->onEnable.exposed_name = "gate";
  AddMachineClip(track, 0, 1, Action::JumpToTime)->timeToJumpTo = 0.5f;
  auto* gate = SceneObject::Create("gate")->CreateComponent<OnEnable>();
  gate->enable = true;
  d->SetReferenceValue("gate", gate);

  d->Evaluate();
  vorta::TimelineNode& mixer = d->Graph()->OutputRoot(0);
  // Inputs follow the order in which the clips were added: 0 is the missing marker, 1 the pause
  // and 2 the jump to a time.
  auto clip = [&](int i) { return mixer.Input(i)->BehaviourAs<TimeMachineBehaviour>(); };
  EXPECT_TRUE(clip(1)->clipExecuted);   // the Pause clip, in its first frame
  EXPECT_FALSE(clip(0)->clipExecuted);  // the missing marker was skipped...
  EXPECT_EQ(d->time, 0.5);              // ...and the input after it still ran
  EXPECT_TRUE(log.Contains("no marker \"ghost\" on the track; jump skipped"));
  EXPECT_EQ(d->state(), vorta::PlayState::Paused);  // Pause only marks the clip

  // Outside play mode the mixer does nothing.
  vorta::Platform::SetPlaying(false);
  d->time = 0.25;
  d->Evaluate();
  // The jump to 0.5 still covers 0.25 and would move the playhead again if the mixer ran, so an
  // unchanged time shows that it did not.
  EXPECT_EQ(d->time, 0.25);
}

TEST_F(LuaHelperSceneTest, ConditionsReadTheOnEnableComponent) {
  auto* gate = SceneObject::Create("gate")->CreateComponent<OnEnable>();
  // Built directly, without a director or graph, so that the condition is tested apart from how
  // the gate is resolved.
  TimeMachineBehaviour b;
  // Always and Never ignore the gate. OnEnable and OnDisable both fail when it is absent, so a
  // missing gate does not count as a disabled one.
  const std::vector<std::tuple<Condition, bool, bool, bool>> cases = {
      // condition, with gate, gate enabled, met
      {Condition::Always, false, false, true},    {Condition::Never, true, true, false},
      {Condition::OnEnable, true, true, true},    {Condition::OnEnable, true, false, false},
      {Condition::OnEnable, false, false, false}, {Condition::OnDisable, true, false, true},
      {Condition::OnDisable, true, true, false},  {Condition::OnDisable, false, false, false},
  };
  for (const auto& [condition, present, enabled, met] : cases) {
    b.condition = condition;
    b.onEnable = present ? gate : nullptr;
    gate->enable = enabled;
    // The case's inputs are printed on failure, since the loop gives all cases the same line in
    // the report.
    EXPECT_EQ(b.ConditionMet(), met) << static_cast<int>(condition) << present << enabled;
  }
}

}  // namespace
