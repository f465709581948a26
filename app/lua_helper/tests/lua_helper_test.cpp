// LuaHelper through the real bindings: every call goes from Lua through RegisterAppBindings.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/benchmark_front.h"
#include "app/config/project_setting.h"
#include "app/lua_bindings.h"
#include "app/lua_helper/lua_helper.h"
#include "app/utils/common_utils.h"
#include "app/tests/support/test_support.h"
#include "engine/core/platform.h"
#include "engine/core/screen.h"
#include "engine/device/android_bridge.h"
#include "engine/device/device_info.h"
#include "engine/device/device_services.h"
#include "engine/io/binary_reader.h"
#include "engine/io/stream.h"
#include "engine/log/engine_log.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "engine/render/debug_draw.h"
#include "engine/types/engine_types.h"
#include "engine/types/lua_bind_types.h"
#include "engine/types/type_registry.h"
#include "testing/log_capture.h"

namespace {

using vorta::lua::Value;

// A type of the program's own code, for GetType.
struct HelperProbe {
  int32_t Id = 0;
};

class LuaHelperTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The type registry is global to the process, so
  // HelperProbe is looked up before it is added; a repeated run in the same process would
  // otherwise register the same name a second time.
  static void SetUpTestSuite() {
    vorta::TypeRegistry& types = vorta::TypeRegistry::Global();
    vorta::RegisterEngineTypes(types);
    if (!types.FindByName("Artifact.Tests.HelperProbe")) {
      types.Class<HelperProbe>("Artifact.Tests.HelperProbe", "app_tests");
    }
    vorta::RegisterTypesLuaHook(types);
  }

  void SetUp() override {
    LuaHelper::ResetStatics();
    vorta::ResetDeviceServices();
    vorta::android::AndroidBridge::Reset();
    vorta::Screen::Reset();
    vorta::DebugDraw::Clear();
    // A negative override means no override: the counter reports the real figure again, as the end
    // of MemoryFigures checks. Zero would not do here, because it is reported as a size of zero.
    vorta::MemoryCounters::SetUsedHeapSizeOverride(-1);
    artifact::BenchmarkFront::Install(nullptr);
    // The registry lives only until SetUp returns, while the tests call the bound functions long
    // after. Binding therefore must not leave the state depending on this object.
    vorta::lua::BindingRegistry registry;
    RegisterAppBindings(registry);
    state.Bind(registry);
  }

  // Also undoes what single tests change and SetUp does not restore: FlagsAndVersions switches the
  // log off for a while, and ProjectSettingFromLua overwrites the bundle version.
  void TearDown() override {
    artifact::BenchmarkFront::Install(nullptr);
    vorta::android::AndroidBridge::Reset();
    vorta::ResetDeviceServices();
    vorta::Screen::Reset();
    vorta::EngineLog::SetEnabled(true);
    ProjectSetting::SetBundleVersion(savedVersion);
  }

  // Turns an expression into a chunk by putting "return " before it and keeps only the first
  // result, or a nil value when there is none. A Lua error is not caught here, so it ends the test
  // as a failure.
  Value Eval(const std::string& expression) {
    auto results = state.DoString("return " + expression);
    return results.empty() ? Value() : results.front();
  }
  std::string Text(const std::string& expression) { return Eval(expression).AsText(); }
  // The message of the Lua error the chunk raises; "" when it raises none.
  std::string ErrorOf(const std::string& chunk) {
    // Only LuaError is turned into text; another exception type leaves the function and fails the
    // test. Callers compare with "" to assert that a chunk ran through.
    try {
      state.DoString(chunk);
    } catch (const vorta::lua::LuaError& e) {
      return e.what();
    }
    return "";
  }

  // Filled in when the fixture is constructed, which is before SetUp and the test body, so it
  // holds the version from before any assignment made by the test.
  std::string savedVersion = ProjectSetting::BundleVersion();
  vorta::lua::LuaState state;
};

