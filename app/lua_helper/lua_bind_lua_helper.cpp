/*
 * Binds LuaHelper's general calls to a Lua state: build flags, types, text, device, diagnostics,
 * scratch lists and platform flags. Many entries point straight at the C++ static. Lambdas stand
 * where the Lua side differs: variadic arguments, overloads, shared handles passed on as plain
 * pointers, and the heap size taken from the calling state. The binding function is local to this
 * unit and is reached through the registry entry added at the end.
 */
#include "app/lua_helper/lua_bind_lua_helper.h"

#include <memory>
#include <string>
#include <utility>

#include "app/lua_helper/lua_helper.h"
#include "engine/io/binary_reader.h"
#include "engine/lua/binder.h"
#include "engine/text/date_time.h"
#include "engine/types/errors.h"

namespace {

using vorta::Color;
using vorta::Vector3;
using vorta::lua::LuaState;
using vorta::lua::Value;

// The quoted names are what scripts call, so even an odd spelling such as RunPerformaceCheck must
// stay as it is unless the scripts change with it. The properties are getters without setters;
// each reads the C++ static at access time, so a list replaced by ResetStatics is seen on the next
// read.
void BindLuaHelper(LuaState& state) {
  using H = LuaHelper;
  // The other LuaHelper binding functions use this same type and table name, which is how their
  // functions join one global table.
  vorta::lua::ClassBinder<LuaHelper>(state, "LuaHelper")
      // build flags and platform identity
      .Static("CheckDefine", &H::CheckDefine)
      .Static("AddDefine", &H::AddDefine)
      .Static("RemoveDefine", &H::RemoveDefine)
      .Static("CheckApkMethodVerNew", &H::CheckApkMethodVerNew)
      .Static("DebugLogEnabled", &H::DebugLogEnabled)
      .Static("GetBuildVer", &H::GetBuildVer)
      .Static("GetBundleVersionCode", &H::GetBundleVersionCode)
      .Static("GetUploadAddress", &H::GetUploadAddress)
      .Static("GetFTPAddress", &H::GetFTPAddress)
      .Static("GetStreamingAssetsPath", &H::GetStreamingAssetsPath)
      // types and lists
      .Static("GetType", &H::GetType)
      .Static("CreateList", &H::CreateList)
      .Static("ToArray", [](vorta::lua::Rest rest) { return H::ToArray(rest.values); })
      // text and encoding
      .Static("GetUnicodeString", &H::GetUnicodeString)
      .Static("GetUnicodeLength", &H::GetUnicodeLength)
      .Static(
          "GetUnicodeSubstring",
          [](std::string_view text, int32_t start) { return H::GetUnicodeSubstring(text, start); },
          [](std::string_view text, int32_t start, int32_t length) {
            // The member is overloaded, so its bare address would be ambiguous; one lambda for
            // each argument count names the overload meant.
            return H::GetUnicodeSubstring(text, start, length);
          })
      .Static("StringTrim", &H::StringTrim)
      .Static("StringReplace", &H::StringReplace)
      // A Lua number takes the double form; a boxed 64-bit integer the integer form.
      .Static(
          "GetMoneyString", [](double value) { return H::GetMoneyString(value); },
          [](int64_t value) { return H::GetMoneyString(value); })
      .Static("EscapeURL", &H::EscapeURL)
      // A byte array crosses as a Lua string of the same bytes.
      .Static("ToUTF8Bytes", [](std::string text) { return Value::Bytes(std::move(text)); })
      .Static("MD5", &H::MD5)
      .Static("CopyString", &H::CopyString)
      .Static("DayOfWeek",
              [](std::shared_ptr<vorta::DateTime> date) {
                // The date is dereferenced on the next line, so an absent one is refused here and
                // the script gets an error naming the argument.
                if (!date) throw vorta::ArgumentError("a date is needed", "date");
                return H::DayOfWeek(*date);
              })
      // device and diagnostics
      .Static("PlayMovie", &H::PlayMovie)
      .Static("Vibrate", &H::Vibrate)
      .Static("TouchScreenKeyboardIsSupported", &H::TouchScreenKeyboardIsSupported)
      .Static("TouchScreenKeyboardHeightRatio", &H::TouchScreenKeyboardHeightRatio)
      // The managed heap is the Lua heap of the calling state; no collection is forced.
      .Static("LuaCallMemoryGCCheck",
              [](lua_State* L) {
                // Taking the raw lua_State lets the function find which LuaState called it, so the
                // figure belongs to that state's heap. Without an owner the count is 0 bytes,
                // reported as 0.
                LuaState* owner = LuaState::From(L);
                return H::MemoryGCCheck(owner ? static_cast<int64_t>(owner->MemoryInUse())
                                              : int64_t{0});
              })
      .Static("Query_UsedHeapSizeStr", &H::Query_UsedHeapSizeStr)
      .Static("CheckEndOfFile",
              [](std::shared_ptr<vorta::BinaryReader> reader) {
                // A null reader is passed on as it is; CheckEndOfFile answers false for it. The
                // shared pointer held by this call keeps the reader alive meanwhile.
                return H::CheckEndOfFile(reader.get());
              })
      .Static("RunPerformaceCheck", &H::RunPerformaceCheck)
      .Static("DebugBreak", &H::DebugBreak)
      .Static(
          "DebugDrawLine",
          [](const Vector3& start, const Vector3& end) { H::DebugDrawLine(start, end); },
          [](const Vector3& start, const Vector3& end, const Color& color) {
            // The forms with fewer arguments leave the colour and the duration to be supplied on
            // the C++ side.
            H::DebugDrawLine(start, end, color);
          },
          [](const Vector3& start, const Vector3& end, const Color& color, float duration) {
            H::DebugDrawLine(start, end, color, duration);
          })
      // scratch lists: the list objects themselves
      .StaticProperty("DummyStringList", [] { return H::DummyStringList; })
      .StaticProperty("DummyIntList", [] { return H::DummyIntList; })
      .StaticProperty("DummyFloatList", [] { return H::DummyFloatList; })
      // platform flags
      .StaticProperty("isApplePlatform", [] { return H::isApplePlatform; })
      .StaticProperty("isAndroidPlatform", [] { return H::isAndroidPlatform; })
      .StaticProperty("isStandalone", [] { return H::isStandalone; })
      .StaticProperty("isEditor", [] { return H::isEditor; });
}

}  // namespace

// Stores the address of the binding function under a name and binds nothing itself. Add the entry
// before a state is bound with this registry, as a state receives its functions at that point.
void RegisterLuaHelperBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("LuaHelper", &BindLuaHelper);
}
