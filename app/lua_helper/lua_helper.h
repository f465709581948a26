#pragma once
// LuaHelper: host services for the Lua scripts (flags and platform identity, type and list
// factories, text and encoding, device and diagnostics). Static only; main thread, inside a
// call from Lua. Errors are thrown and become Lua errors at the call site
// (lua_bind_lua_helper.cpp binds the functions under the global table LuaHelper).
//
// Texts are UTF-8; where a function counts characters it counts UTF-16 code units.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/math/color.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector.h"
#include "engine/lua/convert.h"
#include "engine/lua/value.h"
#include "engine/tween/tween.h"

namespace vorta {
class AnimationCurve;
class AnimatorController;
class BinaryReader;
class Camera;
class Component;
class DateTime;
class Enumerator;
class Renderer;
class SceneObject;
class Seeker;
class StateAnimator;
class TimelineAsset;
class TimelineDirector;
class TimelineOutput;
class Transform;
class UiDropdown;
class UiGraphic;
class UiInputField;
class UiRect;
class UiToggle;
}  // namespace vorta

class LuaHelper {
 public:
  static constexpr int32_t ApkMethodForLuaVer = 20180802;
  // Marks of the text-mesh renderer package and of the tweening library in the flag set.
  static constexpr std::string_view kTextMeshDefine = "VORTA_TEXT_MESH";
  static constexpr std::string_view kTweenDefine = "VORTA_TWEEN";

  // Platform identity of this build.
  static constexpr bool isApplePlatform = false;
  static constexpr bool isAndroidPlatform = true;
  static constexpr bool isStandalone = false;
  static constexpr bool isEditor = false;

  // Scratch lists handed to Lua as they are (capacity 32); the host never reads them.
  static vorta::lua::HostList DummyStringList;
  static vorta::lua::HostList DummyIntList;
  static vorta::lua::HostList DummyFloatList;
  static vorta::Vector3 cachedVec3;
  static bool initNotification;
  static std::string ChannelId;  // the product display name
  static int32_t iOSNotificationSN;

  // --- build flags and platform identity ---
  // The flag set is made on the first query, with the default flags in order.
  static bool CheckDefine(std::string_view name);
  static void AddDefine(std::string_view name);
  static void RemoveDefine(std::string_view name);
  static const std::vector<std::string>& Defines();
  static bool CheckApkMethodVerNew(int32_t date);  // date (yyyymmdd) <= ApkMethodForLuaVer
  static void DebugLogEnabled(bool on);
  static int32_t GetBuildVer();
  static int32_t GetBundleVersionCode();
  static std::string GetUploadAddress();
  static std::string GetFTPAddress();
  // The shipped data folder joined with name; a rooted name stands alone.
  static std::string GetStreamingAssetsPath(std::string_view name);

  // --- types and lists ---
  // The type of that full name among the program's own types; nil when none.
  static vorta::lua::Value GetType(std::string_view fullName);
  // A new empty host list of elements of `type` (a type value).
  static vorta::lua::HostList CreateList(const vorta::lua::Value& type);
  // One vector per argument; every argument must be a Vector3.
  static std::vector<vorta::Vector3> ToArray(const vorta::lua::HostArray& args);

  // --- text and encoding ---
  static std::string GetUnicodeString(std::string_view utf16leBytes);
  static int32_t GetUnicodeLength(std::string_view text);
  // Units [start, end) or [start, start + length); outside the text is an ArgumentError.
  static std::string GetUnicodeSubstring(std::string_view text, int32_t start);
  static std::string GetUnicodeSubstring(std::string_view text, int32_t start, int32_t length);
  static std::string StringTrim(std::string_view text);
  static std::string StringReplace(std::string_view text, std::string_view oldText,
                                   std::string_view newText);
  static std::string GetMoneyString(double value);
  static std::string GetMoneyString(int64_t value);
  static std::string EscapeURL(std::string_view text);
  static std::string MD5(std::string_view text);
  static void CopyString(std::string text);
  // 0 Sunday .. 6 Saturday.
  static int32_t DayOfWeek(const vorta::DateTime& date);

