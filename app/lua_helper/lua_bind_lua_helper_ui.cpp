/*
 * Binds LuaHelper's UI, tween and path calls, along with the tween handle and path result that
 * scripts keep. A tween made in C++ is wrapped by Handle into a shared object, which the script
 * later passes back to TweenIsPlaying or TweenKill. TweenForms builds the two Lua forms shared by
 * the tween functions, and OffsetsOf turns the optional trailing numbers of the camera placement
 * call into x, y and z. Extra arguments after a callback are gathered and passed along with it.
 */
#include "app/lua_helper/lua_bind_lua_helper_ui.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/lua_helper/lua_helper.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/lua/binder.h"
#include "engine/pathfinding/seeker.h"
#include "engine/render/camera.h"
#include "engine/types/errors.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_widgets.h"

namespace {

using vorta::Color;
using vorta::Vector2;
using vorta::Vector3;
using vorta::lua::LuaFunction;
using vorta::lua::LuaState;
using vorta::lua::Rest;
using vorta::lua::Value;
using TweenPtr = std::shared_ptr<vorta::Tween>;

// Moves the tween into shared storage, so the handle in Lua and the calls that take it refer to
// one object.
TweenPtr Handle(vorta::Tween tween) { return std::make_shared<vorta::Tween>(std::move(tween)); }

// Offsets after the anchor: each a number or nil (absent).
LuaHelper::Offsets OffsetsOf(const vorta::lua::HostArray& values) {
  // Checked before the loop, whose index would otherwise run past the three slots and the letters
  // of "xyz".
  if (values.size() > 3) {
    throw vorta::ArgumentError("at most three offsets (x, y, z) follow the anchor", "offsets");
  }
  // The slots start absent, so an offset left out at the end is the same as nil. The values (nil,
  // 5) give no x, y = 5 and no z.
  std::optional<float> read[3];
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].IsNil()) continue;
    if (!values[i].IsNumeric()) {
      // Indexing the literal picks the axis letter for the message: the second value, i = 1, is
      // reported as offset y.
      throw vorta::ArgumentError(std::string("offset ") + "xyz"[i] + " must be a number, not " +
                                     Value::KindName(values[i].kind()),
                                 "offsets");
    }
    read[i] = static_cast<float>(values[i].AsNumber());
  }
  return {read[0], read[1], read[2]};
}

// The tween functions with ease and without a completion callback, and with a callback and
// extra arguments.
template <class S, class E>
auto TweenForms(vorta::Tween (*make)(LuaFunction, S, E, float, int32_t, LuaFunction,
                                     vorta::lua::HostArray)) {
  // The lambdas copy the function pointer, so they remain usable after TweenForms returns. S is
  // the type of the start value and E that of the end, which may be a whole list of points and is
  // therefore moved.
  return std::make_pair(
      [make](LuaFunction setter, S start, E end, float duration, int32_t ease) {
        // The short form passes an empty callback and no extra arguments to the same C++ function.
        return Handle(
            make(std::move(setter), start, std::move(end), duration, ease, LuaFunction(), {}));
      },
      [make](LuaFunction setter, S start, E end, float duration, int32_t ease,
             LuaFunction onComplete, Rest extras) {
        // Everything after the callback lands in extras, which may be empty, and is moved on with
        // it.
        return Handle(make(std::move(setter), start, std::move(end), duration, ease,
                           std::move(onComplete), std::move(extras.values)));
      });
}

