/*
 * Implements LuaHelper's general services as static functions, many of them thin calls into the
 * engine or the app's utilities. The define functions share one lazily built list, reached through
 * EnsureDefines. Text functions work on UTF-8 input but count positions in UTF-16 units, and
 * refuse bad ranges with an ArgumentError. ResetStatics returns the shared state to its starting
 * values and then resets the scene part as well.
 */
#include "app/lua_helper/lua_helper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/benchmark_front.h"
#include "app/config/project_setting.h"
#include "app/debug_log/d.h"
#include "app/entry/build_ver_helper.h"
#include "app/utils/common_utils.h"
#include "engine/core/platform.h"
#include "engine/core/screen.h"
#include "engine/device/android_bridge.h"
#include "engine/device/device_info.h"
#include "engine/device/device_services.h"
#include "engine/io/binary_reader.h"
#include "engine/log/engine_log.h"
#include "engine/render/debug_draw.h"
#include "engine/text/date_time.h"
#include "engine/text/format.h"
#include "engine/text/utf.h"
#include "engine/types/errors.h"
#include "engine/types/lua_bind_types.h"
#include "engine/types/type_registry.h"

namespace {

using vorta::lua::HostList;

// Sets aside room for 32 entries, so short uses do not regrow the list. It is called once for each
// scratch list, and the reserve changes capacity only: the list starts empty.
HostList ScratchList() {
  HostList list;
  list.items->reserve(32);
  return list;
}

// The flag set; absent until the first query.
std::optional<std::vector<std::string>>& DefineSet() {
  // A function-local static is built on first use, so it is ready even if another static's
  // initialiser asks for it. The optional tells a list not built yet from one emptied by
  // RemoveDefine.
  static std::optional<std::vector<std::string>> defines;
  return defines;
}

// Fills the list on the first call and again on the first call after ResetStatics. The reference
// is to the live list: adding a define may move its elements, and ResetStatics destroys it, so do
// not keep it across those calls.
std::vector<std::string>& EnsureDefines() {
  auto& defines = DefineSet();
  if (!defines) {
    defines = std::vector<std::string>{"TW",
                                       "Release",
                                       std::string(LuaHelper::kTextMeshDefine),
                                       std::string(LuaHelper::kTweenDefine),
                                       "VORTA_POST_PROCESSING_STACK_V2",
                                       "CROSS_PLATFORM_INPUT",
                                       "FBSDK"};
  }
  return *defines;
}

// The engine's own modules are those named "vorta." (TypeRegistry::kCoreModule, "vorta.core",
// holds the built-in and engine types); every other module is the program's own code.
bool IsProgramModule(std::string_view module) { return !module.starts_with("vorta."); }

// Char.IsWhiteSpace: the Unicode white space characters and the C0 controls 9..13.
bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The printable ASCII marks that EscapeURL writes as hex. Letters, digits and the marks ( ) * - .
// _ ~ are not listed and pass unchanged; the space has its own branch there.
bool IsEscapedMark(unsigned char b) {
  switch (b) {
    case '@':
    case '&':
    case ';':
    case ':':
    case '<':
    case '>':
    case '=':
    case '?':
    case '"':
    case '\'':
    case '/':
    case '\\':
    case '!':
    case '#':
    case '%':
    case '+':
    case '$':
    case ',':
    case '{':
    case '}':
    case '|':
    case '^':
    case '[':
    case ']':
    case '`': return true;
    default: return false;
  }
}

// Builds the message for both GetUnicodeSubstring forms; length is ignored unless withLength is
// set. The text is measured in UTF-16 units, the same measure as start, so "abc" with start 5
// reports 3 units.
std::string SubstringError(std::string_view text, int64_t start, int64_t length, bool withLength) {
  std::string range = "start " + std::to_string(start);
  if (withLength) range += " and length " + std::to_string(length);
  return "GetUnicodeSubstring: " + range + " lie outside the text of " +
         std::to_string(vorta::text::Utf16Length(text)) + " units";
}

}  // namespace

HostList LuaHelper::DummyStringList = ScratchList();
HostList LuaHelper::DummyIntList = ScratchList();
HostList LuaHelper::DummyFloatList = ScratchList();
vorta::Vector3 LuaHelper::cachedVec3{0, 0, 0};
bool LuaHelper::initNotification = false;
std::string LuaHelper::ChannelId(ProjectSetting::ProductName());
int32_t LuaHelper::iOSNotificationSN = 0;

// --- build flags and platform identity ---

bool LuaHelper::CheckDefine(std::string_view name) {
  // Names are compared whole and with case, so "release" does not match "Release".
  const auto& defines = EnsureDefines();
  return std::find(defines.begin(), defines.end(), name) != defines.end();
}