TEST_F(LuaHelperTest, RegisteredNames) {
  // Functions, scratch lists and flags of the surface, with the Lua type each reads as.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"CheckDefine", "function"},
      {"AddDefine", "function"},
      {"RemoveDefine", "function"},
      {"CheckApkMethodVerNew", "function"},
      {"DebugLogEnabled", "function"},
      {"GetBuildVer", "function"},
      {"GetBundleVersionCode", "function"},
      {"GetUploadAddress", "function"},
      {"GetFTPAddress", "function"},
      {"GetStreamingAssetsPath", "function"},
      {"GetType", "function"},
      {"CreateList", "function"},
      {"ToArray", "function"},
      {"GetUnicodeString", "function"},
      {"GetUnicodeLength", "function"},
      {"GetUnicodeSubstring", "function"},
      {"StringTrim", "function"},
      {"StringReplace", "function"},
      {"GetMoneyString", "function"},
      {"EscapeURL", "function"},
      {"ToUTF8Bytes", "function"},
      {"MD5", "function"},
      {"CopyString", "function"},
      {"DayOfWeek", "function"},
      {"PlayMovie", "function"},
      {"Vibrate", "function"},
      {"TouchScreenKeyboardIsSupported", "function"},
      {"TouchScreenKeyboardHeightRatio", "function"},
      {"LuaCallMemoryGCCheck", "function"},
      {"Query_UsedHeapSizeStr", "function"},
      {"CheckEndOfFile", "function"},
      {"RunPerformaceCheck", "function"},
      {"DebugBreak", "function"},
      {"DebugDrawLine", "function"},
      // local notifications, store and partner calls
      {"InitNotification", "function"},
      {"AddNotifications", "function"},
      {"RemoveNotifications", "function"},
      {"ClearAllNotifications", "function"},
      {"AddNotificationReceivedCallback", "function"},
      {"RemoveNotificationReceivedCallback", "function"},
      {"InitIAP", "function"},
      {"BuyPoint", "function"},
      {"ConsumeProduct", "function"},
      {"InitMalaysiaSDK", "function"},
      {"RegisterMalaysiaAccount", "function"},
      {"LoginMalaysiaSDK", "function"},
      {"LogoutMalaysiaSDK", "function"},
      {"CallApiMalaysiaSDK", "function"},
      // UI, tweens and paths
      {"SetLayoutGroupPadding", "function"},
      {"GetPreferredWidth", "function"},
      {"SetPreferredWidth", "function"},
      {"SetPreferredHeight", "function"},
      {"GetColor", "function"},
      {"SetColor", "function"},
      {"AddDropDownOption", "function"},
      {"AddToggleOnValueChangeEvent", "function"},
      {"AddInputFieldValueChangeEvent", "function"},
      {"SetUIPositionScaleWithCameraDistance", "function"},
      {"TweenColor", "function"},
      {"TweenVector3", "function"},
      {"TweenVector3s", "function"},
      {"TweenSizeDelta", "function"},
      {"TweenFloat", "function"},
      {"TweenIsPlaying", "function"},
      {"TweenKill", "function"},
      {"StartPath", "function"},
      {"GetEmptyPath", "function"},
      // scene graph, bones, rendering, animation and timelines
      {"SetLayerRecursively", "function"},
      {"SetLayer", "function"},
      {"SetRenderLayer", "function"},
      {"GetChildRecursively", "function"},
      {"FindChildRecursively", "function"},
      {"GetTransformPositionValue", "function"},
      {"GetTransformLocalPositionValue", "function"},
      {"CopyComponent", "function"},
      {"GetLayerDistances", "function"},
      {"SetBoneSetting", "function"},
      {"GetBoneTable", "function"},
      {"ShaderKeywordSwitch", "function"},
      {"GetAnimationCurveLastTime", "function"},
      {"SetAnimator", "function"},
      {"GetIKPosition", "function"},
      {"CalculateFootIKRotation", "function"},
      {"SetPlayableDirectorLuaFunction", "function"},
      {"SetContolTrackSourceObject", "function"},
      {"SetTrackMute", "function"},
      {"GetTimelineAssetOutputs", "function"},
      {"TimeMachineJumpToMarker", "function"},
      {"DummyStringList", "userdata"},
      {"DummyIntList", "userdata"},
      {"DummyFloatList", "userdata"},
      {"isApplePlatform", "boolean"},
      {"isAndroidPlatform", "boolean"},
      {"isStandalone", "boolean"},
      {"isEditor", "boolean"},
  };
  // The whole surface: 88 functions, three scratch lists and four flags, each named once.
  std::set<std::string> distinct;
  // The functions are counted apart from the total, so a new binding has to be added to the table
  // and to both figures: 88 functions + 3 lists + 4 flags = 95 names.
  int functions = 0;
  for (const auto& [name, type] : names) {
    // insert reports false for a name already in the set. Without this check a duplicate could
    // make up for a forgotten name and the counts below would still agree.
    EXPECT_TRUE(distinct.insert(name).second) << name << " listed twice";
    functions += type == "function";
  }
  EXPECT_EQ(functions, 88);
  EXPECT_EQ(names.size(), 95u);
  // Asks Lua itself for the type of each member, so a name that is missing, or bound as something
  // else, fails with that name in the message.
  for (const auto& [name, type] : names) {
    EXPECT_EQ(Text("type(LuaHelper." + name + ")"), type) << name;
  }
  EXPECT_FALSE(Eval("LuaHelper.isApplePlatform").AsBool());
  EXPECT_TRUE(Eval("LuaHelper.isAndroidPlatform").AsBool());
  EXPECT_FALSE(Eval("LuaHelper.isStandalone").AsBool());
  EXPECT_FALSE(Eval("LuaHelper.isEditor").AsBool());
  EXPECT_NE(ErrorOf("LuaHelper.isEditor = true").find("LuaHelper.isEditor is read-only"),
            std::string::npos);
  // The name cannot be given another value, yet the list behind it can be changed, as the next
  // step does.
  EXPECT_NE(ErrorOf("LuaHelper.DummyIntList = 1").find("read-only"), std::string::npos);
  // The lists are the objects themselves: what Lua adds stays.
  state.DoString("LuaHelper.DummyIntList:Add(3)");
  EXPECT_EQ(Eval("LuaHelper.DummyIntList.Count").AsNumber(), 1);
  // The C++ static sees the element added from Lua, so both sides share one list. The count of 1
  // also relies on SetUp having emptied it.
  EXPECT_EQ(LuaHelper::DummyIntList.items->size(), 1u);
}

