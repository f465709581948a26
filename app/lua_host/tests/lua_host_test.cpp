/*
 * Exercises the static Lua host from start to teardown: direct start, start after a resource
 * update, calls with their value conversions, errors, and the forwarding done by LuaBehaviour.
 * Tests on LuaHostCallTest begin with a running host that has loaded kMain, while those on
 * LuaHostTest write their own scripts and call Lua::Initialize themselves. Anything that takes
 * several frames is driven by stepper or RunUntil, so the order is set up scripts, initialize,
 * step, then check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/lua_host/lua.h"
#include "app/lua_host/lua_behaviour.h"
#include "app/tests/support/lua_host_fixture.h"
#include "engine/core/transform.h"
#include "engine/lua/ref.h"

namespace {

using app_test::LuaHostTest;
using vorta::lua::LuaError;
using Value = Lua::Value;
using Values = Lua::Values;

// A main module that exercises what a script expects of the state.
constexpr const char* kMain = R"lua(
LuaArtifact = {}
local pb, struct, lpeg = require "pb", require "struct", require "lpeg"
local bit, cjson, safe = require "bit", require "cjson", require "cjson.safe"
LuaArtifact.modules = type(pb.varint) == "function" and struct.size("<i4") == 4
  and lpeg.match(lpeg.P"ab", "abc") == 3 and bit.band(6, 3) == 2
  and cjson.decode('{"a":1}').a == 1 and safe.decode("{") == nil
  and package.loaded["cjson.safe"] == safe and package.loaded.pb == pb
LuaArtifact.bound = HostBound
function LuaArtifact.Echo(a) return a end
function LuaArtifact.Length(a) return a.Length end
function LuaArtifact.List() return {1, "two", true} end
function LuaArtifact.Scalar() return 5 end
function LuaArtifact.Nothing() end
function LuaArtifact.Record(a) LuaArtifact.calls = (LuaArtifact.calls or 0) + 1; LuaArtifact.last = a end
function LuaArtifact.Fail() error("called to fail") end
vorta.events.update:Add(function() LuaArtifact.ticks = (LuaArtifact.ticks or 0) + 1 end)
vorta.StartCoroutine(function() vorta.WaitFrames(2); LuaArtifact.waited = true end)
)lua";

// Brings the host up before each test body, with kMain as the main module and one extra binding
// that the script can observe.
class LuaHostCallTest : public LuaHostTest {
 protected:
  void SetUp() override {
    LuaHostTest::SetUp();
    // Static, so the binding is added once per process and not again for each test that uses this
    // fixture.
    static bool bound = false;
    if (!bound) {
      bound = true;
      // Must be added before Initialize: kMain reads HostBound while it loads and keeps it as
      // LuaArtifact.bound.
      Lua::Bindings().Add("test", [](vorta::lua::LuaState& s) { s.Set("HostBound", Value(7)); });
    }
    // The script has to exist by now, because this start happens inside Initialize without any
    // frame passing.
    WriteScript("Logic/LuaArtifact", kMain);
    Lua::Initialize();
    // A fatal failure here makes the test framework skip the test body, which would otherwise use
    // a null state.
    ASSERT_TRUE(Lua::initialized);
  }
};

TEST_F(LuaHostCallTest, NoUpdateAndScriptsPresentStartsInsideInitialize) {
  EXPECT_EQ(startup->updates, 0);
  ASSERT_NE(Lua::luaState, nullptr);
  // One flag stands for all the library checks in kMain; they are joined by "and", so a single
  // mismatch turns it false.
  EXPECT_TRUE(Lua::luaState->Get("LuaArtifact.modules").AsBool());
  EXPECT_EQ(Lua::luaState->Get("LuaArtifact.bound").AsInteger(), 7);
  EXPECT_EQ(Lua::luaState->searchPaths(),
            std::vector<std::string>{persistent.str() + "/Lua/?.lua"});
  ASSERT_TRUE(Lua::luaLooper);
  // The looper is a component on the host's own scene object, so it lives and dies with that
  // object.
  EXPECT_EQ(&Lua::luaLooper->Owner(), &host->Owner());
  EXPECT_TRUE(Lua::luaLooper->IsPumping());
  EXPECT_TRUE(host->Owner().IsPersistent());
}

TEST_F(LuaHostCallTest, FramePumpAndWaitsRunOnTheHost) {
  // The update handler was added while the main module loaded, so three frames give three ticks,
  // and the two-frame wait has run out by then as well.
  stepper.Frames(3);
  EXPECT_EQ(Lua::luaState->Get("LuaArtifact.ticks").AsInteger(), 3);
  EXPECT_TRUE(Lua::luaState->Get("LuaArtifact.waited").AsBool());
}

TEST_F(LuaHostCallTest, DestroyingTheHostTearsDown) {
  // Destroys the whole scene object at once, so the teardown can be checked without stepping a
  // frame.
  vorta::DestroyNow(&host->Owner());
  EXPECT_EQ(Lua::luaState, nullptr);
  EXPECT_FALSE(Lua::instance);
  testing_support::LogCapture log;
  // With the component gone, Initialize logs one error and leaves the host down; it does not
  // raise.
  Lua::Initialize();
  EXPECT_FALSE(Lua::initialized);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "no Lua host component"), 1u);
}

TEST_F(LuaHostCallTest, ReturnConversions) {
  EXPECT_EQ(Lua::DoFunction_Return("LuaArtifact", "Echo", Value("x")), Value("x"));
  // An argument array arrives as one host array.
  EXPECT_EQ(Lua::DoFunction_Return("LuaArtifact", "Length", Values{1, 2, 3}).AsInteger(), 3);

  // A returned Lua table is unpacked into the array, element by element and with mixed types.
  auto list = Lua::DoFunction_Return_Array("LuaArtifact", "List");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (Values{1, "two", true}));
  // A result that is not an array is wrapped: 5 becomes {5}.
  auto scalar = Lua::DoFunction_Return_Array("LuaArtifact", "Scalar");
  ASSERT_TRUE(scalar.has_value());
  EXPECT_EQ(*scalar, Values{5});
  // A function without results gives no value at all, which callers can tell apart from an empty
  // array.
  EXPECT_FALSE(Lua::DoFunction_Return_Array("LuaArtifact", "Nothing").has_value());
  // The host array passed in comes back as that array itself, not wrapped in a second one.
  auto echoed = Lua::DoFunction_Return_Array("LuaArtifact", "Echo", Values{"a", "b"});
  ASSERT_TRUE(echoed.has_value());
  EXPECT_EQ(*echoed, (Values{"a", "b"}));

  Lua::DoFunction("LuaArtifact", "Record");
  Lua::DoFunction("LuaArtifact", "Record", Value(true));
  EXPECT_TRUE(Lua::luaState->Get("LuaArtifact.last").AsBool());
  // Third call of Record, after one without an argument and one with true. The empty array still
  // arrives as an array, hence the kind check below.
  Lua::DoFunction("LuaArtifact", "Record", Values{});
  EXPECT_EQ(Lua::luaState->Get("LuaArtifact.calls").AsInteger(), 3);
  EXPECT_EQ(Lua::luaState->Get("LuaArtifact.last").kind(), Value::Kind::Array);

  auto file = Lua::DoString("return {10, 20}");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(*file, (Values{10, 20}));
}

// Covers both a missing function in a loaded module and a missing module, for each call form; the
// empty log shows that neither is reported.
TEST_F(LuaHostCallTest, MissingFunctionsDoNothingSilently) {
  testing_support::LogCapture log;
  Lua::DoFunction("LuaArtifact", "Missing");
  Lua::DoFunction("NoModule", "Missing", Value(1));
  Lua::DoFunction("NoModule", "Missing", Values{1});
  EXPECT_TRUE(Lua::DoFunction_Return("LuaArtifact", "Missing", Value(1)).IsNil());
  EXPECT_TRUE(Lua::DoFunction_Return("NoModule", "Missing", Values{}).IsNil());
  EXPECT_FALSE(Lua::DoFunction_Return_Array("LuaArtifact", "Missing").has_value());
  EXPECT_FALSE(Lua::DoFunction_Return_Array("NoModule", "Missing", Values{}).has_value());
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(LuaHostCallTest, LuaErrorsCarryTheMessageAndTheHostStaysUp) {
  // Caught by hand, not with a throw assertion, so that the message can be inspected; ADD_FAILURE
  // catches the case where nothing is raised.
  try {
    Lua::DoFunction("LuaArtifact", "Fail");
    ADD_FAILURE() << "no error raised";
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("called to fail"), std::string::npos);
  }
  try {
    Lua::DoString("error('in chunk')");
    ADD_FAILURE() << "no error raised";
  } catch (const LuaError& e) {
    // A string chunk is named "LuaState" in messages, which tells its errors from those of script
    // files.
    EXPECT_NE(e.message().find("[string \"LuaState\"]"), std::string::npos) << e.message();
  }
  EXPECT_TRUE(Lua::initialized);
  // A real call, since the flag alone would not show that the state still works after two errors.
  EXPECT_EQ(Lua::DoFunction_Return("LuaArtifact", "Echo", Value(2)).AsInteger(), 2);
}

TEST_F(LuaHostCallTest, TeardownCutsCallsAndReferences) {
  // Taken before the teardown to show that a reference held by host code turns invalid and then
  // returns an empty result when called.
  vorta::lua::LuaFunction echo = Lua::luaState->GetFunction("LuaArtifact.Echo");
  ASSERT_TRUE(echo.IsValid());
  Lua::Teardown();
  EXPECT_EQ(Lua::luaState, nullptr);
  // The static reference is cleared at once, although the component itself remains until the frame
  // ends.
  EXPECT_FALSE(Lua::luaLooper);
  EXPECT_FALSE(echo.IsValid());
  EXPECT_TRUE(echo(1).empty());
  EXPECT_TRUE(Lua::DoFunction_Return("LuaArtifact", "Echo", Value(1)).IsNil());
  EXPECT_FALSE(Lua::DoFunction_Return_Array("LuaArtifact", "List").has_value());
  EXPECT_FALSE(Lua::DoString("return 1").has_value());
  EXPECT_FALSE(Lua::DoFile("Logic/LuaArtifact").has_value());
  // These two have no result to check; the test passes if they neither raise nor crash without a
  // state.
  Lua::DoFunction("LuaArtifact", "Record");
  Lua::MemoryCollect();
  // The old pump goes at the end of the frame.
  stepper.Frames(1);
  EXPECT_EQ(host->Owner().FindComponent<vorta::lua::LuaLooper>(), nullptr);

  // A new Initialize builds a fresh state from the files as they are now.
  WriteScript("Logic/LuaArtifact", "LuaArtifact = { version = 2 }");
  Lua::Initialize();
  EXPECT_EQ(Lua::luaState->Get("LuaArtifact.version").AsInteger(), 2);
  // Exactly one looper: the old one is gone and the new start added its own.
  EXPECT_EQ(host->Owner().FindComponents<vorta::lua::LuaLooper>().size(), 1u);
}

// The same calls as after a teardown, but on a host that was never started; Lua::luaState must
// also not be created on demand by them.
TEST_F(LuaHostTest, CallsBeforeInitializeReturnNull) {
  EXPECT_FALSE(Lua::initialized);
  EXPECT_TRUE(Lua::DoFunction_Return("LuaArtifact", "Echo", Value(1)).IsNil());
  EXPECT_FALSE(Lua::DoFunction_Return_Array("LuaArtifact", "List").has_value());
  EXPECT_FALSE(Lua::DoString("return 1").has_value());
  Lua::DoFunction("LuaArtifact", "Update");
  Lua::MemoryCollect();
  EXPECT_EQ(Lua::luaState, nullptr);
}

TEST_F(LuaHostTest, ScriptsThatDoNotDecipherCountAsMissing) {
  // The file exists, so the host starts directly, but its content fails to decipher. That failure
  // is logged, and loading the main module then raises an error naming the file.
  persistent.Write("Lua/Logic/LuaArtifact.lua", "LuaArtifact = {}");  // plain text
  testing_support::LogCapture log;
  try {
    Lua::Initialize();
    ADD_FAILURE() << "no error raised";
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("Logic/LuaArtifact.lua"), std::string::npos) << e.message();
  }
  EXPECT_TRUE(log.Contains("A Cryptographic error occurred : "));
  // The flag is already set when the main module raises, so it stays true after the error.
  EXPECT_TRUE(Lua::initialized);
}

TEST_F(LuaHostTest, UpdateRoadRunsTheResourceUpdateOnCoroutines) {
  startup->enableUpdate = true;
  WriteScript("Logic/LuaArtifact", "LuaArtifact = { up = true }");
  Lua::Initialize();
  // The update has been requested, but the host is not up yet; that takes further frames.
  EXPECT_EQ(startup->updates, 1);
  EXPECT_FALSE(Lua::initialized);
  ASSERT_TRUE(RunUntil([] { return Lua::initialized; }));
  EXPECT_TRUE(Lua::luaState->Get("LuaArtifact.up").AsBool());
  EXPECT_EQ(Lua::luaUpdateError, "");
}

TEST_F(LuaHostTest, FailedUpdateIsKeptAndLogged) {
  startup->enableUpdate = true;
  startup->failReason = "script list unreachable";
  testing_support::LogCapture log;
  Lua::Initialize();
  ASSERT_TRUE(RunUntil([] { return !Lua::luaUpdateError.empty(); }));
  EXPECT_EQ(Lua::luaUpdateError, "script list unreachable");
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "script list unreachable"), 1u);
  // Extra frames would reveal a start that happens late in spite of the failed update.
  stepper.Frames(3);
  EXPECT_FALSE(Lua::initialized);
  EXPECT_EQ(Lua::luaState, nullptr);

  // The next Initialize clears the reason.
  startup->enableUpdate = false;
  WriteScript("Logic/LuaArtifact", "LuaArtifact = {}");
  Lua::Initialize();
  EXPECT_EQ(Lua::luaUpdateError, "");
}

TEST_F(LuaHostTest, ASecondInitializeStopsTheEarlierUpdate) {
  startup->enableUpdate = true;
  WriteScript("Logic/LuaArtifact", "LuaArtifact = {}");
  Lua::Initialize();
  // One frame lets the first update get under way, so the second Initialize meets a round in
  // progress.
  stepper.Frames(1);
  Lua::Initialize();
  EXPECT_EQ(startup->updates, 2);
  ASSERT_TRUE(RunUntil([] { return Lua::initialized; }));
  // A state built by the earlier round would replace this one and lose the marker.
  Lua::luaState->DoString("marker = 7");
  // Six frames give a surviving first round time to finish; the global is still there only if the
  // state was not rebuilt.
  stepper.Frames(6);
  EXPECT_EQ(Lua::luaState->Get("marker").AsNumber(), 7);
}

// ---- LuaBehaviour ----

TEST(LuaBehaviourName, ModuleNames) {
  // The cases cover repeated and inner matches. "Item_UI_(Clone)x" first becomes
  // "Item_UI(Clone)x", then "Item_UIx"; the underscore after "Item" stays because it does not
  // follow "UI".
  const std::pair<const char*, const char*> cases[] = {
      {"UI_Bag(Clone)", "UIBag"},
      {"UI_UI_Shop(Clone)(Clone)", "UIUIShop"},
      {"Plain", "Plain"},
      {"Item_UI_(Clone)x", "Item_UIx"},
  };
  for (const auto& [object, module] : cases) {
    EXPECT_EQ(LuaBehaviour::ModuleName(object), module) << object;
  }
}

// Each handler stores its argument in the module table, where the test reads it back. Sizes
// returns a table, so the array conversion is checked through LuaBehaviour too.
constexpr const char* kBagMain = R"lua(
LuaArtifact = {}
UIBag = {}
function UIBag.Awake(go) UIBag.awake = go end
function UIBag.Start(a) UIBag.start = a end
function UIBag.OnClick(a) UIBag.clicks = (UIBag.clicks or 0) + 1; UIBag.click = a end
function UIBag.Sizes(a) return {a.Length, "n"} end
)lua";

// The object is created after Initialize because creation is forwarded only to a running host; the
// single frame then lets Start run.
TEST_F(LuaHostTest, LuaBehaviourForwardsToItsModule) {
  WriteScript("Logic/LuaArtifact", kBagMain);
  Lua::Initialize();
  vorta::SceneObject* bag = vorta::SceneObject::Create("UI_Bag(Clone)");
  auto* behaviour = bag->CreateComponent<LuaBehaviour>();
  stepper.Frames(1);

  vorta::lua::LuaState& state = *Lua::luaState;
  EXPECT_EQ(state.Get("UIBag.awake").AsObject().GetOrNull(), bag);
  EXPECT_EQ(state.Get("UIBag.start").kind(), Value::Kind::Array);
  EXPECT_EQ(state.Get("UIBag.start").AsArray()->size(), 0u);
  // The values land under the raw object name.
  EXPECT_EQ(state.Get("UI_Bag(Clone).gameObject").AsObject().GetOrNull(), bag);
  EXPECT_EQ(state.Get("UI_Bag(Clone).transform").AsObject().GetOrNull(), &bag->GetTransform());

  behaviour->OnClick();
  EXPECT_EQ(state.Get("UIBag.click").kind(), Value::Kind::Array);
  behaviour->OnClickEvent(bag);
  // Both click paths reach the same Lua function, so the counter stands at two and the stored
  // argument is now the scene object.
  EXPECT_EQ(state.Get("UIBag.clicks").AsInteger(), 2);
  EXPECT_EQ(state.Get("UIBag.click").AsObject().GetOrNull(), bag);

  // Length 2 shows that the array arrived as one argument; spread out, the first argument would be
  // the number 1.
  auto sizes = behaviour->DoFunction("Sizes", Values{1, 2});
  ASSERT_TRUE(sizes.has_value());
  EXPECT_EQ(*sizes, (Values{2, "n"}));
}

// DoFunction has no check of its own for a running host, so the empty result here comes from the
// Lua call beneath it.
TEST_F(LuaHostTest, LuaBehaviourBeforeInitializeDoesNothing) {
  vorta::SceneObject* bag = vorta::SceneObject::Create("UI_Bag(Clone)");
  auto* behaviour = bag->CreateComponent<LuaBehaviour>();
  stepper.Frames(1);
  behaviour->OnClick();
  EXPECT_FALSE(behaviour->DoFunction("Start", Values{}).has_value());
  EXPECT_EQ(Lua::luaState, nullptr);
}

}  // namespace
