// LuaHelper: UI layout and widget helpers, value tweens reporting to Lua, and path searches.
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/lua_helper/lua_helper.h"
#include "engine/core/math/html_color.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/pathfinding/seeker.h"
#include "engine/render/camera.h"
#include "engine/tween/ease.h"
#include "engine/types/errors.h"
#include "engine/ui/ui_layout.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_widgets.h"

using vorta::lua::HostArray;
using vorta::lua::LuaFunction;
using vorta::lua::Value;

namespace {

// Turns a pointer from a script into a reference, or throws an error that names the argument.
// Callers run it before they change anything, so nil from Lua ends in an error and not in a null
// access.
template <class T>
T& Need(T* object, const char* what, const char* argument) {
  if (object == nullptr) throw vorta::ArgumentError(std::string(what) + " is needed", argument);
  return *object;
}

// Takes the function by value and gives it back, so the check can sit inside a lambda capture or
// an argument list.
LuaFunction NeedFunction(LuaFunction callback, const char* argument) {
  if (!callback) throw vorta::ArgumentError("a Lua function is needed", argument);
  return callback;
}

bool IsFinite(float v) { return std::isfinite(v); }
bool IsFinite(vorta::Vector2 v) { return IsFinite(v.x) && IsFinite(v.y); }
bool IsFinite(vorta::Vector3 v) { return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z); }
bool IsFinite(vorta::Color c) {
  return IsFinite(c.r) && IsFinite(c.g) && IsFinite(c.b) && IsFinite(c.a);
}

// NaN or infinity from a script would spread through layout, transforms and tween values.
template <class T>
const T& NeedFinite(const T& value, const char* argument) {
  if (!IsFinite(value))
    throw vorta::ArgumentError(std::string(argument) + " must be finite", argument);
  return value;
}

// --- UI ---

template <class Group>
void PadGroup(vorta::SceneObject& object, const vorta::UiPadding& padding) {
  // An object without a group of this kind is left alone and no error is raised.
  if (Group* group = object.FindComponent<Group>()) group->SetPadding(padding);
}

// Two kinds of absence differ here: a null rectangle throws, while a rectangle whose owner has no
// layout item gives null, which the setters treat as nothing to do.
vorta::UiLayoutItem* LayoutItemOf(const vorta::UiRect* rect) {
  return Need(rect, "a UI rectangle", "rect").Owner().FindComponent<vorta::UiLayoutItem>();
}

}  // namespace

void LuaHelper::SetLayoutGroupPadding(uint32_t kind, vorta::SceneObject* object, float left,
                                      float right, float top, float bottom) {
  vorta::SceneObject& target = Need(object, "a scene object", "object");
  // The four sides are checked before the kind is looked at, so NaN throws even for a kind that
  // the switch ignores.
  const vorta::UiPadding padding(NeedFinite(left, "left"), NeedFinite(right, "right"),
                                 NeedFinite(top, "top"), NeedFinite(bottom, "bottom"));
  switch (kind) {
    case 1: PadGroup<vorta::UiVerticalLayoutGroup>(target, padding); break;
    case 2: PadGroup<vorta::UiHorizontalLayoutGroup>(target, padding); break;
    case 3: PadGroup<vorta::UiGridLayoutGroup>(target, padding); break;
    default: break;
  }
}

float LuaHelper::GetPreferredWidth(const vorta::UiRect* rect) {
  return vorta::UiLayout::PreferredWidth(Need(rect, "a UI rectangle", "rect"));
}

void LuaHelper::SetPreferredWidth(const vorta::UiRect* rect, float width) {
  NeedFinite(width, "width");
  if (vorta::UiLayoutItem* item = LayoutItemOf(rect)) {
    item->SetPreferredWidth(width);
    // Brings the canvases up to date within the call, so layout already reflects the new width
    // when the script continues. Skipped when there was no item to change.
    vorta::UiCanvas::ForceUpdateCanvases();
  }
}

void LuaHelper::SetPreferredHeight(const vorta::UiRect* rect, float height) {
  NeedFinite(height, "height");
  if (vorta::UiLayoutItem* item = LayoutItemOf(rect)) item->SetPreferredHeight(height);
}

vorta::Color LuaHelper::GetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Dividing by a float maps 0 to 255 onto 0 to 1: 255 gives 1 and 51 gives 0.2. An integer
  // divisor would turn all values below 255 into 0.
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

void LuaHelper::SetColor(vorta::UiGraphic* graphic, vorta::Color color) {
  Need(graphic, "a UI graphic", "graphic").SetColor(color);
}

void LuaHelper::SetColor(vorta::UiGraphic* graphic, std::string_view htmlColor) {
  // The graphic is checked first, so a null one throws even if the text is no colour. Text that
  // does not parse leaves the present colour in place.
  vorta::UiGraphic& target = Need(graphic, "a UI graphic", "graphic");
  if (std::optional<vorta::Color> color = vorta::ParseHtmlColor(htmlColor)) {
    target.SetColor(*color);
  }
}