TEST_F(LuaHelperTest, FlagsAndVersions) {
  // Compares order as well as content, because the define list is kept in the order of insertion;
  // the checks on back() below depend on that.
  EXPECT_EQ(LuaHelper::Defines(),
            (std::vector<std::string>{"TW", "Release", "VORTA_TEXT_MESH", "VORTA_TWEEN",
                                      "VORTA_POST_PROCESSING_STACK_V2", "CROSS_PLATFORM_INPUT",
                                      "FBSDK"}));
  EXPECT_TRUE(Eval("LuaHelper.CheckDefine('Release')").AsBool());
  state.DoString("LuaHelper.RemoveDefine('Release')");
  EXPECT_FALSE(Eval("LuaHelper.CheckDefine('Release')").AsBool());
  // After the removal six defines are left. The first AddDefine makes seven and the second finds
  // the name present and adds nothing.
  state.DoString("LuaHelper.AddDefine('Release') LuaHelper.AddDefine('Release')");
  EXPECT_TRUE(Eval("LuaHelper.CheckDefine('Release')").AsBool());
  EXPECT_EQ(LuaHelper::Defines().back(), "Release");  // re-added once, at the end
  EXPECT_EQ(LuaHelper::Defines().size(), 7u);
  // Removing a define that is not in the list is no error and leaves the other seven alone.
  state.DoString("LuaHelper.RemoveDefine('NotThere')");
  EXPECT_EQ(LuaHelper::Defines().size(), 7u);

  // The comparison includes its limit: the first number still passes and the next one up, greater
  // by one, is refused.
  EXPECT_TRUE(Eval("LuaHelper.CheckApkMethodVerNew(20180802)").AsBool());
  EXPECT_FALSE(Eval("LuaHelper.CheckApkMethodVerNew(20180803)").AsBool());
  EXPECT_EQ(Eval("LuaHelper.GetBuildVer()").AsNumber(), 102);
  EXPECT_EQ(Eval("LuaHelper.GetBundleVersionCode()").AsNumber(), 15);
  EXPECT_EQ(Text("LuaHelper.GetUploadAddress() .. '|' .. LuaHelper.GetFTPAddress()"), "|");

  // The switch belongs to the whole process, so it is checked on EngineLog directly. Should the
  // test stop between the two calls, TearDown turns logging on again.
  state.DoString("LuaHelper.DebugLogEnabled(false)");
  EXPECT_FALSE(vorta::EngineLog::IsEnabled());
  state.DoString("LuaHelper.DebugLogEnabled(true)");
  EXPECT_TRUE(vorta::EngineLog::IsEnabled());
}