// Checking first keeps a name from being added twice, so a single RemoveDefine is enough to take
// it out again.
void LuaHelper::AddDefine(std::string_view name) {
  if (!CheckDefine(name)) EnsureDefines().emplace_back(name);
}

void LuaHelper::RemoveDefine(std::string_view name) {
  // An unknown name must leave here: erasing at the end position, which find would then return, is
  // undefined.
  if (!CheckDefine(name)) return;
  auto& defines = EnsureDefines();
  defines.erase(std::find(defines.begin(), defines.end(), name));
}

const std::vector<std::string>& LuaHelper::Defines() { return EnsureDefines(); }

// A date equal to ApkMethodForLuaVer still passes; a later one does not.
bool LuaHelper::CheckApkMethodVerNew(int32_t date) { return date <= ApkMethodForLuaVer; }

void LuaHelper::DebugLogEnabled(bool on) { vorta::EngineLog::SetEnabled(on); }

int32_t LuaHelper::GetBuildVer() { return BuildVerHelper().BuildCount; }

int32_t LuaHelper::GetBundleVersionCode() { return ProjectSetting::BundleVersionCode; }

std::string LuaHelper::GetUploadAddress() { return {}; }
std::string LuaHelper::GetFTPAddress() { return {}; }

// Joins the name to the shipped data folder. An empty name gives the folder itself, and a name
// starting with "/" is taken as complete and returned alone. Otherwise one separator is added if
// the folder lacks it: "data" and "a.txt" give "data/a.txt".
std::string LuaHelper::GetStreamingAssetsPath(std::string_view name) {
  std::string folder = vorta::Platform::ShippedDataFolder();
  if (name.empty()) return folder;
  if (folder.empty() || name.front() == '/') return std::string(name);
  if (folder.back() != '/') folder += '/';
  return folder.append(name);
}

// --- types and lists ---

vorta::lua::Value LuaHelper::GetType(std::string_view fullName) {
  const vorta::Type* type = vorta::TypeRegistry::Global().FindByName(fullName);
  // An unknown name and an engine type give the same empty value, so a script cannot tell the two
  // apart.
  if (type == nullptr || !IsProgramModule(type->Module())) return {};
  return vorta::ToLuaValue(type);
}

HostList LuaHelper::CreateList(const vorta::lua::Value& type) {
  // Accepts what TypeFromLuaValue can read as a type; anything else is an error naming the kind
  // received.
  const vorta::Type* element = vorta::TypeFromLuaValue(type);
  if (element == nullptr) {
    throw vorta::ArgumentError(std::string("a type is needed, got ") +
                               vorta::lua::Value::KindName(type.kind()));
  }
  vorta::TypeRegistry& registry = element->Registry();
  // The list type is made only to learn whether the registry allows such an element. The list
  // returned does not carry the element type, so later additions are not checked against it here.
  if (registry.MakeGenericType(*registry.BuiltInType(vorta::BuiltIn::ListDefinition), {element}) ==
      nullptr) {
    throw vorta::ArgumentError("no list of " + element->QualifiedName());
  }
  return HostList();
}

// Accepts Vector3 values alone and converts nothing else. The first other value raises an error
// with its position counted from 1, and no partial array is returned.
std::vector<vorta::Vector3> LuaHelper::ToArray(const vorta::lua::HostArray& args) {
  std::vector<vorta::Vector3> out;
  out.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const vorta::lua::Value& v = args[i];
    if (v.kind() != vorta::lua::Value::Kind::Vector3) {
      throw vorta::ArgumentError("argument #" + std::to_string(i + 1) + " is " +
                                 vorta::lua::Value::KindName(v.kind()) + ", not a Vector3");
    }
    const auto& f = v.AsFloats();
    out.emplace_back(f[0], f[1], f[2]);
  }
  return out;
}

// --- text and encoding ---

std::string LuaHelper::GetUnicodeString(std::string_view utf16leBytes) {
  return vorta::text::DecodeText(utf16leBytes, vorta::text::TextEncoding::Utf16LE);
}

// Counts UTF-16 units, not bytes or characters: a character above U+FFFF takes four bytes in UTF-8
// and counts as 2.
int32_t LuaHelper::GetUnicodeLength(std::string_view text) {
  return static_cast<int32_t>(vorta::text::Utf16Length(text));
}

std::string LuaHelper::GetUnicodeSubstring(std::string_view text, int32_t start) {
  std::optional<std::string> part;
  // The sign is tested before the cast, since -1 as an unsigned size would become a huge offset. A
  // negative start and a range refused by Utf16Substring both leave part empty and share the error
  // below.
  if (start >= 0) part = vorta::text::Utf16Substring(text, static_cast<std::size_t>(start));
  if (!part) throw vorta::ArgumentError(SubstringError(text, start, 0, false), "start");
  return *std::move(part);
}