  // --- device and diagnostics ---
  static void PlayMovie(std::string fileName);
  static void Vibrate();
  static bool TouchScreenKeyboardIsSupported();
  // Share of the screen height under the keyboard and its input bar; 0 while hidden. A failure
  // of the platform side is a BridgeError.
  static float TouchScreenKeyboardHeightRatio();
  // Whole MiB of `heapBytes`, capped at INT32_MAX.
  static int32_t MemoryGCCheck(int64_t heapBytes);
  // The profiler's used heap in millions of bytes, "0.000".
  static std::string Query_UsedHeapSizeStr();
  static bool CheckEndOfFile(const vorta::BinaryReader* reader);
  // Hands the callback to the installed device benchmark; without one, logs an error.
  static void RunPerformaceCheck(vorta::lua::LuaFunction callback);
  static void DebugBreak();
  static void DebugDrawLine(const vorta::Vector3& start, const vorta::Vector3& end,
                            const vorta::Color& color = vorta::Color::White(), float duration = 0);

  // --- local notifications, store and partner calls ---
  // Longest notification delay (ten years), so that now + seconds stays within the calendar.
  static constexpr int64_t kMaxNotificationSeconds = 315'360'000;
  // Callbacks for received notifications: never filled, none is ever called.
  static std::vector<vorta::lua::LuaFunction> onNotificationReceivedCallback;

  // Starts the notification service and registers the one channel, ChannelId.
  static void InitNotification();
  // Schedules a notification on ChannelId for local now + seconds and returns its id; seconds
  // outside 0 .. kMaxNotificationSeconds are an ArgumentError. The subtitle is not used.
  static int32_t AddNotifications(int64_t seconds, std::string title, std::string subtitle,
                                  std::string content, std::string iconId, std::string smallIconId);
  // Whole seconds of a Lua number (toward zero); NaN or outside 0 .. kMaxNotificationSeconds
  // an ArgumentError.
  static int64_t NotificationSeconds(double seconds);
  // Cancels that notification, scheduled or shown.
  static void RemoveNotifications(int32_t id);
  static void ClearAllNotifications();
  // Accepted and ignored.
  static void AddNotificationReceivedCallback(const vorta::lua::LuaFunction& callback);
  static void RemoveNotificationReceivedCallback(const vorta::lua::LuaFunction& callback);
  // Host only: a frame task that ends in its first step.
  static vorta::Enumerator InitAuthorizationRequest();

  // Store calls, forwarded to the installed StoreFront (app/store_front.h).
  static void InitIAP(vorta::lua::LuaFunction success, vorta::lua::LuaFunction fail,
                      std::vector<std::string> productNames, std::string publicKey,
                      vorta::lua::LuaFunction querySuccess);
  // The front gets [index] (which it refuses) or [index, account id].
  static void BuyPoint(int32_t index);
  static void BuyPoint(int32_t index, std::string accountId);
  static void ConsumeProduct(std::string productId);

  // Partner calls, forwarded to the installed PartnerFront (app/partner_front.h).
  static void InitMalaysiaSDK(bool showCloseButton, bool popUpMode);
  static void RegisterMalaysiaAccount(vorta::lua::LuaFunction callback);
  // The password goes to the front as it is; it is neither logged nor kept here.
  static void LoginMalaysiaSDK(std::string account, std::string password,
                               vorta::lua::LuaFunction callback);
  // CallApiMalaysiaSDK(REQ_CODE_LOGOUT, callback).
  static void LogoutMalaysiaSDK(vorta::lua::LuaFunction callback);
  static void CallApiMalaysiaSDK(int32_t code, vorta::lua::LuaFunction callback);
  // --- scene graph, bones, rendering, animation and timelines (lua_helper_scene.cpp) ---
  // "Under a transform" means the transform itself first, then its descendants depth first,
  // children in sibling order, inactive ones included. Missing transforms and animators give
  // the zero results named below; other missing arguments, layers outside 0..31 and tracks of
  // the wrong kind are ArgumentErrors raised before anything changes.
  static constexpr int kLayerCount = 32;
  // Scratch lists of SetLayer and SetRenderLayer, overwritten by each call.
  static std::vector<vorta::Transform*> childTransformList;
  static std::vector<vorta::Renderer*> childRendererList;
  // Bone name → index; none until the first SetBoneSetting.
  static std::optional<std::unordered_map<std::string, int32_t>> boneNameIndexMap;
  // Scratch list of GetBoneTable, made on first use.
  static std::optional<std::vector<vorta::Transform*>> boneTransformList;