TEST_F(LuaHelperTest, StreamingAssetsPath) {
  // The shipped data folder is process-wide and neither SetUp nor TearDown touches it, which is
  // why the test sets it back itself in its last line.
  vorta::Platform::SetShippedDataFolder("/data/shipped");
  EXPECT_EQ(Text("LuaHelper.GetStreamingAssetsPath('Lua/a.txt')"), "/data/shipped/Lua/a.txt");
  // A path that starts with a slash is taken as absolute and comes back unchanged, without the
  // folder in front.
  EXPECT_EQ(Text("LuaHelper.GetStreamingAssetsPath('/abs/b')"), "/abs/b");
  vorta::Platform::SetShippedDataFolder("/data/shipped/");
  // The folder now ends in a slash of its own; the join must still give exactly one between folder
  // and name.
  EXPECT_EQ(Text("LuaHelper.GetStreamingAssetsPath('c')"), "/data/shipped/c");
  vorta::Platform::SetShippedDataFolder("");
}

TEST_F(LuaHelperTest, EscapeURL) {
  // Pairs of input and expected output. A space gives %2B with a capital letter while a real plus
  // gives %2b, so "a b+c" becomes "a%2Bb%2bc". All other escapes use lower-case hex, one for each
  // byte, and the characters of the second case pass through as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a b+c", "a%2Bb%2bc"},
      {"AZaz09-_.~*()", "AZaz09-_.~*()"},
      {std::string("\x01\x1f\x7f", 3), "%01%1f%7f"},
      {"\xC3\xA9", "%c3%a9"},  // é as its UTF-8 bytes
      {"@&;:<>=?\"'/\\!#%+$,{}|^[]`",
       "%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    // The text goes in as a global instead of being pasted into the chunk, since quotes,
    // backslashes and control bytes would otherwise need Lua escaping first.
    state.Set("input", Value(in));
    EXPECT_EQ(Text("LuaHelper.EscapeURL(input)"), out) << in;
  }
}

TEST_F(LuaHelperTest, MoneyStrings) {
  // The left side is Lua source that is pasted into the call, so "0/0" arrives as NaN and
  // "Int64.New(-7)" as a 64-bit integer. NaN and negative amounts both give "0". 9007199254740993
  // is 2^53 + 1, which a double cannot hold, so its last digit would change if the integer form
  // went through one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "0"},
      {"-5", "0"},
      {"0.3", "0"},  // rounds to 0: "0", not the empty text
      {"0.5", "1"},  // halves away from zero
      {"2.5", "3"},
      {"1234.4", "1,234"},
      {"1e6", "1,000,000"},
      {"0/0", "0"},
      {"Int64.New('9007199254740993')", "9,007,199,254,740,993"},  // the int64 form, exact
      {"Int64.New(-7)", "0"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(Text("LuaHelper.GetMoneyString(" + in + ")"), out) << in;
  }
  EXPECT_EQ(CommonUtils::ToMoneyString(1e6), "1,000,000");
}