std::string LuaHelper::GetUnicodeSubstring(std::string_view text, int32_t start, int32_t length) {
  std::optional<std::string> part;
  // Both numbers are tested before their casts, as in the shorter form; the error always names
  // "length" but its text shows both values.
  if (start >= 0 && length >= 0) {
    part = vorta::text::Utf16Substring(text, static_cast<std::size_t>(start),
                                       static_cast<std::size_t>(length));
  }
  if (!part) throw vorta::ArgumentError(SubstringError(text, start, length, true), "length");
  return *std::move(part);
}

std::string LuaHelper::StringTrim(std::string_view text) {
  // Invalid bytes are replaced first, so the decoder below meets only well-formed text. This
  // string owns the bytes that s views and must outlive it.
  std::string valid = vorta::text::SanitizeUtf8(text);
  std::string_view s = valid;
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    // DecodeUtf8 moves next past the character it reads; begin follows only when that character is
    // white space.
    if (!IsWhiteSpace(vorta::text::DecodeUtf8(s, next))) break;
    begin = next;
  }
  // The tail is found by reading forward, moving end past each character that is not white space.
  // For " a b ", begin is 1, end becomes 2 after a and 4 after b, and the result is "a b". Text of
  // white space alone leaves end at begin and gives an empty string.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < s.size();) {
    if (!IsWhiteSpace(vorta::text::DecodeUtf8(s, pos))) end = pos;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string LuaHelper::StringReplace(std::string_view text, std::string_view oldText,
                                     std::string_view newText) {
  // An empty search text would be found at every position without moving forward, and the loop
  // below would not end.
  if (oldText.empty()) throw vorta::ArgumentError("the text to replace is empty", "old");
  std::string out;
  std::size_t from = 0;
  // Matches are taken from left to right without overlap, and inserted text is not searched again:
  // replacing "aa" by "b" in "aaa" gives "ba". The comparison is by bytes.
  for (std::size_t hit; (hit = text.find(oldText, from)) != std::string_view::npos;
       from = hit + oldText.size()) {
    out.append(text.substr(from, hit - from)).append(newText);
  }
  return out.append(text.substr(from));
}

std::string LuaHelper::GetMoneyString(double value) { return CommonUtils::ToMoneyString(value); }

// The integer form keeps its own overload because a double cannot hold every integer beyond 2^53
// exactly.
std::string LuaHelper::GetMoneyString(int64_t value) { return CommonUtils::ToMoneyString(value); }