  static void SetLayerRecursively(vorta::Transform* transform, int32_t layer);
  static void SetLayer(vorta::Transform* transform, int32_t layer);
  static void SetRenderLayer(vorta::Transform* transform, int32_t layer);
  static std::vector<vorta::Transform*> GetChildRecursively(vorta::Transform* transform);
  static vorta::Transform* FindChildRecursively(vorta::Transform* transform, std::string_view name);
  static vorta::Vector3 GetTransformPositionValue(const vorta::Transform* transform);
  static vorta::Vector3 GetTransformLocalPositionValue(const vorta::Transform* transform);
  // Copies the instance and static fields of `component` into the first component of exactly
  // its type on `destination`; without one, raises before writing anything.
  static void CopyComponent(const vorta::Component* component, vorta::SceneObject* destination);
  // 32 distances by layer from (layer, distance) pairs; a trailing single value is ignored.
  static std::vector<float> GetLayerDistances(const std::vector<double>& values);

  // Replaces the bone map's content (creating it the first time).
  static void SetBoneSetting(std::unordered_map<std::string, int32_t> bones);
  // table[index] = every transform under `root` whose name is a bone; the last one in
  // hierarchy order wins. Nothing for no table, a stale one, or before the first SetBoneSetting.
  static void GetBoneTable(vorta::Transform* root, const vorta::lua::LuaTable& table);

  // Adds (on) or removes the keyword on the own material instances of every renderer under
  // the object; materials shared with other renderers are left alone.
  static void ShaderKeywordSwitch(vorta::SceneObject* object, std::string_view keyword, bool on);

  static float GetAnimationCurveLastTime(const vorta::AnimationCurve* curve);
  static void SetAnimator(vorta::StateAnimator* animator, vorta::AnimatorController* controller);
  static vorta::Vector3 GetIKPosition(const vorta::StateAnimator* animator, int32_t goal);
  // The turn of originUp onto groundUp after the goal's IK rotation; identity without animator.
  static vorta::Quaternion CalculateFootIKRotation(const vorta::StateAnimator* animator,
                                                   int32_t goal, vorta::Vector3 originUp,
                                                   vorta::Vector3 groundUp);

  static void SetPlayableDirectorLuaFunction(vorta::TimelineDirector* director,
                                             std::string_view trackName, std::string_view clipName,
                                             const vorta::lua::LuaFunction& function);
  static void SetContolTrackSourceObject(vorta::TimelineDirector* director,
                                         std::string_view trackName, std::string_view clipName,
                                         vorta::SceneObject* sourceObject);
  static void SetTrackMute(vorta::TimelineDirector* director, std::string_view trackName,
                           bool mute);
  static std::vector<vorta::TimelineOutput> GetTimelineAssetOutputs(
      const vorta::TimelineAsset* asset);
  static void TimeMachineJumpToMarker(vorta::TimelineDirector* director,
                                      vorta::TimelineDirector* markerDirector,
                                      std::string_view label);

  // --- UI, tweens and paths ---
  // Missing widgets, graphics and seekers are ArgumentErrors; so are NaN or infinite paddings,
  // preferred sizes, scale factors and offsets (checked before anything changes).

