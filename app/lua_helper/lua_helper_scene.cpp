// LuaHelper: scene graph, bones, rendering, animation and timeline services.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/lua_helper/lua_helper.h"
#include "app/timeline_tracks/call_lua_function_track.h"
#include "app/timeline_tracks/time_machine_track.h"
#include "app/timeline_tracks/update_lua_function_track.h"
#include "engine/anim/animation_curve.h"
#include "engine/anim/state_animator.h"
#include "engine/anim/timeline_director.h"
#include "engine/anim/timeline_track.h"
#include "engine/assets/animator_controller.h"
#include "engine/assets/timeline_asset.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/render/mesh_renderer.h"
#include "engine/text/format.h"
#include "engine/types/errors.h"

// Scripts reach a loaded scene through these functions: they walk a transform hierarchy, move
// objects between layers, copy components, fill bone tables, switch shader keywords and edit
// timeline clips. The helpers in the unnamed namespace turn missing arguments, bad layers and
// wrong track or clip kinds into ArgumentErrors, and the public functions use them to check and
// collect first and write afterwards. Bone lookup needs an order of calls: SetBoneSetting supplies
// the names, then GetBoneTable matches them against a hierarchy. The static scratch lists are
// shared between calls and refilled by each one, so a caller that must survive re-entry takes a
// local list.
std::vector<vorta::Transform*> LuaHelper::childTransformList;
std::vector<vorta::Renderer*> LuaHelper::childRendererList;
std::optional<std::unordered_map<std::string, int32_t>> LuaHelper::boneNameIndexMap;
std::optional<std::vector<vorta::Transform*>> LuaHelper::boneTransformList;

namespace {

using vorta::ArgumentError;
using vorta::Transform;

// Turns a pointer argument into a reference, so the code after it needs no null test. The name
// serves both as the argument name of the error and in its text, where its first letter picks the
// article: "asset" gives "an asset is needed", "curve" gives "a curve is needed".
template <class T>
T& Required(T* value, const char* name) {
  if (value == nullptr) {
    const bool vowel = std::string_view("aeiou").find(name[0]) != std::string_view::npos;
    throw ArgumentError(std::string(vowel ? "an " : "a ") + name + " is needed", name);
  }
  return *value;
}

void CheckLayer(int32_t layer) {
  // Layers 0 and 31 pass; -1 and 32 throw.
  if (layer < 0 || layer >= LuaHelper::kLayerCount) {
    throw ArgumentError("layer " + std::to_string(layer) + " is outside 0 to 31", "layer");
  }
}

// The transform and its descendants in hierarchy order, appended to `out`.
void CollectHierarchy(Transform& t, std::vector<Transform*>& out) {
  // The parent goes in before its children, which gives the order that the name search and the
  // bone table depend on. The function only appends, so a caller that reuses a list clears it
  // first.
  out.push_back(&t);
  for (int i = 0; i < t.ChildCount(); ++i) CollectHierarchy(*t.Child(i), out);
}

// Builds a fresh list for each call, leaving the static scratch lists untouched.
std::vector<Transform*> Hierarchy(Transform& t) {
  std::vector<Transform*> out;
  CollectHierarchy(t, out);
  return out;
}

vorta::TimelineAsset& AssetOf(vorta::TimelineDirector& director) {
  vorta::TimelineAsset* asset = director.Asset();
  if (asset == nullptr) throw ArgumentError("the director has no timeline asset", "director");
  return *asset;
}

// The tracks bound under `streamName`, each checked to be a T (else ArgumentError naming
// `kind`) before any is returned.
template <class T>
std::vector<T*> TracksNamed(const vorta::TimelineAsset& asset, std::string_view streamName,
                            const char* kind) {
  // A name that no output carries gives an empty list, not an error, so callers then simply do
  // nothing.
  std::vector<T*> out;
  for (const vorta::TimelineOutput& o : asset.Outputs()) {
    if (o.stream_name != streamName) continue;
    // The cast also gives null for an output without a source object, so such an output under this
    // name raises the same error as a track of another kind.
    auto* track = dynamic_cast<T*>(o.source_object);
    if (track == nullptr) {
      throw ArgumentError("track \"" + std::string(streamName) + "\" is not a " + kind, "track");
    }
    out.push_back(track);
  }
  return out;
}

// Every clip of the track, each checked to carry a clip asset of type A.
template <class A>
std::vector<std::pair<vorta::TimelineClip*, A*>> ClipsOf(const vorta::TimelineTrack& track,
                                                         const char* kind) {
  // The check covers the whole track, not just the clips a caller is looking for: one clip with
  // another asset type makes the call fail even if its name would not have matched.
  std::vector<std::pair<vorta::TimelineClip*, A*>> out;
  for (vorta::TimelineClip* clip : track.Clips()) {
    A* asset = clip->AssetAs<A>();
    if (asset == nullptr) {
      throw ArgumentError("clip \"" + clip->display_name + "\" of track \"" + track.Name() +
                              "\" carries no " + kind,
                          "clip");
    }
    out.emplace_back(clip, asset);
  }
  return out;
}

}  // namespace