TEST_F(LuaHelperTest, Utf16Texts) {
  // In UTF-16 this is four units: one for a, a surrogate pair for the emoji and one for b. The
  // literal is split before the b because "\x80b" would be read as one longer hex escape.
  state.Set("s", Value(std::string("a\xF0\x9F\x98\x80"
                                   "b")));  // a, U+1F600, b
  EXPECT_EQ(Eval("LuaHelper.GetUnicodeLength(s)").AsNumber(), 4);
  // Start and length count UTF-16 units from 0. Units 1 and 2 are the two halves of the pair, so
  // together they give the whole emoji back as UTF-8.
  EXPECT_EQ(Text("LuaHelper.GetUnicodeSubstring(s, 1, 2)"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Text("LuaHelper.GetUnicodeSubstring(s, 3)"), "b");
  // A start equal to the length is still allowed and gives an empty text; a start of 5 is refused
  // below.
  EXPECT_EQ(Text("LuaHelper.GetUnicodeSubstring(s, 4)"), "");
  EXPECT_EQ(Text("LuaHelper.GetUnicodeSubstring(s, 0, 4)"), Text("s"));
  // Out of range, with two and with three arguments.
  for (const char* call :
       {"LuaHelper.GetUnicodeSubstring(s, 5)", "LuaHelper.GetUnicodeSubstring(s, -1)",
        "LuaHelper.GetUnicodeSubstring(s, 2, 3)", "LuaHelper.GetUnicodeSubstring(s, 0, -1)",
        "LuaHelper.GetUnicodeSubstring(s, 9, 0)"}) {
    // In the case (2, 3) both numbers are valid alone, but 2 + 3 = 5 runs past the 4 units. In (9,
    // 0) the start is refused although nothing would be read.
    std::string error = ErrorOf(std::string("return ") + call);
    EXPECT_NE(error.find("outside the text of 4 units"), std::string::npos) << call << error;
  }
  // Lua turns each \0 into a NUL character. Both are dropped, the one inside the text as well as
  // the one at the end.
  EXPECT_EQ(Text("LuaHelper.GetUnicodeString('h\\0i\\0')"), "hi");
  EXPECT_EQ(Text("LuaHelper.ToUTF8Bytes(s)"), Text("s"));
  EXPECT_EQ(Text("LuaHelper.MD5('abc')"), "900150983CD24FB0D6963F7D28E17F72");
  // The padding mixes ASCII blanks with U+3000 in front and U+00A0 at the end, both given as UTF-8
  // bytes, so trimming has to know Unicode spaces. The space between x and y stays.
  state.Set("padded", Value(std::string("\xE3\x80\x80 \t x y \n\xC2\xA0")));
  EXPECT_EQ(Text("LuaHelper.StringTrim(padded)"), "x y");
  EXPECT_EQ(Text("LuaHelper.StringTrim(' \\t ')"), "");
  // The search text is taken literally. As a Lua pattern, '.' would match every character and
  // replace the letters too.
  EXPECT_EQ(Text("LuaHelper.StringReplace('a.b.c', '.', '::')"), "a::b::c");
  // Matches are taken from left to right and do not overlap: the first two letters become b and
  // the single a that is left no longer matches.
  EXPECT_EQ(Text("LuaHelper.StringReplace('aaa', 'aa', 'b')"), "ba");
  EXPECT_NE(ErrorOf("LuaHelper.StringReplace('a', '', 'b')").find("empty"), std::string::npos);
}

TEST_F(LuaHelperTest, TypesListsAndArrays) {
  // HelperProbe is found because SetUpTestSuite registered it. Names outside the program's own
  // types give nil and not an error, even when, like Vorta.DateTime, the engine knows them.
  EXPECT_EQ(Text("tostring(LuaHelper.GetType('Artifact.Tests.HelperProbe'))"),
            "Artifact.Tests.HelperProbe");
  EXPECT_TRUE(Eval("LuaHelper.GetType('Vorta.DateTime')").IsNil());  // the engine's
  EXPECT_TRUE(Eval("LuaHelper.GetType('System.Int32')").IsNil());
  EXPECT_TRUE(Eval("LuaHelper.GetType('No.Such.Type')").IsNil());

  Value list = Eval("LuaHelper.CreateList(LuaHelper.GetType('Artifact.Tests.HelperProbe'))");
  EXPECT_EQ(list.kind(), Value::Kind::List);
  // vorta.GetType does reach engine types, and CreateList accepts what it returns. The list then
  // takes the number 1 although it was made for dates, so Add does not hold elements to the list's
  // type.
  state.DoString(
      "local l = LuaHelper.CreateList(vorta.GetType('Vorta.DateTime')) l:Add(1) count = l.Count");
  EXPECT_EQ(Eval("count").AsNumber(), 1);
  // CreateList wants the type object; a type's name as text is refused even when that name is
  // registered.
  EXPECT_NE(ErrorOf("LuaHelper.CreateList('Artifact.Tests.HelperProbe')").find("a type is needed"),
            std::string::npos);

  state.DoString("a = LuaHelper.ToArray(Vector3.New(1, 2, 3), Vector3.New(4, 5, 6))");
  EXPECT_EQ(Eval("a.Length").AsNumber(), 2);
  // The array is indexed from 0, unlike a Lua table, so a[1] is the second vector and its y is 5.
  EXPECT_EQ(Eval("a[1].y").AsNumber(), 5);
  EXPECT_EQ(Eval("LuaHelper.ToArray().Length").AsNumber(), 0);
  // The first argument sets the element type and the others must match it. Arguments are counted
  // from 1 in the message, so the 7 is #2.
  std::string error = ErrorOf("LuaHelper.ToArray(Vector3.New(1, 2, 3), 7)");
  EXPECT_NE(error.find("argument #2 is number, not a Vector3"), std::string::npos) << error;
}

TEST_F(LuaHelperTest, DatesAndReaders) {
  // 2024-03-15 is a Friday.
  EXPECT_EQ(Eval("LuaHelper.DayOfWeek(Vorta.DateTime.New(2024, 3, 15))").AsNumber(), 5);
  // Two days after that Friday is a Sunday, which shows that the week is numbered from Sunday as
  // 0.
  EXPECT_EQ(Eval("LuaHelper.DayOfWeek(Vorta.DateTime.New(2024, 3, 17))").AsNumber(), 0);
  EXPECT_NE(ErrorOf("LuaHelper.DayOfWeek(nil)").find("a date is needed"), std::string::npos);
  // 2023 is not a leap year. The constructor raises an error and does not roll the date over to 1
  // March.
  EXPECT_NE(ErrorOf("Vorta.DateTime.New(2023, 2, 29)").find("no such date"), std::string::npos);

  // Writing leaves the position behind the last byte, so it is set back to 0; otherwise the reader
  // would begin at the end of the stream.
  auto stream = std::make_unique<vorta::MemoryStream>();
  stream->Write(std::vector<uint8_t>{1, 2, 3, 4});
  stream->SetPosition(0);
  auto reader = std::make_shared<vorta::BinaryReader>(std::move(stream));
  // The handle is made from the shared pointer and the test keeps its own, so it can move and
  // close the stream that Lua is looking at.
  state.Set("reader", Value(vorta::lua::InstanceHandle(reader, typeid(vorta::BinaryReader))));
  EXPECT_FALSE(Eval("LuaHelper.CheckEndOfFile(reader)").AsBool());
  // Bytes are read with the lowest first: 1, 2, 3, 4 give 0x04030201. That uses up all four, so
  // position and length are equal and the next check is true.
  EXPECT_EQ(Eval("reader:ReadInt32()").AsNumber(), 0x04030201);
  EXPECT_TRUE(Eval("LuaHelper.CheckEndOfFile(reader)").AsBool());
  // Moves to position 6 in a stream of length 4. The end is reported only when the position equals
  // the length, so being beyond it counts as false.
  reader->Seek(2, vorta::SeekOrigin::Current);  // past the end
  EXPECT_FALSE(Eval("LuaHelper.CheckEndOfFile(reader)").AsBool());
  EXPECT_FALSE(Eval("LuaHelper.CheckEndOfFile(nil)").AsBool());
  // A closed stream gives false as well, not a Lua error.
  reader->BaseStream().Close();
  EXPECT_FALSE(Eval("LuaHelper.CheckEndOfFile(reader)").AsBool());
}

TEST_F(LuaHelperTest, ProjectSettingFromLua) {
  EXPECT_EQ(Text("ProjectSetting.ProductName"), std::string(ProjectSetting::ProductName()));
  EXPECT_EQ(Eval("ProjectSetting.BundleVersionCode").AsNumber(), 15);
  EXPECT_EQ(Eval("ProjectSetting.VortaLayer_UI").AsNumber(), 5);
  EXPECT_EQ(Text("ProjectSetting.Project_MainScene"), "Assets/01.Scenes/Main.vorta");
  // BundleVersion is the setting here that Lua may write. The value has to arrive in the C++
  // static, and reading it from Lua has to give the new text.
  state.DoString("ProjectSetting.BundleVersion = '2.3.4'");
  EXPECT_EQ(ProjectSetting::BundleVersion(), "2.3.4");
  EXPECT_EQ(Text("ProjectSetting.BundleVersion"), "2.3.4");
  for (const char* member : {"BundleVersionCode", "ProductName", "FrameRate", "VortaLayer_UI"}) {
    std::string error = ErrorOf(std::string("ProjectSetting.") + member + " = 1");
    EXPECT_NE(error.find(std::string("ProjectSetting.") + member + " is read-only"),
              std::string::npos)
        << error;
  }
  EXPECT_EQ(Eval("ProjectSetting.BundleVersionCode").AsNumber(), 15);
  // Names that are not exposed read as nil, so a script that asks for them gets no value and no
  // error.
  EXPECT_TRUE(Eval("ProjectSetting.Project_FTP_Password").IsNil());
  EXPECT_TRUE(Eval("ProjectSetting.FacebookKey").IsNil());
}

TEST_F(LuaHelperTest, DeviceStandIns) {
  state.DoString("LuaHelper.CopyString('copied') LuaHelper.Vibrate() LuaHelper.PlayMovie('a.mp4')");
  EXPECT_EQ(vorta::Clipboard::Text(), "copied");
  EXPECT_EQ(vorta::Vibration::Count(), 1);
  ASSERT_EQ(vorta::MoviePlayer::Plays().size(), 1u);
  const vorta::MoviePlay& play = vorta::MoviePlayer::Plays()[0];
  EXPECT_EQ(play.fileName, "a.mp4");
  // The script passed nothing but the file name; background, controls and scaling are defaults
  // filled in by the helper.
  EXPECT_EQ(play.background, 0x000000FFu);
  EXPECT_EQ(play.controls, vorta::MovieControlMode::Hidden);
  EXPECT_EQ(play.scaling, vorta::MovieScalingMode::AspectFit);

  state.DoString("LuaHelper.DebugBreak()");
  // Asks for at least one pause and not exactly one, so pauses counted earlier in the process do
  // not matter.
  EXPECT_GE(vorta::Platform::DebuggerPauseCount(), 1);

  // The two literals are joined without a space, which Lua accepts because the closing bracket
  // ends the first call. The first line leaves out colour and duration to show their defaults.
  state.DoString(
      "LuaHelper.DebugDrawLine(Vector3.New(0, 0, 0), Vector3.New(1, 2, 3))"
      "LuaHelper.DebugDrawLine(Vector3.New(0, 0, 0), Vector3.New(1, 1, 1), Color.New(1, 0, 0, 1), 2.5)");
  const auto& lines = vorta::DebugDraw::Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].end.z, 3);
  EXPECT_EQ(lines[0].color.g, 1);
  EXPECT_EQ(lines[0].duration, 0);  // one frame
  EXPECT_EQ(lines[1].color.g, 0);
  EXPECT_EQ(lines[1].duration, 2.5f);
  EXPECT_NE(ErrorOf("LuaHelper.DebugDrawLine(1, 2)"), "");
  EXPECT_EQ(vorta::DebugDraw::Lines().size(), 2u);  // a refused call draws nothing
}