void BindLuaHelperUi(LuaState& state) {
  using H = LuaHelper;
  // Bound without members: a script can hold a tween and pass it back, but cannot read or change
  // anything in it.
  vorta::lua::ClassBinder<vorta::Tween>(state, "Vorta.Tween");
  // The fields are read-only, so a script can inspect a path but not assign its results.
  vorta::lua::ClassBinder<vorta::Path>(state, "Vorta.Path")
      .Field("vectorPath", &vorta::Path::vectorPath, vorta::lua::Access::ReadOnly)
      .Field("error", &vorta::Path::error, vorta::lua::Access::ReadOnly)
      .Field("errorLog", &vorta::Path::errorLog, vorta::lua::Access::ReadOnly);

  // S and E are written out so that the expected function type is exact and the address of an
  // overloaded tween function can be resolved.
  auto color = TweenForms<Color, Color>(&H::TweenColor);
  auto vector3 = TweenForms<Vector3, Vector3>(&H::TweenVector3);
  // Here the types differ: one starting point and a list of points to pass through or reach.
  auto vector3s = TweenForms<Vector3, std::vector<Vector3>>(&H::TweenVector3s);
  auto sizeDelta = TweenForms<Vector2, Vector2>(&H::TweenSizeDelta);
  auto floats = TweenForms<float, float>(&H::TweenFloat);

  vorta::lua::ClassBinder<LuaHelper>(state, "LuaHelper")
      // UI layout and widgets
      .Static("SetLayoutGroupPadding", &H::SetLayoutGroupPadding)
      .Static("GetPreferredWidth", &H::GetPreferredWidth)
      .Static("SetPreferredWidth", &H::SetPreferredWidth)
      .Static("SetPreferredHeight", &H::SetPreferredHeight)
      .Static("GetColor", &H::GetColor)
      .Static(
          "SetColor", [](vorta::UiGraphic* graphic, Color color) { H::SetColor(graphic, color); },
          [](vorta::UiGraphic* graphic, std::string_view text) { H::SetColor(graphic, text); })
      .Static("AddDropDownOption", &H::AddDropDownOption)
      .Static("AddToggleOnValueChangeEvent", &H::AddToggleOnValueChangeEvent)
      .Static("AddInputFieldValueChangeEvent", &H::AddInputFieldValueChangeEvent)
      .Static(
          "SetUIPositionScaleWithCameraDistance",
          [](vorta::Camera* camera, vorta::Transform* target, float scaleFactor) {
            // The short form stands for no anchor and no offsets.
            H::SetUIPositionScaleWithCameraDistance(camera, target, scaleFactor, nullptr, {});
          },
          [](vorta::Camera* camera, vorta::Transform* target, float scaleFactor,
             vorta::Transform* anchor, Rest offsets) {
            // OffsetsOf runs before the call, so a bad offset raises an error before the target is
            // moved.
            H::SetUIPositionScaleWithCameraDistance(camera, target, scaleFactor, anchor,
                                                    OffsetsOf(offsets.values));
          })
      // tweens
      .Static("TweenColor", color.first, color.second)
      .Static("TweenVector3", vector3.first, vector3.second)
      .Static("TweenVector3s", vector3s.first, vector3s.second)
      .Static("TweenSizeDelta", sizeDelta.first, sizeDelta.second)
      .Static(
          "TweenFloat",
          [](LuaFunction setter, float start, float end, float duration) {
            // TweenFloat alone has a form without ease, so it is written by hand and placed beside
            // the two from TweenForms.
            return Handle(H::TweenFloat(std::move(setter), start, end, duration));
          },
          floats.first, floats.second)
      .Static("TweenIsPlaying", [](TweenPtr tween) { return H::TweenIsPlaying(tween.get()); })
      .Static(
          "TweenKill", [](TweenPtr tween) { H::TweenKill(tween.get(), false); },
          [](TweenPtr tween, bool complete) { H::TweenKill(tween.get(), complete); })
      // paths
      .Static(
          "StartPath",
          [](vorta::Seeker* seeker, Vector3 start, Vector3 end, LuaFunction callback, Rest extras) {
            // Both the callback and its extra arguments are moved into the call, as the parameters
            // are not used again here.
            H::StartPath(seeker, start, end, std::move(callback), std::move(extras.values));
          })
      .Static("GetEmptyPath", &H::GetEmptyPath);
}

}  // namespace

// Keeps only the function's address under its own entry name; the types and functions appear in
// Lua when a state is bound.
void RegisterLuaHelperUiBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("LuaHelper UI", &BindLuaHelperUi);
}
