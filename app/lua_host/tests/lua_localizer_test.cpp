#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/lua_host/lua.h"
#include "app/lua_host/lua_localizer.h"
#include "app/tests/support/lua_host_fixture.h"

namespace {

using app_test::Encipher;
using app_test::LuaHostTest;
using vorta::LogLevel;

constexpr const char* kMain = R"lua(
LuaArtifact = { a = require("Logic/A").name }
)lua";

class LuaCopyTest : public LuaHostTest {
 protected:
  // A shipped, enciphered script; returns its bytes.
  std::string Ship(const std::string& rel, const std::string& source) {
    const std::string bytes = Encipher(source);
    shipped.Write(rel, bytes);
    return bytes;
  }

  // Messages of `level` that start with `prefix`, with the prefix removed.
  static std::vector<std::string> After(const testing_support::LogCapture& log, LogLevel level,
                                        const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : log.Entries()) {
      if (e.level == level && e.message.starts_with(prefix)) {
        out.push_back(e.message.substr(prefix.size()));
      }
    }
    return out;
  }

  bool Copied(const std::string& rel) { return std::filesystem::exists(persistent / rel); }
};

TEST_F(LuaCopyTest, CopiesInListOrderOneFileAtATimeThenStarts) {
  const std::string main = Ship("Lua/Logic/LuaArtifact.lua", kMain);
  const std::string a = Ship("Lua/Logic/A.lua", "return { name = 'A' }");
  const std::string b = Ship("Lua/B.lua", "return {}");
  shipped.Write("LuaScriptPathList.txt",
                "Lua/Logic/LuaArtifact.lua|0123456789abcdef0123456789abcdef\r\n"
                "Lua\\Logic\\A.lua\r\nLua/B.lua\n");
  testing_support::LogCapture log;

  Lua::Initialize();
  EXPECT_FALSE(Lua::initialized);
  const std::vector<std::string> order = {"Lua/Logic/LuaArtifact.lua", "Lua/Logic/A.lua",
                                          "Lua/B.lua"};
  ASSERT_TRUE(RunUntil([&] {
    int copied = 0;
    for (const auto& rel : order) copied += Copied(rel) ? 1 : 0;
    // A file task starts only once the one before it has written its file.
    EXPECT_LE(After(log, LogLevel::Warning, "※ LuaFilePath : ").size(),
              static_cast<std::size_t>(copied) + 1);
    if (Lua::initialized) {
      EXPECT_EQ(copied, 3);
    }
    return Lua::initialized;
  }));

  std::vector<std::string> expected;
  for (const auto& rel : order) expected.push_back(shipped.str() + "/" + rel);
  EXPECT_EQ(After(log, LogLevel::Warning, "※ LuaFilePath : "), expected);
  EXPECT_EQ(After(log, LogLevel::Warning, "※ ListPath : "),
            std::vector<std::string>{shipped.str() + "/LuaScriptPathList.txt"});
  EXPECT_EQ(log.Count(LogLevel::Warning, "※ LuaFileCount : 4"), 1u);
  // The trailing newline's empty entry, with the count of files copied before it.
  EXPECT_EQ(log.Count(LogLevel::Warning, "※ FilePath[3] is Empty."), 1u);
  const auto messages = log.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "※ Copy .lua Files Over.");

  // Copied as they are, still enciphered; the state reads them through the cipher.
  EXPECT_EQ(persistent.Read("Lua/Logic/LuaArtifact.lua"), main);
  EXPECT_EQ(persistent.Read("Lua/Logic/A.lua"), a);
  EXPECT_EQ(persistent.Read("Lua/B.lua"), b);
  EXPECT_EQ(Lua::luaState->Get("LuaArtifact.a").AsText(), "A");
}