TEST_F(LuaHelperTest, KeyboardRatio) {
  // No keyboard on this device; then one that is supported but hidden.
  EXPECT_FALSE(Eval("LuaHelper.TouchScreenKeyboardIsSupported()").AsBool());
  EXPECT_EQ(Eval("LuaHelper.TouchScreenKeyboardHeightRatio()").AsNumber(), 0);
  vorta::TouchScreenKeyboard::SetSupported(true);
  EXPECT_TRUE(Eval("LuaHelper.TouchScreenKeyboardIsSupported()").AsBool());
  // Support alone is not enough: while the keyboard is hidden the ratio stays 0.
  EXPECT_EQ(Eval("LuaHelper.TouchScreenKeyboardHeightRatio()").AsNumber(), 0);

  // Shown: (bar + screen - visible) / screen.
  vorta::TouchScreenKeyboard::SetVisible(true);
  // With a bar of 96, a screen of 1280 and 800 still visible, the ratio is (96 + 480) / 1280 =
  // 0.45.
  vorta::Screen::SetSize(720, 1280);
  vorta::Screen::SetVisibleFrameHeight(800);
  vorta::android::DefinePlayerStandIn(96);
  int before = vorta::android::JavaObject::LiveCount();
  EXPECT_FLOAT_EQ(static_cast<float>(Eval("LuaHelper.TouchScreenKeyboardHeightRatio()").AsNumber()),
                  (96.0f + 1280 - 800) / 1280);
  EXPECT_EQ(vorta::android::JavaObject::LiveCount(), before);  // the rectangle is released

  // A platform failure is a Lua error; the handles are still released.
  vorta::android::AndroidBridge::DefineClass(std::string(vorta::android::kRectClass), {});
  std::string error = ErrorOf("LuaHelper.TouchScreenKeyboardHeightRatio()");
  EXPECT_NE(error.find("no constructor: android.graphics.Rect"), std::string::npos) << error;
  EXPECT_EQ(vorta::android::JavaObject::LiveCount(), before);
  // Now the class definitions are gone altogether, so the call fails at looking up a class and no
  // longer at constructing the rectangle.
  vorta::android::AndroidBridge::Reset();
  EXPECT_NE(ErrorOf("LuaHelper.TouchScreenKeyboardHeightRatio()").find("class not found"),
            std::string::npos);
}