void LuaHelper::AddDropDownOption(vorta::UiDropdown* dropdown, std::string text) {
  Need(dropdown, "a dropdown", "dropdown").AddOption(std::move(text));
}

void LuaHelper::AddToggleOnValueChangeEvent(vorta::UiToggle* toggle, LuaFunction callback) {
  vorta::UiToggle& target = Need(toggle, "a toggle", "toggle");
  // The callback is checked while the listener is being built, before Add runs, so an empty
  // function throws and adds no listener. The listener then holds the Lua function itself.
  target.ValueChanged().Add(
      [callback = NeedFunction(std::move(callback), "callback")](bool on) { callback(on); });
}

void LuaHelper::AddInputFieldValueChangeEvent(vorta::UiInputField* field, LuaFunction callback) {
  vorta::UiInputField& target = Need(field, "an input field", "field");
  target.ValueChanged().Add([callback = NeedFunction(std::move(callback), "callback")](
                                const std::string& text) { callback(text); });
}

void LuaHelper::SetUIPositionScaleWithCameraDistance(const vorta::Camera* camera,
                                                     vorta::Transform* target, float scaleFactor,
                                                     const vorta::Transform* anchor,
                                                     Offsets offsets) {
  // A missing camera or target ends the call quietly, before any number is checked.
  if (camera == nullptr || target == nullptr) return;
  NeedFinite(scaleFactor, "scaleFactor");
  if (anchor != nullptr) {
    for (const std::optional<float>& offset : {offsets.x, offsets.y, offsets.z}) {
      if (offset) NeedFinite(*offset, "offsets");
    }
    vorta::Vector3 position = anchor->Position();
    // With no offset given, the target goes exactly to the anchor and cachedVec3 keeps its old
    // value. With at least one, the absent axes count as 0: only y = 2 gives (0, 2, 0).
    if (offsets.x || offsets.y || offsets.z) {
      cachedVec3 = {offsets.x.value_or(0), offsets.y.value_or(0), offsets.z.value_or(0)};
      position = position + cachedVec3;
    }
    target->SetPosition(position);
  }
  // Measured after the move, so the scale fits the new position. Taking the depth earlier would
  // size the target for the place it has just left.
  const float depth = camera->WorldToLocalPoint(target->Position()).z;
  // A target behind the camera keeps its old scale, since a negative depth would mirror it. A move
  // made above still stands.
  if (depth < 0) return;
  // Scale grows in step with depth and field of view, which offsets the shrinking by perspective.
  // Depth 10, factor 0.002 and a field of view of 50 give 1; depth 20 gives 2.
  const float s = depth * scaleFactor * camera->FieldOfView();
  target->SetLocalScale({s, s, s});
}

// --- tweens ---

namespace {

// The Lua math value takes four numbers, so a vector fills the last with 0. The overloads let
// LuaSetter pick the form from the converted type.
Value ValueOf(vorta::Vector3 v) { return Value::Math(Value::Kind::Vector3, {v.x, v.y, v.z, 0}); }
Value ValueOf(vorta::Color c) { return Value::Math(Value::Kind::Color, {c.r, c.g, c.b, c.a}); }
Value ValueOf(float f) { return Value(f); }

vorta::Ease EaseOf(int32_t code) {
  std::optional<vorta::Ease> ease = vorta::EaseFromCode(code);
  if (!ease) {
    throw vorta::ArgumentError("ease must be a code from 0 to 37, got " + std::to_string(code),
                               "ease");
  }
  return *ease;
}

// The Lua setter as the tween's setter; `convert` turns the tween's value into what Lua gets.
// A reference into a disposed state does nothing.
template <class T, class Convert>
std::function<void(T)> LuaSetter(LuaFunction setter, Convert convert) {
  return [setter = std::move(setter), convert](T value) {
    if (setter) setter.Call(std::vector<Value>{ValueOf(convert(value))});
  };
}

// Ease and completion, the steps every tween of the family shares. `make` creates the tween.
template <class Make>
vorta::Tween Finish(int32_t ease, LuaFunction onComplete, HostArray extras, Make make) {
  const vorta::Ease curve = EaseOf(ease);  // checked before anything starts
  vorta::Tween tween = make();
  tween.SetEase(curve);
  // Without a completion function no handler is attached and the extras are dropped; otherwise the
  // handler keeps both until the tween is done with it.
  if (onComplete) {
    tween.OnComplete(
        [onComplete = std::move(onComplete), extras = std::move(extras)] { onComplete(extras); });
  }
  return tween;
}

template <class T, class Convert>
vorta::Tween ValueTween(LuaFunction setter, T start, T end, float duration, int32_t ease,
                        LuaFunction onComplete, HostArray extras, Convert convert) {
  NeedFinite(start, "start");
  NeedFinite(end, "end");
  // Capturing by reference is sound because Finish calls the lambda before it returns. The setter
  // is moved out, so the lambda may run once only.
  return Finish(ease, std::move(onComplete), std::move(extras), [&] {
    // The getter returns the given start and does not ask Lua, so the tween begins at that value
    // whatever the script's own field holds.
    return vorta::Tweens::To<T>([start] { return start; }, LuaSetter<T>(std::move(setter), convert),
                                end, duration);
  });
}

const auto kSame = [](auto v) { return v; };

}  // namespace