// The optionals go back to none instead of to empty, so GetBoneTable does nothing again until the
// next SetBoneSetting.
void LuaHelper::ResetSceneStatics() {
  childTransformList.clear();
  childRendererList.clear();
  boneNameIndexMap.reset();
  boneTransformList.reset();
}

// --- scene graph ---

void LuaHelper::SetLayerRecursively(Transform* transform, int32_t layer) {
  // The layer is checked before the transform and before the first write. The recursion passes the
  // same layer down, so this check can only fail at the top call. Unlike SetLayer, a null
  // transform is an error here.
  CheckLayer(layer);
  Transform& t = Required(transform, "transform");
  t.Owner().SetLayer(layer);
  for (int i = 0; i < t.ChildCount(); ++i) SetLayerRecursively(t.Child(i), layer);
}

void LuaHelper::SetLayer(Transform* transform, int32_t layer) {
  CheckLayer(layer);
  // A bad layer throws even when there is no transform, because the check comes first.
  if (transform == nullptr) return;
  childTransformList.clear();
  CollectHierarchy(*transform, childTransformList);
  for (Transform* t : childTransformList) t->Owner().SetLayer(layer);
}

void LuaHelper::SetRenderLayer(Transform* transform, int32_t layer) {
  CheckLayer(layer);
  if (transform == nullptr) return;
  // Only objects that carry a renderer change layer; plain nodes between them keep theirs. The
  // argument true takes in inactive objects as well.
  childRendererList = transform->Owner().FindComponentsInTree<vorta::Renderer>(true);
  for (vorta::Renderer* r : childRendererList) r->Owner().SetLayer(layer);
}

std::vector<Transform*> LuaHelper::GetChildRecursively(Transform* transform) {
  return Hierarchy(Required(transform, "transform"));
}

Transform* LuaHelper::FindChildRecursively(Transform* transform, std::string_view name) {
  // The start transform can match too, and the first match in depth-first order wins: with
  // children A and B, where A has a child named B, the result is the B under A.
  for (Transform* t : Hierarchy(Required(transform, "transform"))) {
    if (t->Owner().Name() == name) return t;
  }
  return nullptr;
}

vorta::Vector3 LuaHelper::GetTransformPositionValue(const Transform* transform) {
  return transform ? transform->Position() : vorta::Vector3();
}

vorta::Vector3 LuaHelper::GetTransformLocalPositionValue(const Transform* transform) {
  return transform ? transform->LocalPosition() : vorta::Vector3();
}

void LuaHelper::CopyComponent(const vorta::Component* component, vorta::SceneObject* destination) {
  const vorta::Component& source = Required(component, "component");
  vorta::SceneObject& target = Required(destination, "destination");
  // The destination's component is found first, so nothing is written when it has none.
  vorta::Component* found = nullptr;
  for (const auto& c : target.Components()) {
    // Type names must be equal, so a component of a derived type does not count, and destroyed
    // components still in the list are passed over.
    if (!c->IsDestroyed() && c->TypeName() == source.TypeName()) {
      found = c.get();
      break;
    }
  }
  if (found == nullptr) {
    throw ArgumentError(target.Name() + " has no " + std::string(source.TypeName()), "destination");
  }
  // The source can itself be the first component of its type on the destination; there is then
  // nothing to copy.
  if (found == &source) return;
  nlohmann::json fields = nlohmann::json::object();
  nlohmann::json statics = nlohmann::json::object();
  // The values travel through two JSON objects, so what is copied is exactly what the component's
  // write functions put there. Both are filled before the destination reads either.
  source.WriteFields(fields);
  source.WriteStaticFields(statics);
  found->ReadStaticFields(statics);
  found->ReadFields(fields);
}