TEST_F(LuaHelperTest, MemoryFigures) {
  // Bytes become whole mebibytes, rounded down: 1572864 is 1.5 of them and gives 1, and 1048575 is
  // one byte short of the first and gives 0.
  EXPECT_EQ(LuaHelper::MemoryGCCheck(1572864), 1);
  EXPECT_EQ(LuaHelper::MemoryGCCheck(1048575), 0);
  // One byte below the limit still rounds down to 2147483646. From the limit on the result stays
  // at 2147483647, because INT64_MAX / 1048576 is far more than a 32-bit integer can hold.
  EXPECT_EQ(LuaHelper::MemoryGCCheck(int64_t{2147483647} * 1048576 - 1), 2147483647 - 1);
  EXPECT_EQ(LuaHelper::MemoryGCCheck(int64_t{2147483647} * 1048576), 2147483647);
  EXPECT_EQ(LuaHelper::MemoryGCCheck(INT64_MAX), 2147483647);
  // Through Lua: the calling state's heap.
  EXPECT_EQ(Eval("LuaHelper.LuaCallMemoryGCCheck()").AsNumber(),
            static_cast<double>(state.MemoryInUse() / 1048576));

  vorta::MemoryCounters::SetUsedHeapSizeOverride(1234567);
  // The figure is in millions of bytes, rounded to three decimals: 1234567 gives 1.235, whereas
  // dividing by 1048576 would give 1.177.
  EXPECT_EQ(Text("LuaHelper.Query_UsedHeapSizeStr()"), "1.235");
  vorta::MemoryCounters::SetUsedHeapSizeOverride(0);
  EXPECT_EQ(Text("LuaHelper.Query_UsedHeapSizeStr()"), "0.000");
  vorta::MemoryCounters::SetUsedHeapSizeOverride(-1);
  EXPECT_EQ(vorta::MemoryCounters::UsedHeapSize(), vorta::MemoryCounters::TotalAllocatedMemory());
}