  // Kind 1 vertical, 2 horizontal, 3 grid layout group of the object; any other kind, or an
  // object without that group, changes nothing.
  static void SetLayoutGroupPadding(uint32_t kind, vorta::SceneObject* object, float left,
                                    float right, float top, float bottom);
  static float GetPreferredWidth(const vorta::UiRect* rect);
  // With a layout item on the rectangle: sets its preferred width and updates every canvas's
  // layout now. Without one: nothing.
  static void SetPreferredWidth(const vorta::UiRect* rect, float width);
  // With a layout item: sets its preferred height (layout follows at the next canvas update).
  static void SetPreferredHeight(const vorta::UiRect* rect, float height);
  static vorta::Color GetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  static void SetColor(vorta::UiGraphic* graphic, vorta::Color color);
  // HTML colour text (vorta::ParseHtmlColor); text that does not parse leaves the colour.
  static void SetColor(vorta::UiGraphic* graphic, std::string_view htmlColor);
  static void AddDropDownOption(vorta::UiDropdown* dropdown, std::string text);
  // Each change calls the function with the new state / the whole new text. Listeners stay.
  static void AddToggleOnValueChangeEvent(vorta::UiToggle* toggle,
                                          vorta::lua::LuaFunction callback);
  static void AddInputFieldValueChangeEvent(vorta::UiInputField* field,
                                            vorta::lua::LuaFunction callback);
  // Screen-space offsets: each one absent is nullopt.
  struct Offsets {
    std::optional<float> x, y, z;
  };
  // Moves the target to the anchor (plus the offsets, kept in cachedVec3 when any is given)
  // and scales it by depth in the camera x scaleFactor x the camera's vertical field of view;
  // a target behind the camera is moved but not scaled. Nothing without camera or target.
  static void SetUIPositionScaleWithCameraDistance(const vorta::Camera* camera,
                                                   vorta::Transform* target, float scaleFactor,
                                                   const vorta::Transform* anchor, Offsets offsets);

  // Tweens report each value to the Lua setter and, when they complete, call the completion
  // callback with one argument, the extra-argument array. The start value is captured. A
  // tween releases its references when it completes or is killed; a reference into a disposed
  // Lua state does nothing. Bad durations, ease codes outside 0..37, non-finite start, end or
  // point values and missing setters are ArgumentErrors and start nothing.
  static constexpr int32_t kDefaultFloatEase = 6;  // OutQuad
  static vorta::Tween TweenColor(vorta::lua::LuaFunction setter, vorta::Color start,
                                 vorta::Color end, float duration, int32_t ease,
                                 vorta::lua::LuaFunction onComplete, vorta::lua::HostArray extras);
  static vorta::Tween TweenVector3(vorta::lua::LuaFunction setter, vorta::Vector3 start,
                                   vorta::Vector3 end, float duration, int32_t ease,
                                   vorta::lua::LuaFunction onComplete,
                                   vorta::lua::HostArray extras);
  // Through the points in order, each leg lasting duration / N; no points is an ArgumentError.
  static vorta::Tween TweenVector3s(vorta::lua::LuaFunction setter, vorta::Vector3 start,
                                    std::vector<vorta::Vector3> points, float duration,
                                    int32_t ease, vorta::lua::LuaFunction onComplete,
                                    vorta::lua::HostArray extras);
  // The setter gets (x, y, 0).
  static vorta::Tween TweenSizeDelta(vorta::lua::LuaFunction setter, vorta::Vector2 start,
                                     vorta::Vector2 end, float duration, int32_t ease,
                                     vorta::lua::LuaFunction onComplete,
                                     vorta::lua::HostArray extras);
  // The setter may be nil (values are then dropped).
  static vorta::Tween TweenFloat(vorta::lua::LuaFunction setter, float start, float end,
                                 float duration);
  static vorta::Tween TweenFloat(vorta::lua::LuaFunction setter, float start, float end,
                                 float duration, int32_t ease, vorta::lua::LuaFunction onComplete,
                                 vorta::lua::HostArray extras);
  static bool TweenIsPlaying(const vorta::Tween* tween);
  static void TweenKill(vorta::Tween* tween, bool complete);

  // Cancels the seeker's running search, then searches from start to end; the callback gets
  // (path, extra-argument array) in a later frame. A cancelled search releases its callback.
  static void StartPath(vorta::Seeker* seeker, vorta::Vector3 start, vorta::Vector3 end,
                        vorta::lua::LuaFunction callback, vorta::lua::HostArray extras);
  // A new empty list (for 3-component vectors).
  static vorta::lua::HostList GetEmptyPath();

  // Back to the state after static initialisation (tests).
  static void ResetStatics();

 private:
  static void ResetSceneStatics();
};