TEST_F(LuaCopyTest, ShippedFolderInPackageForm) {
  const std::string main = Ship("Lua/Logic/LuaArtifact.lua", "LuaArtifact = {}");
  shipped.Write("LuaScriptPathList.txt", "Lua/Logic/LuaArtifact.lua");
  vorta::Platform::SetShippedPackageForm(true);
  Lua::Initialize();
  ASSERT_TRUE(RunUntil([] { return Lua::initialized; }));
  EXPECT_EQ(persistent.Read("Lua/Logic/LuaArtifact.lua"), main);
}

TEST_F(LuaCopyTest, UnreadableAndUnsafeEntriesAreSkipped) {
  Ship("Lua/Logic/LuaArtifact.lua", "LuaArtifact = {}");
  shipped.Write("LuaScriptPathList.txt",
                "Lua/Missing.lua\n"
                "../outside.lua\n"
                "/abs/x.lua|ffff\n"
                "Lua/../../x.lua\n"
                "Lua\\..\\..\\y.lua\n"
                "C:/z.lua\n"
                "Lua/Logic/LuaArtifact.lua\n");
  testing_support::LogCapture log;
  Lua::Initialize();
  ASSERT_TRUE(RunUntil([] { return Lua::initialized; }));

  EXPECT_EQ(log.Count(LogLevel::Error, "※ 取 LuaFile 錯誤, www.Error : "), 1u);
  EXPECT_EQ(log.Count(LogLevel::Error, "※ Unsafe LuaFilePath skipped : "), 5u);
  // The unreadable entry counts as a file task; refused ones do not.
  EXPECT_EQ(log.Count(LogLevel::Warning, "※ FilePath[2] is Empty."), 1u);
  EXPECT_TRUE(Copied("Lua/Logic/LuaArtifact.lua"));
  EXPECT_FALSE(Copied("Lua/Missing.lua"));
  EXPECT_FALSE(std::filesystem::exists(persistent.path().parent_path() / "outside.lua"));
  EXPECT_FALSE(std::filesystem::exists(persistent.path().parent_path() / "x.lua"));
}

TEST_F(LuaCopyTest, UnreadableListCopiesNothingAndStillCallsBack) {
  testing_support::LogCapture log;
  Lua::Initialize();
  ASSERT_TRUE(RunUntil([] { return Lua::initialized; }));
  EXPECT_EQ(log.Count(LogLevel::Error, "※ 取 LuaScriptPathList.txt 錯誤, www.Error : "), 1u);
  EXPECT_EQ(log.Count(LogLevel::Warning, "※ LuaFilePath : "), 0u);
  // The main module is then missing; the frame task reports it.
  EXPECT_GE(log.Count(LogLevel::Error, "Logic/LuaArtifact.lua"), 1u);
}

TEST_F(LuaCopyTest, MainModuleErrorIsLoggedAndTheHostStaysInitialized) {
  Ship("Lua/Logic/LuaArtifact.lua", "LuaArtifact = {}\nerror('main module broke')");
  shipped.Write("LuaScriptPathList.txt", "Lua/Logic/LuaArtifact.lua");
  testing_support::LogCapture log;
  Lua::Initialize();
  ASSERT_TRUE(RunUntil([&] { return log.Count(LogLevel::Error, "main module broke") > 0; }));
  EXPECT_TRUE(Lua::initialized);
  auto later = Lua::DoString("return LuaArtifact ~= nil");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(*later, Lua::Values{true});
}

TEST_F(LuaCopyTest, StalePersistentScriptsAreClearedFirst) {
  persistent.Write("Lua/old.lua", "stale");
  shipped.Write("LuaScriptPathList.txt", "");
  testing_support::LogCapture log;
  int calls = 0;
  LuaLocalizer::CopyLuaFilesToPersistent([&] { ++calls; });
  EXPECT_EQ(log.Count(LogLevel::Warning, "※ PersistentDataPath 已存在 Lua Script，清除中..."), 1u);
  EXPECT_FALSE(Copied("Lua/old.lua"));
  ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
  stepper.Frames(3);
  EXPECT_EQ(calls, 1);
  // An empty list is one empty entry.
  EXPECT_EQ(log.Count(LogLevel::Warning, "※ FilePath[0] is Empty."), 1u);
}

}  // namespace