vorta::Tween LuaHelper::TweenColor(LuaFunction setter, vorta::Color start, vorta::Color end,
                                   float duration, int32_t ease, LuaFunction onComplete,
                                   HostArray extras) {
  return ValueTween(NeedFunction(std::move(setter), "setter"), start, end, duration, ease,
                    std::move(onComplete), std::move(extras), kSame);
}

vorta::Tween LuaHelper::TweenVector3(LuaFunction setter, vorta::Vector3 start, vorta::Vector3 end,
                                     float duration, int32_t ease, LuaFunction onComplete,
                                     HostArray extras) {
  return ValueTween(NeedFunction(std::move(setter), "setter"), start, end, duration, ease,
                    std::move(onComplete), std::move(extras), kSame);
}

vorta::Tween LuaHelper::TweenVector3s(LuaFunction setter, vorta::Vector3 start,
                                      std::vector<vorta::Vector3> points, float duration,
                                      int32_t ease, LuaFunction onComplete, HostArray extras) {
  LuaFunction checked = NeedFunction(std::move(setter), "setter");
  // A path needs somewhere to go, so an empty list is refused. This and the finite checks come
  // before Finish, so no tween starts with part of the points bad.
  if (points.empty()) {
    throw vorta::ArgumentError("TweenVector3s needs at least one point", "points");
  }
  NeedFinite(start, "start");
  for (const vorta::Vector3& point : points) NeedFinite(point, "points");
  return Finish(ease, std::move(onComplete), std::move(extras), [&] {
    return vorta::Tweens::Path([start] { return start; },
                               LuaSetter<vorta::Vector3>(std::move(checked), kSame),
                               std::move(points), duration);
  });
}

vorta::Tween LuaHelper::TweenSizeDelta(LuaFunction setter, vorta::Vector2 start, vorta::Vector2 end,
                                       float duration, int32_t ease, LuaFunction onComplete,
                                       HostArray extras) {
  return ValueTween(NeedFunction(std::move(setter), "setter"), start, end, duration, ease,
                    std::move(onComplete), std::move(extras),
                    [](vorta::Vector2 v) { return vorta::Vector3(v.x, v.y, 0); });
}

vorta::Tween LuaHelper::TweenFloat(LuaFunction setter, float start, float end, float duration) {
  return TweenFloat(std::move(setter), start, end, duration, kDefaultFloatEase, LuaFunction(),
                    HostArray());
}

vorta::Tween LuaHelper::TweenFloat(LuaFunction setter, float start, float end, float duration,
                                   int32_t ease, LuaFunction onComplete, HostArray extras) {
  // An empty setter is accepted here: LuaSetter then skips the report, while the tween still runs
  // and can call onComplete.
  return ValueTween(std::move(setter), start, end, duration, ease, std::move(onComplete),
                    std::move(extras), kSame);
}

bool LuaHelper::TweenIsPlaying(const vorta::Tween* tween) {
  return tween != nullptr && tween->IsPlaying();
}

// A null tween is ignored, as in TweenIsPlaying, so a script may pass nil for a tween it does not
// have.
void LuaHelper::TweenKill(vorta::Tween* tween, bool complete) {
  if (tween != nullptr) tween->Kill(complete);
}

// --- paths ---

void LuaHelper::StartPath(vorta::Seeker* seeker, vorta::Vector3 start, vorta::Vector3 end,
                          LuaFunction callback, HostArray extras) {
  vorta::Seeker& target = Need(seeker, "a path seeker", "seeker");
  // Cancels what the seeker is doing before the new search is requested; in the other order the
  // cancel would hit the new search.
  target.Cancel(true);
  target.StartPath(start, end,
                   [callback = std::move(callback),
                    extras = std::move(extras)](std::shared_ptr<vorta::Path> path) {
                     // An empty callback does not stop the search, it only drops the result.
                     // Otherwise Lua gets a handle made from the shared path, followed by the
                     // extras.
                     if (!callback) return;
                     callback(vorta::lua::InstanceHandle(path, typeid(vorta::Path)), extras);
                   });
}

vorta::lua::HostList LuaHelper::GetEmptyPath() { return vorta::lua::HostList(); }