std::vector<float> LuaHelper::GetLayerDistances(const std::vector<double>& values) {
  std::vector<float> distances(kLayerCount, 0.0f);
  // Integer division drops an unpaired last value: five values make two pairs.
  const std::size_t pairs = values.size() / 2;
  // Every layer is checked before the result is filled.
  for (std::size_t i = 0; i < pairs; ++i) {
    // Fractions are cut toward zero, so 3.9 means layer 3 and -0.5 means layer 0. The negated test
    // also catches NaN, which fails both comparisons and could not be converted to an index below.
    const double layer = std::trunc(values[2 * i]);
    if (!(layer >= 0 && layer < kLayerCount)) {
      throw ArgumentError(
          "layer " + vorta::text::Format("{0}", values[2 * i]) + " is outside 0 to 31", "layer");
    }
  }
  // Pairs are applied in order, so a repeated layer keeps its last distance: 3, 50, 3.9, 80 leaves
  // 80 at index 3. Layers not named stay at 0.
  for (std::size_t i = 0; i < pairs; ++i) {
    distances[static_cast<std::size_t>(std::trunc(values[2 * i]))] =
        static_cast<float>(values[2 * i + 1]);
  }
  return distances;
}

// --- bones ---

void LuaHelper::SetBoneSetting(std::unordered_map<std::string, int32_t> bones) {
  // The optional must hold a map before it is assigned through. The assignment replaces the old
  // names; it does not merge them.
  if (!boneNameIndexMap) boneNameIndexMap.emplace();
  *boneNameIndexMap = std::move(bones);
}

void LuaHelper::GetBoneTable(Transform* root, const vorta::lua::LuaTable& table) {
  // These exits come before the root check, so a missing root is an error only when there is a
  // table to fill and a bone map to read.
  if (!table.IsValid() || !boneNameIndexMap) return;
  Transform& r = Required(root, "root");
  if (!boneTransformList) boneTransformList.emplace();
  boneTransformList->clear();
  CollectHierarchy(r, *boneTransformList);
  // Matched first: a table's __newindex runs Lua, which may reuse the list or the map.
  std::vector<std::pair<int32_t, vorta::Ref<vorta::Object>>> matched;
  for (Transform* t : *boneTransformList) {
    auto found = boneNameIndexMap->find(t->Owner().Name());
    if (found != boneNameIndexMap->end()) matched.emplace_back(found->second, t);
  }
  // Writing in hierarchy order is what makes the last duplicate win: two transforms named for
  // index 4 both set table[4], and the second stays. The index is used as given, with no shift to
  // Lua's counting from 1, and bones without a transform leave their entries as they were.
  for (const auto& [index, t] : matched) table.Set(index, vorta::lua::Value(t));
}

// --- rendering ---

void LuaHelper::ShaderKeywordSwitch(vorta::SceneObject* object, std::string_view keyword, bool on) {
  vorta::SceneObject& root = Required(object, "object");
  for (vorta::Renderer* r : root.FindComponentsInTree<vorta::Renderer>(true)) {
    for (vorta::Material* m : r->Materials()) {
      if (m == nullptr) continue;
      // The edit is made on a copy of the keyword list and handed back whole.
      std::vector<std::string> keywords = m->Keywords();
      auto at = std::find(keywords.begin(), keywords.end(), keyword);
      if (on && at == keywords.end()) keywords.emplace_back(keyword);
      // The iterator is still valid here: the append above, which could invalidate it, runs only
      // when on is true, and this branch only when it is false.
      if (!on && at != keywords.end()) keywords.erase(at);
      m->SetKeywords(keywords);
    }
  }
}

// --- animation and IK ---

float LuaHelper::GetAnimationCurveLastTime(const vorta::AnimationCurve* curve) {
  const vorta::AnimationCurve& c = Required(curve, "curve");
  // Taking the last key of an empty list would be undefined, hence the error. The result is a
  // point in time, not a length: keys at 1 and 3 give 3.
  if (c.length() == 0) throw ArgumentError("the animation curve has no keys", "curve");
  return c.keys().back().time;
}

void LuaHelper::SetAnimator(vorta::StateAnimator* animator, vorta::AnimatorController* controller) {
  Required(animator, "animator").SetController(controller);
}

vorta::Vector3 LuaHelper::GetIKPosition(const vorta::StateAnimator* animator, int32_t goal) {
  if (animator == nullptr) return vorta::Vector3();
  return animator->GetIKPosition(static_cast<vorta::AvatarIKGoal>(goal));
}

vorta::Quaternion LuaHelper::CalculateFootIKRotation(const vorta::StateAnimator* animator,
                                                     int32_t goal, vorta::Vector3 originUp,
                                                     vorta::Vector3 groundUp) {
  if (animator == nullptr) return vorta::Quaternion::Identity();
  const vorta::Quaternion ik = animator->GetIKRotation(static_cast<vorta::AvatarIKGoal>(goal));
  // The right-hand rotation applies first, so the foot takes its IK rotation and is then tilted to
  // the ground. Swapping the factors would give a different pose. With equal up vectors the tilt
  // is the identity and the IK rotation comes back as it is.
  return vorta::Quaternion::FromToRotation(originUp, groundUp) * ik;
}

// --- timelines ---