// Reports its two figures from inside StartTest, so the Lua callback has already run when DoString
// returns and no waiting is needed.
class FakeBenchmark : public artifact::BenchmarkFront {
 public:
  void StartTest(ResultCallback onResult) override {
    ++starts;
    onResult(12.5f, 3.25f);
  }
  int starts = 0;
};

TEST_F(LuaHelperTest, PerformanceCheck) {
  auto fake = std::make_unique<FakeBenchmark>();
  // Install takes over ownership, so a plain pointer is kept for reading the counter. It is valid
  // only until another benchmark is installed.
  FakeBenchmark* bench = fake.get();
  artifact::BenchmarkFront::Install(std::move(fake));
  state.DoString(
      "calls = 0 "
      "LuaHelper.RunPerformaceCheck(function(p, r) calls = calls + 1 cpu, gpu = p, r end)");
  EXPECT_EQ(bench->starts, 1);
  EXPECT_EQ(Eval("calls").AsNumber(), 1);
  EXPECT_EQ(Eval("cpu").AsNumber(), 12.5);
  EXPECT_EQ(Eval("gpu").AsNumber(), 3.25);

  // A failing callback is logged, not raised into the benchmark.
  {
    app_test::DebugSwitch debug{true};
    // The capture has to exist before the chunk runs, because the log is the only place where the
    // failure shows: DoString itself returns normally.
    testing_support::LogCapture log;
    state.DoString("LuaHelper.RunPerformaceCheck(function() error('boom') end)");
    EXPECT_TRUE(log.Contains("boom"));
  }

  // With no benchmark installed the callback is never called, and a log entry tells why.
  artifact::BenchmarkFront::Install(nullptr);
  app_test::DebugSwitch debug{true};
  testing_support::LogCapture log;
  state.DoString("calls = 0 LuaHelper.RunPerformaceCheck(function() calls = calls + 1 end)");
  EXPECT_EQ(Eval("calls").AsNumber(), 0);
  EXPECT_TRUE(log.Contains("no device benchmark (PerformaceCheckUnit) is installed"));
}

TEST_F(LuaHelperTest, WrongArgumentTypes) {
  // Each call has one argument missing or of the wrong type and has to raise. DebugLogEnabled(1)
  // is among them because a number is not accepted in place of a boolean.
  for (const char* call :
       {"LuaHelper.CheckDefine({})", "LuaHelper.CheckApkMethodVerNew('x')",
        "LuaHelper.GetUnicodeLength()", "LuaHelper.GetUnicodeSubstring('abc', 'x')",
        "LuaHelper.GetMoneyString('lots')", "LuaHelper.EscapeURL({})", "LuaHelper.DayOfWeek(5)",
        "LuaHelper.CheckEndOfFile('file')", "LuaHelper.RunPerformaceCheck(3)",
        "LuaHelper.DebugLogEnabled(1)"}) {
    std::string error = ErrorOf(call);
    EXPECT_NE(error, "") << call;
  }
  EXPECT_TRUE(vorta::EngineLog::IsEnabled());  // the refused DebugLogEnabled changed nothing
}

}  // namespace
