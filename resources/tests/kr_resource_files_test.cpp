// KRResource's file and text helpers, called from Lua through the real bindings, confined to
// the persistent data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/platform.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "engine/lua/value.h"
#include "engine/types/errors.h"
#include "resources/lua_bindings.h"
#include "resources/rms_global.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own temp folder with the data folder as one child of it, so siblings such as
// "outside" are real, writable places that the helpers must still not touch.
class KRResourceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RMSGlobal::ResetStatics();
    persistent = (dir / "persistent").generic_string();
    fs::create_directories(persistent);
    vorta::Platform::SetPersistentDataFolder(persistent);
    stepper.Start();
    vorta::lua::BindingRegistry registry;
    artifact::resources::RegisterResourcesBindings(registry);
    state.Bind(registry);
    // The Lua global lets chunks build absolute paths by concatenation, as DelDirectoryAll takes a
    // full folder path while the text helpers also take bare names.
    state.Set("root", vorta::lua::Value(persistent));
  }
  void TearDown() override {
    vorta::Platform::Reset();
    RMSGlobal::ResetStatics();
  }

  // Gives the first result as text, with nil or no result as "<nil>". An expected "" therefore
  // means that Lua really received an empty string.
  std::string Eval(const std::string& expression) {
    auto results = state.DoString("return " + expression);
    return results.empty() || results.front().IsNil() ? "<nil>" : results.front().AsText();
  }
  void Run(const std::string& chunk) { state.DoString(chunk); }
  // Returns "" when the chunk runs through, so expecting "" asserts that nothing was raised. Other
  // exception types are not caught and fail the test.
  std::string LuaError(const std::string& chunk) {
    try {
      state.DoString(chunk);
    } catch (const vorta::lua::LuaError& e) {
      return e.what();
    }
    return "";
  }
  // Every path below the test folder with its content ("" for folders), for "nothing changed".
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      const std::string rel = fs::relative(e.path(), dir.path()).generic_string();
      // is_regular_file follows links, hence the extra symlink test: a link is recorded by its
      // path alone. The iterator does not descend into linked folders by default, so their files
      // appear just once, under the real folder.
      all[rel] = e.is_regular_file() && !e.is_symlink() ? dir.Read(rel) : "";
    }
    return all;
  }

  testing_support::LogCapture capture;
  testing_support::TempDir dir;
  testing_support::FrameStepper stepper;
  vorta::lua::LuaState state;
  std::string persistent;
};

TEST_F(KRResourceFilesTest, WriteReadAndRemoveText) {
  Run(R"(KRResource.WriteText("notes.txt", "héllo\n"))");
  // The first three bytes are the UTF-8 byte order mark, which WriteText puts in front and
  // ReadText takes off again. The escape ends at "h" because that is no hex digit.
  EXPECT_EQ(dir.Read("persistent/notes.txt"), "\xEF\xBB\xBFh\xC3\xA9llo\n") << "with its mark";
  EXPECT_EQ(Eval(R"(KRResource.ReadText("notes.txt"))"), "h\xC3\xA9llo\n");
  EXPECT_EQ(Eval(R"(KRResource.ReadText("  notes.txt  "))"), "h\xC3\xA9llo\n") << "trimmed";
  EXPECT_EQ(Eval(R"(KRResource.ReadText("missing.txt"))"), "");

  // Empty and nil texts leave the file as it was.
  Run(R"(KRResource.WriteText("notes.txt", ""))");
  Run(R"(KRResource.WriteText("notes.txt", nil))");
  EXPECT_EQ(dir.Read("persistent/notes.txt"), "\xEF\xBB\xBFh\xC3\xA9llo\n");
  // A table is neither text nor nil, so this call raises where the two before it pass silently.
  EXPECT_NE(LuaError(R"(KRResource.WriteText("notes.txt", {}))"), "");

  Run(R"(KRResource.RemoveFile("notes.txt"))");
  EXPECT_FALSE(fs::exists(dir / "persistent/notes.txt"));
  EXPECT_EQ(LuaError(R"(KRResource.RemoveFile("notes.txt"))"), "") << "a missing file is no error";
}

