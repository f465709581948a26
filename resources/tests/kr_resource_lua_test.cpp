// KRResource's asset requests as the scripts see them, through the real binding layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/lua_bind_engine_values.h"
#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "resources/lua_bindings.h"
#include "resources/tests/load_fixture.h"

namespace {

using vorta::lua::LuaError;
using vorta::lua::Value;

// These are globals, so later chunks in the same state can use them, and calls keeps growing
// across chunks. Level 2 in eq's error blames the line that called eq. fails turns a raised error
// into its message and gives nil when the function succeeds.
constexpr std::string_view kPrelude = R"lua(
  function eq(actual, expected, what)
    if actual ~= expected then
      error(what .. ": got " .. tostring(actual) .. ", expected " .. tostring(expected), 2)
    end
  end
  function fails(f, ...)
    local ok, err = pcall(f, ...)
    return not ok and tostring(err) or nil
  end
  calls = {}
  function record(n, a, args) calls[#calls + 1] = {name = n, asset = a, args = args} end
)lua";

class KRResourceLua : public resources_test::LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    vorta::lua::BindingRegistry registry;
    artifact::resources::RegisterResourcesBindings(registry);
    RegisterEngineValueBindings(registry);
    state.Bind(registry);
    state.DoString(kPrelude, "prelude");
  }

  // Turns a Lua error into a recorded failure and lets the test go on, so one broken chunk does
  // not hide later checks.
  void Run(std::string_view chunk) {
    try {
      state.DoString(chunk, "test");
    } catch (const LuaError& e) {
      ADD_FAILURE() << e.message();
    }
  }
  Value Get(std::string_view expression) {
    // at(0) throws if the chunk returns nothing, and Lua errors are not caught here, so a bad
    // expression ends the test.
    return state.DoString(std::string("return ") + std::string(expression), "get").at(0);
  }

  vorta::lua::LuaState state;
};

TEST_F(KRResourceLua, LoadCallsTheLuaFunctionWithNameAssetAndExtraArguments) {
  Install();
  Run(R"lua(
    KRResource.Load("Hello", "", record, 1, 2)
    KRResource.Load("hello", "", record)
    eq(#calls, 0, "called inside Load")
  )lua");
  // Load does not call back while it runs; the chunk above sees zero calls. The callbacks arrive
  // as frames are stepped, within 20 at most.
  ASSERT_TRUE(stepper.RunUntil([&] { return Get("#calls").AsInteger() == 2; }, 20));
  // The name comes back exactly as the script wrote it, although "Hello" and "hello" find the same
  // asset. The extra arguments arrive as an array counted from 0, or as nil when there were none.
  Run(R"lua(
    eq(calls[1].name, "Hello", "name")
    eq(calls[1].args[0], 1, "args[0]")
    eq(calls[1].args[1], 2, "args[1]")
    eq(calls[2].name, "hello", "second name")
    eq(calls[2].args, nil, "no extra arguments: no array")
    eq(calls[1].asset.text, "hello", "the text asset's text")
    local err = fails(function() calls[1].asset.text = "x" end)
    eq(err ~= nil and err:find("Vorta.TextAsset.text is read-only", 1, true) ~= nil, true, err)
    eq(calls[1].asset.text, "hello", "the text after a refused assignment")
  )lua");
  const auto* text = dynamic_cast<vorta::TextAsset*>(Get("calls[1].asset").AsObject().GetOrNull());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text(), "hello");
  // Each load takes its own reference on the bundle, even for an asset that is already loaded.
  EXPECT_EQ(Refs("a"), 2);

  // nil: no callback, references all the same; a host callback object takes the host form.
  Run(R"lua(
    KRResource.Load("Hello", "", nil)
    local cb = KRResourceLoadCallback(function(n, a, args) hostCalled = n .. #args end)
    KRResource.Load("Hero", "", cb, "x")
  )lua");
  stepper.Frames(3);
  EXPECT_EQ(Get("#calls").AsInteger(), 2);
  // The name joined with the number of extra arguments, here just "x".
  EXPECT_EQ(Get("hostCalled").AsText(), "Hero1");
  // Two earlier references plus one for the load without a callback and one for Hero.
  EXPECT_EQ(Refs("a"), 4);

  // Anything else as the third argument fits no form; unknown names never call back.
  const std::string error = Get(R"(fails(KRResource.Load, "Hello", "", 5))").AsText();
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(error.rfind("invalid arguments to method: KRResource.Load\n", 0), 0u) << error;
  Run(R"lua(KRResource.Load("Missing", "", record))lua");
  stepper.Frames(3);
  EXPECT_EQ(Get("#calls").AsInteger(), 2);
  // The unknown name took no reference, so there is nothing to give back for it.
  EXPECT_EQ(Refs("a"), 4);

  // A failing callback is logged by the scheduler; the load keeps its references.
  log.Clear();
  Run(R"lua(KRResource.Load("Hello", "", function() error("callback failed here") end))lua");
  stepper.Frames(3);
  EXPECT_TRUE(log.Contains("callback failed here"));
  // The reference is taken whether or not the callback succeeds, so a script whose callback fails
  // still has one to release.
  EXPECT_EQ(Refs("a"), 5);
}

TEST_F(KRResourceLua, BuiltInResourcesReleasesChecksAndTheNoOps) {
  Install();
  testing_support::TempDir builtin;
  builtin.Write("Config/Boot.txt", "boot text");
  vorta::BuiltinResources::SetFolder(builtin.str());
  const auto* boot = dynamic_cast<vorta::TextAsset*>(
      Get(R"(KRResource.ResourcesLoad("Config/Boot"))").AsObject().GetOrNull());
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(boot->Text(), "boot text");
  EXPECT_TRUE(Get(R"(KRResource.ResourcesLoad("Config/None"))").IsNil());

  Run(R"lua(KRResource.Load("Hello", "", nil))lua");
  stepper.Frames(2);
  EXPECT_EQ(Refs("a"), 1);
  // CheckAsset ignores case. Apart from Unload, the calls after it do no loading: two return nil,
  // and LoadResByAB is judged by the count below.
  Run(R"lua(
    eq(KRResource.CheckAsset("HELLO"), true, "known")
    eq(KRResource.CheckAsset("nobody"), false, "unknown")
    KRResource.Unload("Hello")
    eq(KRResource.instance:LoadResImmediately("Hello", "a"), nil, "LoadResImmediately")
    eq(KRResource.EditorLoadSceneAsync("Town", 0), nil, "EditorLoadSceneAsync")
    KRResource.LoadResByAB("Hello", "", "a", nil, 1)
  )lua");
  stepper.Frames(2);
  // Unload gave back the single reference and LoadResByAB took none; otherwise this would be 1. At
  // zero the bundle itself is unloaded too, once frames have run.
  EXPECT_EQ(Refs("a"), 0);
  EXPECT_EQ(Record("a").State, eAssetBundleState::Unloaded);

  // The instance is read-only and keeps reading the live component.
  KRResource* instance = &KRResource::instance();
  EXPECT_NE(Get(R"(fails(function() KRResource.instance = 1 end))").AsText().find("read-only"),
            std::string::npos);
  // Compared by address: the refused assignment must not have put a Lua value in front of the live
  // component.
  EXPECT_EQ(Get("KRResource.instance").AsObject().GetOrNull(), instance);
}

}  // namespace
