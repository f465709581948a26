/*
 * Adds the scene, bone, rendering, animation and timeline calls to LuaHelper, with host types for
 * curves and timeline outputs. Calls that yield a position or rotation are wrapped to hand over
 * their components one by one through reference parameters. Table and variadic arguments are
 * converted in full by BonesOf and NumbersOf first, so a bad entry raises an error before
 * LuaHelper is called. Timeline outputs are copied into views that Lua can hold on its own.
 */
#include "app/lua_helper/lua_bind_lua_helper_scene.h"

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "app/lua_helper/lua_helper.h"
#include "engine/anim/animation_curve.h"
#include "engine/anim/state_animator.h"
#include "engine/anim/timeline_director.h"
#include "engine/assets/animator_controller.h"
#include "engine/assets/timeline_asset.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/lua/binder.h"
#include "engine/types/errors.h"

namespace {

using vorta::Transform;
using vorta::Vector3;
using vorta::lua::LuaState;
using vorta::lua::Value;

// An output binding as Lua holds it: the track by handle, so a destroyed one reads as nil.
class TimelineOutputView {
 public:
  // Takes both arguments by value and moves them in, so the view has its own text and handle.
  TimelineOutputView(std::string stream, vorta::Ref<vorta::Object> source)
      : streamName(std::move(stream)), sourceObject(std::move(source)) {}
  // A copy of the output's name, which stays readable whatever later happens to the timeline
  // asset.
  std::string streamName;
  vorta::Ref<vorta::Object> sourceObject;
};

// Text keys with their integer values; keys of other types are skipped. A value that is no
// whole number in the int32 range is an error, raised before the bone map changes.
std::unordered_map<std::string, int32_t> BonesOf(lua_State* L, const vorta::lua::LuaTable& table) {
  // Checked before anything is pushed, so this error has no Lua stack to restore.
  if (!table.IsValid()) throw vorta::ArgumentError("a table of bone names is needed", "table");
  std::unordered_map<std::string, int32_t> bones;
  table.PushTo(L);
  // An absolute index keeps pointing at the table while lua_next pushes and pops keys and values
  // above it.
  const int at = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, at) != 0) {
    // The type is tested before lua_tolstring, because that call turns a number key into a string
    // in place, which would confuse the next lua_next.
    if (lua_type(L, -2) == LUA_TSTRING) {
      std::size_t size = 0;
      // Taking the size keeps a name with a zero byte in it whole. The text is copied at once
      // because the pointer belongs to Lua.
      const char* key = lua_tolstring(L, -2, &size);
      std::string name(key, size);
      // A value that is not a number, including a numeric string such as "3", becomes NAN and so
      // fails the range test below.
      const double index = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : NAN;
      // Comparisons with NAN are false, so the negated form refuses it, where a plain "too small
      // or too large" test would let it pass. The fraction is cut before the test: 2.7 counts as
      // 2, and 2147483647.9 still fits, while 2147483648 is refused.
      if (!(std::trunc(index) >= INT32_MIN && std::trunc(index) <= INT32_MAX)) {
        // The exception skips the clean-up at the end, so the table, key and value are dropped
        // here first.
        lua_settop(L, at - 1);
        throw vorta::ArgumentError("bone \"" + name + "\" has no integer index", "table");
      }
      bones[std::move(name)] = static_cast<int32_t>(std::trunc(index));
    }
    // Only the value goes; lua_next needs the key to find the following entry.
    lua_pop(L, 1);
  }
  // Leaves the stack as it was before PushTo.
  lua_settop(L, at - 1);
  return bones;
}

// Converts all values or none: the first that is not numeric raises an error. Positions in the
// message count from 1 as in Lua, so a bad value at index 2 is reported as argument #3.
std::vector<double> NumbersOf(const vorta::lua::HostArray& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].IsNumeric()) {
      throw vorta::ArgumentError("argument #" + std::to_string(i + 1) + " is " +
                                 Value::KindName(values[i].kind()) + ", not a number");
    }
    out.push_back(values[i].AsNumber());
  }
  return out;
}