TEST_F(KRResourceFilesTest, DelDirectoryAllEmptiesTheFolderAndKeepsIt) {
  dir.Write("persistent/cache/a.txt", "a");
  dir.Write("persistent/cache/sub/b.txt", "b");
  dir.Write("persistent/cache/sub/deeper/c.txt", "c");
  dir.Write("persistent/other/d.txt", "d");
  dir.Write("persistent/third/e.txt", "e");
  // A link inside goes as a link; what it points at stays.
  dir.Write("outside/keep.txt", "keep");
  // One link sits directly in the emptied folder and one a level deeper, so both the top level and
  // the recursion have to remove a link without entering it.
  fs::create_directory_symlink(dir / "outside", dir / "persistent/cache/out");
  fs::create_directory_symlink(dir / "outside", dir / "persistent/cache/sub/out");
  Run(R"(KRResource.DelDirectoryAll(root .. "/cache"))");
  EXPECT_TRUE(fs::is_directory(dir / "persistent/cache"));
  EXPECT_TRUE(fs::is_empty(dir / "persistent/cache"));
  EXPECT_EQ(dir.Read("outside/keep.txt"), "keep");
  EXPECT_EQ(dir.Read("persistent/other/d.txt"), "d");

  // The missing folder stands between two real ones: "third" is emptied only if the loop carries
  // on after it.
  Run(R"(KRResource.DelDirectorySAll({root .. "/other", root .. "/missing", root .. "/third"}))");
  EXPECT_TRUE(fs::is_empty(dir / "persistent/other"));
  EXPECT_TRUE(fs::is_empty(dir / "persistent/third"));

  // The data folder itself may be emptied.
  Run(R"(KRResource.DelDirectoryAll(root))");
  EXPECT_TRUE(fs::is_directory(dir / "persistent"));
  EXPECT_TRUE(fs::is_empty(dir / "persistent"));
}

TEST_F(KRResourceFilesTest, NamesAndPathsOutsideTheDataFolderAreRefused) {
  dir.Write("outside/keep.txt", "keep");
  dir.Write("persistent/inside/x.txt", "x");
  fs::create_directory_symlink(dir / "outside", dir / "persistent/link");
  // Taken after the link and files are in place, so every chunk below is compared with the same
  // starting state.
  const auto before = Snapshot();

  const std::string outside = (dir / "outside").generic_string();
  // The ways out tried here are parent hops, absolute paths, a link inside the data folder, an
  // empty name and a relative folder. For example, "inside/../../outside/new.txt" starts with an
  // existing folder but climbs from persistent/inside past persistent and ends in outside.
  const std::vector<std::string> chunks = {
      R"(KRResource.WriteText("../outside/keep.txt", "changed"))",
      R"(KRResource.WriteText("inside/../../outside/new.txt", "new"))",
      "KRResource.WriteText(\"" + outside + "/keep.txt\", \"changed\")",
      R"(KRResource.RemoveFile("../outside/keep.txt"))",
      "KRResource.RemoveFile(\"" + outside + "/keep.txt\")",
      R"(KRResource.RemoveFile(""))",
      R"(KRResource.WriteText("link/keep.txt", "changed"))",
      R"(KRResource.WriteText("link/new.txt", "new"))",
      R"(KRResource.RemoveFile("link/keep.txt"))",
      R"(KRResource.ReadText("link/keep.txt"))",
      "KRResource.DelDirectoryAll(\"" + outside + "\")",
      R"(KRResource.DelDirectoryAll(root .. "/.."))",
      R"(KRResource.DelDirectoryAll(root .. "/inside/../.."))",
      R"(KRResource.DelDirectoryAll(root .. "/link"))",
      R"(KRResource.DelDirectorySAll({root .. "/link"}))",
      R"(KRResource.DelDirectoryAll("x"))",
  };
  for (const std::string& chunk : chunks) {
    SCOPED_TRACE(chunk);
    capture.Clear();
    // A refusal does not raise in Lua. It shows as exactly one error in the log, counted per chunk
    // because the capture is cleared first, and as an unchanged folder tree.
    EXPECT_EQ(LuaError(chunk), "");
    EXPECT_EQ(capture.Count(vorta::LogLevel::Error, "refused"), 1u);
    EXPECT_EQ(Snapshot(), before);
  }
  // A refused read gives the same "" as a missing file; "keep" here would mean that the outside
  // content came through.
  EXPECT_EQ(Eval(R"(KRResource.ReadText("../outside/keep.txt"))"), "");
  EXPECT_EQ(Eval("KRResource.ReadText(\"" + outside + "/keep.txt\")"), "");
  EXPECT_EQ(Eval(R"(KRResource.ReadText("link/keep.txt"))"), "");
}

}  // namespace