void LuaHelper::SetPlayableDirectorLuaFunction(vorta::TimelineDirector* director,
                                               std::string_view trackName,
                                               std::string_view clipName,
                                               const vorta::lua::LuaFunction& function) {
  const vorta::TimelineAsset& asset = AssetOf(Required(director, "director"));
  // Every matching track's clips are checked before any is given the function.
  std::vector<CallLuaFunctionClip*> calls;
  std::vector<UpdateLuaFunctionClip*> updates;
  // Tracks of both kinds may share the name, and tracks of other kinds are skipped silently,
  // unlike in TracksNamed. A clip with the wrong asset on a matching track still throws.
  for (const vorta::TimelineOutput& o : asset.Outputs()) {
    if (o.stream_name != trackName) continue;
    if (auto* call = dynamic_cast<CallLuaFunctionTrack*>(o.source_object)) {
      for (auto [clip, a] : ClipsOf<CallLuaFunctionClip>(*call, "CallLuaFunctionClip")) {
        if (clip->display_name == clipName) calls.push_back(a);
      }
    } else if (auto* update = dynamic_cast<UpdateLuaFunctionTrack*>(o.source_object)) {
      for (auto [clip, a] : ClipsOf<UpdateLuaFunctionClip>(*update, "UpdateLuaFunctionClip")) {
        // An update clip needs the right invoke kind as well as the name; one set to another kind
        // is left alone without an error.
        if (clip->display_name == clipName &&
            a->InvokeKind == UpdateLuaFunctionClip::InvokeKinds::AssinedFunction) {
          updates.push_back(a);
        }
      }
    }
  }
  for (CallLuaFunctionClip* a : calls) a->luaFunction = function;
  for (UpdateLuaFunctionClip* a : updates) a->luaFunction = function;
}

void LuaHelper::SetContolTrackSourceObject(vorta::TimelineDirector* director,
                                           std::string_view trackName, std::string_view clipName,
                                           vorta::SceneObject* sourceObject) {
  vorta::TimelineDirector& d = Required(director, "director");
  std::vector<vorta::ControlClip*> matched;
  for (vorta::ControlTrack* track :
       TracksNamed<vorta::ControlTrack>(AssetOf(d), trackName, "control track")) {
    for (auto [clip, a] : ClipsOf<vorta::ControlClip>(*track, "ControlClip")) {
      if (clip->display_name == clipName) matched.push_back(a);
    }
  }
  for (vorta::ControlClip* a : matched) {
    // The clip holds only a key, here the clip name, and the director maps that key to the object.
    // Clips of the same name therefore share one entry. Key and value are both set before the
    // outputs are rebound; when no clip matches, nothing is rebound.
    a->sourceGameObject.exposed_name = std::string(clipName);
    d.SetReferenceValue(std::string(clipName), sourceObject);
    d.RebindPlayableGraphOutputs();
  }
}

void LuaHelper::SetTrackMute(vorta::TimelineDirector* director, std::string_view trackName,
                             bool mute) {
  for (const vorta::TimelineOutput& o : AssetOf(Required(director, "director")).Outputs()) {
    if (o.stream_name != trackName) continue;
    // The cast is to the base track class, so a track of any kind can be muted, and all tracks of
    // that name are. Outputs without a track are skipped.
    if (auto* track = dynamic_cast<vorta::TimelineTrack*>(o.source_object)) track->muted = mute;
  }
}

std::vector<vorta::TimelineOutput> LuaHelper::GetTimelineAssetOutputs(
    const vorta::TimelineAsset* asset) {
  // The caller gets its own list, but the source objects in it are still the asset's.
  return Required(asset, "asset").Outputs();
}

void LuaHelper::TimeMachineJumpToMarker(vorta::TimelineDirector* director,
                                        vorta::TimelineDirector* markerDirector,
                                        std::string_view label) {
  vorta::TimelineDirector& d = Required(director, "director");
  // The marker is looked up in one director's asset and the time is set on the other; both
  // arguments may be the same director.
  const vorta::TimelineAsset& asset = AssetOf(Required(markerDirector, "markerDirector"));
  const vorta::TimelineClip* last = nullptr;
  for (TimeMachineTrack* track :
       TracksNamed<TimeMachineTrack>(asset, TimeMachineTrack::kStreamName, "time-machine track")) {
    for (auto [clip, a] : ClipsOf<TimeMachineClip>(*track, "TimeMachineClip")) {
      // With a repeated label the last clip in track and clip order wins, not the one that starts
      // latest: starts of 5 and then 2 jump to 2.
      if (a->markerLabel == label) last = clip;
    }
  }
  // An unknown label leaves the time as it was.
  if (last != nullptr) d.time = last->start;
}
