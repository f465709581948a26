/*
 * Tests the copying of shipped scripts into the persistent folder, mostly through Lua::Initialize,
 * which copies first when no scripts are there and then starts the host. Each test ships files and
 * a list, initializes, and steps frames with RunUntil until the host is up or a log line appears.
 * Progress is observed from outside, by counting files in temporary folders and by reading the
 * captured log. The helpers of LuaCopyTest do the shipping, counting and final comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/lua_host/lua.h"
#include "app/lua_host/lua_localizer.h"
#include "app/schedulers/coroutines.h"
#include "app/tests/support/lua_host_fixture.h"
#include "engine/io/files.h"

namespace {

using app_test::DebugSwitch;
using app_test::Encipher;
using app_test::LuaHostTest;
using vorta::LogLevel;

// Requires a second script while loading, so the value of LuaArtifact.a proves that both copied
// files can be found and deciphered.
constexpr const char* kMain = R"lua(
LuaArtifact = { a = require("Logic/A").name }
)lua";

// Works on two folders, shipped as the source and persistent as the destination of a copy.
class LuaCopyTest : public LuaHostTest {
 protected:
  // A shipped, enciphered script; returns its bytes.
  std::string Ship(const std::string& rel, const std::string& source) {
    // The enciphered bytes are kept for the caller, because the copy is compared with them and not
    // with the readable source.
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

  // True for folders as well, which lets a test ask for "Lua" itself.
  bool Copied(const std::string& rel) { return std::filesystem::exists(persistent / rel); }

  // Files of unfinished copies (the temporary folders beside "Lua").
  int Staged() {
    int n = 0;
    for (const auto& folder : std::filesystem::directory_iterator(persistent.path())) {
      // Skips a finished "Lua" folder, so the count falls back to zero once the rename is done.
      if (!vorta::io::IsTempName(folder.path().filename().string())) continue;
      for (const auto& f : std::filesystem::recursive_directory_iterator(folder.path())) {
        // Subfolders such as "Logic" turn up in the recursive walk too and must not count.
        n += f.is_regular_file() ? 1 : 0;
      }
    }
    return n;
  }

  // What is left in the persistent folder, by name.
  std::vector<std::string> PersistentNames() {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(persistent.path())) {
      // Directory order is unspecified; the comparison made with this result expects a single
      // name, so it does not matter.
      names.push_back(f.path().filename().string());
    }
    return names;
  }

  // Four shipped scripts; the main module needs two of them.
  std::vector<std::string> ShipFour() {
    std::vector<std::string> rels = {"Lua/Logic/LuaArtifact.lua", "Lua/Logic/A.lua",
                                     "Lua/Logic/B.lua", "Lua/C.lua"};
    // Joins the results of two more scripts, so "AB" appears only when all three files have been
    // copied intact.
    Ship(rels[0], "LuaArtifact = { a = require('Logic/A') .. require('Logic/B') }");
    Ship(rels[1], "return 'A'");
    Ship(rels[2], "return 'B'");
    Ship(rels[3], "return 'C'");
    std::string list;
    // The newline after the last path makes a fifth, empty entry, which the copy skips.
    for (const auto& rel : rels) list += rel + "\n";
    shipped.Write("LuaScriptPathList.txt", list);
    return rels;
  }

  void ExpectAllCopiedAndRunning(const std::vector<std::string>& rels) {
    for (const auto& rel : rels) EXPECT_EQ(persistent.Read(rel), shipped.Read(rel)) << rel;
    // The sole name "Lua" also proves that no temporary folder was left behind.
    EXPECT_EQ(PersistentNames(), std::vector<std::string>{"Lua"});
    // Fatal, because the next line dereferences the state.
    ASSERT_TRUE(Lua::luaState);
    EXPECT_EQ(Lua::luaState->Get("LuaArtifact.a").AsText(), "AB");
    EXPECT_EQ(Lua::luaMainError, "");
  }
};

TEST_F(LuaCopyTest, CopyCutShortLeavesNoLuaFolderAndIsRedoneInFull) {
  const std::vector<std::string> rels = ShipFour();
  Lua::Initialize();
  // Cut the first copy short after two files, as a kill or the end of the run would.
  ASSERT_TRUE(RunUntil([&] {
    // Checked at each poll, so "Lua" must stay absent throughout the copy and not just at its end.
    EXPECT_FALSE(Copied("Lua"));
    return Staged() >= 2;
  }));
  // Stops the task with files still to come, so the rename that would create "Lua" is not reached.
  Coroutines::StopCoroutine();
  stepper.Frames(2);
  // The half-made copy must not be taken for a finished one.
  EXPECT_FALSE(Lua::CheckCopyLuaFiles());
  EXPECT_FALSE(Lua::initialized);

  // The next start copies again, and its leftover folder goes.
  Lua::Initialize();
  ASSERT_TRUE(RunUntil([] { return Lua::initialized; }));
  ExpectAllCopiedAndRunning(rels);
}

TEST_F(LuaCopyTest, NewerCopySupersedesOneStillRunning) {
  const std::vector<std::string> rels = ShipFour();
  testing_support::LogCapture log;
  Lua::Initialize();
  // One staged file shows that the first copy is past reading its list and in the middle of its
  // files.
  ASSERT_TRUE(RunUntil([&] { return Staged() >= 1; }));
  Lua::Initialize();
  ASSERT_TRUE(RunUntil([] { return Lua::initialized; }));
  // Gives the older copy time to wake, notice the newer one and remove its folder.
  stepper.Frames(5);
  // One copy finished and called back; the superseded one left nothing behind.
  EXPECT_EQ(log.Count(LogLevel::Warning, "※ Copy .lua Files Over."), 1u);
  ExpectAllCopiedAndRunning(rels);
}

TEST_F(LuaCopyTest, FaultsOfTheShippedDataAreErrorsWithDebugModeOff) {
  // Silences the lines logged through D, so the errors counted below are those of the engine log.
  DebugSwitch off{false};
  Ship("Lua/Logic/LuaArtifact.lua", "LuaArtifact = {}");
  Ship("Extra/x.lua", "return 1");
  // A plain file occupies the name "Extra", so creating the folder for "Extra/x.lua" fails. That
  // entry is not below "Lua/" and is therefore written directly to the persistent folder.
  persistent.Write("Extra", "a file where a folder is needed");
  // Four entries, one per outcome: refused as unsafe, not writable, not readable, and copied.
  shipped.Write("LuaScriptPathList.txt",
                "../outside.lua\nExtra/x.lua\nLua/Missing.lua\nLua/Logic/LuaArtifact.lua\n");
  testing_support::LogCapture log;
  Lua::Initialize();
  ASSERT_TRUE(RunUntil([] { return Lua::initialized; }));
  EXPECT_EQ(log.Count(LogLevel::Error, "※ Unsafe LuaFilePath skipped : ../outside.lua"), 1u);
  EXPECT_EQ(log.Count(LogLevel::Error,
                      "※ Write LuaFile failed : " + persistent.str() + "/Extra/x.lua : "),
            1u);
  // The Part's own lines stay debug-only.
  EXPECT_EQ(log.Count(LogLevel::Error, "※ 取 LuaFile 錯誤"), 0u);
  EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
  EXPECT_TRUE(Copied("Lua/Logic/LuaArtifact.lua"));
}

TEST_F(LuaCopyTest, CopiesInListOrderOneFileAtATimeThenStarts) {
  const std::string main = Ship("Lua/Logic/LuaArtifact.lua", kMain);
  const std::string a = Ship("Lua/Logic/A.lua", "return { name = 'A' }");
  const std::string b = Ship("Lua/B.lua", "return {}");
  // Mixes the accepted forms: a '|' suffix, "\r\n" and "\n" line ends, backslashes as separators,
  // and a closing newline.
  shipped.Write("LuaScriptPathList.txt",
                "Lua/Logic/LuaArtifact.lua|0123456789abcdef0123456789abcdef\r\n"
                "Lua\\Logic\\A.lua\r\nLua/B.lua\n");
  testing_support::LogCapture log;

  Lua::Initialize();
  EXPECT_FALSE(Lua::initialized);
  const std::vector<std::string> order = {"Lua/Logic/LuaArtifact.lua", "Lua/Logic/A.lua",
                                          "Lua/B.lua"};
  ASSERT_TRUE(RunUntil([&] {
    // Once the host is up, the temporary folder has become "Lua" and Staged() would return 0, so
    // the full count is used in its place.
    const int copied = Lua::initialized ? 3 : Staged();
    // A file task starts only once the one before it has written its file.
    EXPECT_LE(After(log, LogLevel::Warning, "※ LuaFilePath : ").size(),
              static_cast<std::size_t>(copied) + 1);
    if (Lua::initialized) {
      EXPECT_EQ(copied, 3);
    }
    return Lua::initialized;
  }));

  std::vector<std::string> expected;
  // The logged paths are absolute and use '/', even for the entry that was listed with
  // backslashes.
  for (const auto& rel : order) expected.push_back(shipped.str() + "/" + rel);
  EXPECT_EQ(After(log, LogLevel::Warning, "※ LuaFilePath : "), expected);
  EXPECT_EQ(After(log, LogLevel::Warning, "※ ListPath : "),
            std::vector<std::string>{shipped.str() + "/LuaScriptPathList.txt"});
  // Three paths and the empty entry after the last newline make four.
  EXPECT_EQ(log.Count(LogLevel::Warning, "※ LuaFileCount : 4"), 1u);
  // The trailing newline's empty entry, with the count of files copied before it.
  EXPECT_EQ(log.Count(LogLevel::Warning, "※ FilePath[3] is Empty."), 1u);
  const auto messages = log.Messages();
  ASSERT_FALSE(messages.empty());
  // Nothing may be logged after the closing line, which the copy writes just before it calls back.
  EXPECT_EQ(messages.back(), "※ Copy .lua Files Over.");

  // Copied as they are, still enciphered; the state reads them through the cipher.
  EXPECT_EQ(persistent.Read("Lua/Logic/LuaArtifact.lua"), main);
  EXPECT_EQ(persistent.Read("Lua/Logic/A.lua"), a);
  EXPECT_EQ(persistent.Read("Lua/B.lua"), b);
  EXPECT_EQ(Lua::luaState->Get("LuaArtifact.a").AsText(), "A");
}

TEST_F(LuaCopyTest, ShippedFolderInPackageForm) {
  const std::string main = Ship("Lua/Logic/LuaArtifact.lua", "LuaArtifact = {}");
  // No newline at the end, so the list holds exactly one entry.
  shipped.Write("LuaScriptPathList.txt", "Lua/Logic/LuaArtifact.lua");
  // Switched on after the files are in place and before the copy begins. The relative path must
  // still come out right when the shipped folder is given in this form.
  vorta::Platform::SetShippedPackageForm(true);
  Lua::Initialize();
  ASSERT_TRUE(RunUntil([] { return Lua::initialized; }));
  EXPECT_EQ(persistent.Read("Lua/Logic/LuaArtifact.lua"), main);
}

TEST_F(LuaCopyTest, UnreadableAndUnsafeEntriesAreSkipped) {
  Ship("Lua/Logic/LuaArtifact.lua", "LuaArtifact = {}");
  // One path that does not exist, five that leave the folder or are absolute, and one good path at
  // the end, which shows that the earlier ones do not stop the copy.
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
  // Looks beside the persistent folder, where "../outside.lua" would have landed if it had been
  // followed.
  EXPECT_FALSE(std::filesystem::exists(persistent.path().parent_path() / "outside.lua"));
  EXPECT_FALSE(std::filesystem::exists(persistent.path().parent_path() / "x.lua"));
}

// No list is shipped here, so its request fails and the copy runs with no entries; the host must
// start all the same.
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
  // The table is assigned before the error, so its presence later shows that the state was kept.
  Ship("Lua/Logic/LuaArtifact.lua", "LuaArtifact = {}\nerror('main module broke')");
  shipped.Write("LuaScriptPathList.txt", "Lua/Logic/LuaArtifact.lua");
  testing_support::LogCapture log;
  Lua::Initialize();
  // The start happens in a frame task after the copy, so the error shows up in the log and is not
  // raised to this test.
  ASSERT_TRUE(RunUntil([&] { return log.Count(LogLevel::Error, "main module broke") > 0; }));
  EXPECT_TRUE(Lua::initialized);
  auto later = Lua::DoString("return LuaArtifact ~= nil");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(*later, Lua::Values{true});
}

TEST_F(LuaCopyTest, StalePersistentScriptsAreClearedFirst) {
  persistent.Write("Lua/old.lua", "stale");
  // An empty file, unlike a missing one, is read successfully.
  shipped.Write("LuaScriptPathList.txt", "");
  testing_support::LogCapture log;
  int calls = 0;
  // Called directly, without Initialize, so that the callback can be counted.
  LuaLocalizer::CopyLuaFilesToPersistent([&] { ++calls; });
  // Checked before any frame has passed: the clearing is done inside the call and not by the task
  // it starts.
  EXPECT_EQ(log.Count(LogLevel::Warning, "※ PersistentDataPath 已存在 Lua Script，清除中..."), 1u);
  EXPECT_FALSE(Copied("Lua/old.lua"));
  ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
  // Further frames would expose a second callback.
  stepper.Frames(3);
  EXPECT_EQ(calls, 1);
  // An empty list is one empty entry.
  EXPECT_EQ(log.Count(LogLevel::Warning, "※ FilePath[0] is Empty."), 1u);
}

TEST_F(LuaCopyTest, ASecondInitializeStopsTheEarlierCopy) {
  Ship("Lua/Logic/LuaArtifact.lua", "LuaArtifact = {}");
  shipped.Write("LuaScriptPathList.txt", "Lua/Logic/LuaArtifact.lua");
  // Both calls fall in the same frame, so the earlier copy is replaced before any frame has been
  // stepped.
  Lua::Initialize();
  Lua::Initialize();
  ASSERT_TRUE(RunUntil([] { return Lua::initialized; }));
  Lua::luaState->DoString("marker = 7");
  // If the earlier round were still alive, it would build a new state within these frames and the
  // marker would be gone.
  stepper.Frames(6);
  EXPECT_EQ(Lua::luaState->Get("marker").AsNumber(), 7);
}

}  // namespace