// Binds the two helper types first and then the functions that use them: GetAnimationCurveLastTime
// takes a curve, and GetTimelineAssetOutputs returns the output views.
void BindSceneServices(LuaState& state) {
  using H = LuaHelper;
  // Scripts can create curves themselves, so this type has a constructor.
  vorta::lua::ClassBinder<vorta::AnimationCurve>(state, "Vorta.AnimationCurve")
      .Constructor<>()
      .Method("AddKey", &vorta::AnimationCurve::AddKey)
      .Property("length", &vorta::AnimationCurve::length);
  // Bound without a constructor and with getters only: scripts receive these objects from
  // GetTimelineAssetOutputs and cannot assign their fields.
  vorta::lua::ClassBinder<TimelineOutputView>(state, "Vorta.TimelineOutput")
      .Property("streamName", [](const TimelineOutputView& o) { return o.streamName; })
      .Property("sourceObject", [](const TimelineOutputView& o) { return o.sourceObject; });

  vorta::lua::ClassBinder<LuaHelper>(state, "LuaHelper")
      // scene graph and layers
      .Static("SetLayerRecursively", &H::SetLayerRecursively)
      .Static("SetLayer", &H::SetLayer)
      .Static("SetRenderLayer", &H::SetRenderLayer)
      .Static("GetChildRecursively", &H::GetChildRecursively)
      .Static("FindChildRecursively", &H::FindChildRecursively)
      .Static("GetTransformPositionValue",
              [](Transform* t, float& x, float& y, float& z) {
                // The position is read once, so the three numbers belong to the same moment.
                const Vector3 p = H::GetTransformPositionValue(t);
                x = p.x, y = p.y, z = p.z;
              })
      .Static("GetTransformLocalPositionValue",
              [](Transform* t, float& x, float& y, float& z) {
                const Vector3 p = H::GetTransformLocalPositionValue(t);
                x = p.x, y = p.y, z = p.z;
              })
      .Static("CopyComponent", &H::CopyComponent)
      .Static("GetLayerDistances",
              [](vorta::lua::Rest rest) { return H::GetLayerDistances(NumbersOf(rest.values)); })
      // bones
      .Static(
          "SetBoneSetting",
          [](lua_State* L, vorta::lua::LuaTable table) { H::SetBoneSetting(BonesOf(L, table)); })
      .Static("GetBoneTable", &H::GetBoneTable)
      // rendering
      .Static("ShaderKeywordSwitch", &H::ShaderKeywordSwitch)
      // animation and IK
      .Static("GetAnimationCurveLastTime",
              [](std::shared_ptr<vorta::AnimationCurve> curve) {
                // The parameter shares ownership, so the curve outlives the plain pointer lent to
                // LuaHelper.
                return H::GetAnimationCurveLastTime(curve.get());
              })
      .Static("SetAnimator", &H::SetAnimator)
      .Static("GetIKPosition",
              [](vorta::StateAnimator* animator, int32_t goal, float& x, float& y, float& z) {
                const Vector3 p = H::GetIKPosition(animator, goal);
                x = p.x, y = p.y, z = p.z;
              })
      .Static("CalculateFootIKRotation",
              [](vorta::StateAnimator* animator, int32_t goal, const Vector3& originUp,
                 const Vector3& groundUp, float& x, float& y, float& z, float& w) {
                // The components leave in the order x, y, z, w, and scripts must take them in that
                // order.
                const vorta::Quaternion q =
                    H::CalculateFootIKRotation(animator, goal, originUp, groundUp);
                x = q.x, y = q.y, z = q.z, w = q.w;
              })
      // timelines
      .Static("SetPlayableDirectorLuaFunction", &H::SetPlayableDirectorLuaFunction)
      .Static("SetContolTrackSourceObject", &H::SetContolTrackSourceObject)
      .Static("SetTrackMute", &H::SetTrackMute)
      .Static("GetTimelineAssetOutputs",
              [](const vorta::TimelineAsset* asset) {
                // Each output becomes a separately owned view, so Lua can keep one entry without
                // depending on the asset's own list. The order of the outputs is kept.
                std::vector<std::shared_ptr<TimelineOutputView>> out;
                for (const vorta::TimelineOutput& o : H::GetTimelineAssetOutputs(asset)) {
                  out.push_back(std::make_shared<TimelineOutputView>(
                      o.stream_name, vorta::Ref<vorta::Object>(o.source_object)));
                }
                return out;
              })
      .Static("TimeMachineJumpToMarker", &H::TimeMachineJumpToMarker);
}

}  // namespace

// The entry has its own name, distinct from that of the general LuaHelper bindings, though both
// fill the same table.
void RegisterLuaHelperSceneBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("LuaHelper scene services", &BindSceneServices);
}