std::string LuaHelper::EscapeURL(std::string_view text) {
  // Declared outside the branch because text becomes a view of it and is read until the end of the
  // function.
  std::string sanitized;
  if (!vorta::text::IsValidUtf8(text)) {
    sanitized = vorta::text::SanitizeUtf8(text);
    text = sanitized;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Leaves a quarter more room for escapes; a longer result simply grows.
  out.reserve(text.size() + text.size() / 4);
  for (unsigned char b : text) {
    if (b == ' ') {
      out += "%2B";  // "+" first, and every "+" of the result becomes "%2B"
    } else if (b < 0x20 || b > 0x7E || IsEscapedMark(b)) {
      // Each byte of a multi-byte character is escaped separately, in lower-case hex with the high
      // half first: "/" becomes %2f and "é" becomes %c3%a9.
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string LuaHelper::MD5(std::string_view text) { return CommonUtils::MD5(text); }

void LuaHelper::CopyString(std::string text) { vorta::Clipboard::SetText(std::move(text)); }

int32_t LuaHelper::DayOfWeek(const vorta::DateTime& date) { return date.DayOfWeek(); }

// --- device and diagnostics ---

void LuaHelper::PlayMovie(std::string fileName) {
  vorta::MoviePlay play;
  play.fileName = std::move(fileName);
  play.background = 0x000000FF;
  play.controls = vorta::MovieControlMode::Hidden;
  play.scaling = vorta::MovieScalingMode::AspectFit;
  vorta::MoviePlayer::Play(std::move(play));
}

void LuaHelper::Vibrate() { vorta::Vibration::Vibrate(); }

bool LuaHelper::TouchScreenKeyboardIsSupported() {
  return vorta::TouchScreenKeyboard::IsSupported();
}

// Works out the share of the screen height taken by the on-screen keyboard together with the input
// bar above it, by asking the Android view objects.
float LuaHelper::TouchScreenKeyboardHeightRatio() {
  using namespace vorta::android;
  // Without a visible keyboard the answer is 0 and no Java call is made, so the input dialog is
  // asked for only when it is expected to exist.
  if (!vorta::TouchScreenKeyboard::IsSupported() || !vorta::TouchScreenKeyboard::Visible()) {
    return 0;
  }
  // Handles are shared references: each is let go when this call ends, also on failure.
  JavaRef activity =
      ToObject(AndroidBridge::GetStatic(kPlayerClass, "currentActivity"), "currentActivity");
  JavaRef player = ToObject(AndroidBridge::Get(activity, "mVortaPlayer"), "mVortaPlayer");
  JavaRef view = ToObject(AndroidBridge::Call(player, "getView"), "getView()");
  JavaRef dialog = ToObject(AndroidBridge::Get(player, "mSoftInputDialog"), "mSoftInputDialog");
  JavaRef window = ToObject(AndroidBridge::Call(dialog, "getWindow"), "getWindow()");
  JavaRef decor = ToObject(AndroidBridge::Call(window, "getDecorView"), "getDecorView()");
  // The height of the input dialog's own window, added below because the visible frame does not
  // account for it.
  long long barHeight = ToInteger(AndroidBridge::Call(decor, "getHeight"), "getHeight()");
  JavaRef rect = AndroidBridge::New(kRectClass);
  // The call writes its answer into the rect object passed to it, so the height must be read
  // afterwards.
  AndroidBridge::Call(view, "getWindowVisibleDisplayFrame", {rect});
  long long visible = ToInteger(AndroidBridge::Call(rect, "height"), "height()");
  long long screen = vorta::Screen::Height();
  // The hidden part of the screen plus the bar, as a fraction. With a screen of 2000, a visible
  // height of 1200 and a bar of 100 this is (100 + 2000 - 1200) / 2000 = 0.45. The casts keep it
  // from being an integer division.
  return static_cast<float>(barHeight + screen - visible) / static_cast<float>(screen);
}

int32_t LuaHelper::MemoryGCCheck(int64_t heapBytes) {
  constexpr int64_t kMiB = 1048576;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // Sizes from 2147483647 MiB upward are capped, since the quotient must fit the int32 result. The
  // limit itself is computed in 64 bits and does not overflow.
  if (heapBytes > kMax * kMiB - 1) return static_cast<int32_t>(kMax);
  // Negative input counts as 0, and the division drops the remainder: 3000000 bytes give 2.
  return static_cast<int32_t>(std::max<int64_t>(heapBytes, 0) / kMiB);
}

std::string LuaHelper::Query_UsedHeapSizeStr() {
  // Counts in millions of bytes, unlike MemoryGCCheck, which divides by 1048576. A heap of 1500000
  // bytes reads "1.500".
  double millions = static_cast<double>(vorta::MemoryCounters::UsedHeapSize()) * 0.000001;
  return vorta::text::Format("{0:0.000}", millions);
}

// False can mean that bytes remain, that there is no reader, or that its stream is closed, so a
// read loop must not rely on this alone to stop.
bool LuaHelper::CheckEndOfFile(const vorta::BinaryReader* reader) {
  if (reader == nullptr) return false;
  try {
    return reader->Position() == reader->Length();
  } catch (const vorta::IoError&) {
    return false;  // the stream is gone (closed)
  }
}

void LuaHelper::RunPerformaceCheck(vorta::lua::LuaFunction callback) {
  artifact::BenchmarkFront* front = artifact::BenchmarkFront::Current();
  // Without a benchmark the error is logged and the callback is dropped uncalled, so a script
  // waiting for the result gets none.
  if (front == nullptr) {
    D::LogError("RunPerformaceCheck: no device benchmark (PerformaceCheckUnit) is installed");
    return;
  }
  // The callback is moved into the closure because the benchmark may report after this function
  // has returned.
  front->StartTest([callback = std::move(callback)](float processor, float rendering) {
    // A failing script callback is logged here and does not travel into the benchmark code that
    // reports the result.
    try {
      callback(processor, rendering);
    } catch (const std::exception& e) {
      D::LogError("RunPerformaceCheck callback: {0}", std::string(e.what()));
    }
  });
}

void LuaHelper::DebugBreak() { vorta::Platform::RequestDebuggerPause(); }

void LuaHelper::DebugDrawLine(const vorta::Vector3& start, const vorta::Vector3& end,
                              const vorta::Color& color, float duration) {
  vorta::DebugDraw::Line(start, end, color, duration);
}

// Restores the values given by the initialisers at the top of this unit; a new static with an
// initialiser there needs a matching line here.
void LuaHelper::ResetStatics() {
  // Makes the list absent, not empty, so the next query builds the default defines again and
  // earlier additions and removals are forgotten.
  DefineSet().reset();
  // The scratch lists are replaced by new ones, not cleared.
  DummyStringList = ScratchList();
  DummyIntList = ScratchList();
  DummyFloatList = ScratchList();
  cachedVec3 = vorta::Vector3(0, 0, 0);
  initNotification = false;
  ChannelId = std::string(ProjectSetting::ProductName());
  iOSNotificationSN = 0;
  // The scene services keep statics of their own, which are reset through this call so that one
  // ResetStatics covers both.
  ResetSceneStatics();
}
