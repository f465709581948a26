/*
 * Checks the script packer, its command line, option parsing and the platform set-up against real
 * files in temporary folders. The packing tests write sources, run the packer in process and read
 * the output back, often packing twice to see what a second run changes or leaves alone. Platform
 * settings are process-wide, so the test that changes them resets them at its end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/config/project_setting.h"
#include "app/crypto/crypt_utils.h"
#include "app/utils/common_utils.h"
#include "client/options.h"
#include "client/script_pack.h"
#include "client/startup.h"
#include "engine/core/platform.h"
#include "testing/temp_dir.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(PackScripts, EnciphersEveryScriptAndListsItsDigest) {
  testing_support::TempDir src;
  testing_support::TempDir shipped;
  src.Write("Logic/LuaArtifact.lua", "LuaArtifact = {}\n");
  src.Write("UI/Panels/Bag.lua", "return 1\n");
  src.Write("notes.txt", "not a script");

  // The trailing slash checks that relative paths are cut correctly: with a wrong prefix length
  // the listed names would lose or gain a character.
  client::PackResult r = client::PackScripts(src.str() + "/", shipped.str());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.entries.size(), 2u);
  const std::string list = shipped.Read("LuaScriptPathList.txt");
  std::string expected;
  // The names stand in path order, which the list must follow for the texts to be equal.
  for (const char* rel : {"Lua/Logic/LuaArtifact.lua", "Lua/UI/Panels/Bag.lua"}) {
    const std::string file = shipped.Read(rel);
    expected += std::string(rel) + "|" + CommonUtils::MD5(std::string_view(file)) + "\n";
  }
  EXPECT_EQ(list, expected);
  // Upper-case digits, and the scripts decipher back to their sources.
  EXPECT_EQ(r.entries[0].substr(r.entries[0].find('|') + 1).find_first_of("abcdef"),
            std::string::npos);
  // Comparing digests alone would also pass if the scripts had been copied unenciphered or
  // garbled, so one is deciphered back to its source.
  auto plain = CryptUtils::DeCrypt(Bytes(shipped.Read("Lua/UI/Panels/Bag.lua")),
                                   ProjectSetting::Project_EnCrypt_Key(),
                                   ProjectSetting::Project_EnCrypt_IV());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), "return 1\n");
  // The source file is not empty, so an empty read means that it was not copied.
  EXPECT_TRUE(shipped.Read("Lua/notes.txt").empty());
}

TEST(PackScripts, RefusesWhatTheListCannotCarry) {
  testing_support::TempDir shipped;
  client::PackResult missing = client::PackScripts(shipped.str() + "/none", shipped.str());
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("no source folder"), std::string::npos);

  testing_support::TempDir src;
  // '|' separates path and digest in a list line, so a name holding it could not be read back.
  src.Write("a|b.lua", "return 1");
  client::PackResult bad = client::PackScripts(src.str(), shipped.str());
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("a|b.lua"), std::string::npos);
  EXPECT_TRUE(shipped.Read("LuaScriptPathList.txt").empty());
}

// Every file below a folder with its bytes, by relative path.
std::map<std::string, std::string> Snapshot(const testing_support::TempDir& dir) {
  // Two snapshots are equal only if no file was added, removed or changed. Folders are not
  // recorded, so an extra empty one would go unnoticed.
  std::map<std::string, std::string> files;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (f.is_regular_file()) {
      const std::string rel = std::filesystem::relative(f.path(), dir.path()).generic_string();
      files[rel] = dir.Read(rel);
    }
  }
  return files;
}

TEST(PackScripts, RefusedNamesSayWhichAndWhyAndLeaveTheOutputAsItWas) {
  testing_support::TempDir src;
  testing_support::TempDir shipped;
  src.Write("Main.lua", "return 1");
  // The first pack must succeed, so that there is an earlier output for the refused run to leave
  // alone.
  ASSERT_TRUE(client::PackScripts(src.str(), shipped.str()).ok);
  const auto before = Snapshot(shipped);

  src.Write("A/New.lua", "return 2");  // fine, but must not be written either
  src.Write("a|b.lua", "return 1");
  src.Write("line\nbreak.lua", "return 1");
  // Both bad names must be reported by this single call, which shows that checking goes on after
  // the first refusal.
  client::PackResult bad = client::PackScripts(src.str(), shipped.str());
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("script name 'a|b.lua' contains '|'"), std::string::npos) << bad.error;
  EXPECT_NE(bad.error.find("script name 'line\nbreak.lua' contains a line break"),
            std::string::npos)
      << bad.error;
  EXPECT_EQ(Snapshot(shipped), before);
}

TEST(PackScripts, OutputReflectsTheSourceExactly) {
  testing_support::TempDir src;
  testing_support::TempDir shipped;
  src.Write("Logic/Main.lua", "return 1");
  src.Write("Old/Gone.lua", "return 2");
  // Gives two levels to clear: Old can be removed only after Old/Deeper is gone.
  src.Write("Old/Deeper/Gone.lua", "return 3");
  ASSERT_TRUE(client::PackScripts(src.str(), shipped.str()).ok);
  // Only .lua files are the packer's to remove, so this one must survive the second run.
  shipped.Write("Lua/readme.txt", "not a script");
  std::filesystem::remove_all(src / "Old");

  client::PackResult r = client::PackScripts(src.str(), shipped.str());
  ASSERT_TRUE(r.ok) << r.error;
  // Only Logic/Main.lua is left in the source, so both the result and the list hold a single line.
  EXPECT_EQ(r.entries.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(shipped / "Lua/Old"));
  EXPECT_TRUE(std::filesystem::exists(shipped / "Lua/Logic/Main.lua"));
  EXPECT_EQ(shipped.Read("Lua/readme.txt"), "not a script");
  EXPECT_EQ(shipped.Read("LuaScriptPathList.txt"), r.entries[0] + "\n");
}

TEST(PackScripts, OutputAndSourceMayNotOverlap) {
  testing_support::TempDir root;
  root.Write("src/Main.lua", "return 1");
  const std::string src = root.str() + "/src";
  // The same folder, the same with a slash, a folder below it, and one that is below it only once
  // ".." is resolved. Neither "shipped" nor "x" exists, so the check must also work for folders
  // still to be made.
  for (const std::string& out : {src, src + "/", src + "/shipped", src + "/../src/x"}) {
    client::PackResult r = client::PackScripts(src, out);
    EXPECT_FALSE(r.ok) << out;
    EXPECT_NE(r.error.find("lies inside the source folder"), std::string::npos) << r.error;
  }
  // A source inside the output's script folder would be written over.
  root.Write("out/Lua/Main.lua", "return 1");
  // The output is the parent of the source here, so the first overlap check passes and the one
  // against the Lua folder must catch it.
  client::PackResult r = client::PackScripts(root.str() + "/out/Lua", root.str() + "/out");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(root.Read("out/Lua/Main.lua"), "return 1");
  // A refused run must not even create its output folder.
  EXPECT_FALSE(std::filesystem::exists(root / "src/shipped"));
}

TEST(PackMain, ArgumentsAndStatus) {
  testing_support::TempDir src;
  testing_support::TempDir shipped;
  src.Write("Main.lua", "return 1");
  const std::string s = src.str(), d = shipped.str();
  const char* ok[] = {"artifact-pack", "scripts", s.c_str(), d.c_str()};
  EXPECT_EQ(client::PackMain(4, ok), 0);
  const char* verb[] = {"artifact-pack", "bogus", s.c_str(), d.c_str()};
  EXPECT_EQ(client::PackMain(4, verb), 2);
  const char* few[] = {"artifact-pack", "scripts", s.c_str()};
  EXPECT_EQ(client::PackMain(3, few), 2);
  // The arguments are well formed and the packing itself fails, hence status 1 and not the 2 of
  // the two cases above.
  const std::string none = s + "/none";
  const char* missing[] = {"artifact-pack", "scripts", none.c_str(), d.c_str()};
  EXPECT_EQ(client::PackMain(4, missing), 1);

  const char* help[] = {"artifact-pack", "--help"};
  ::testing::internal::CaptureStdout();
  // Output is captured because help must go to stdout, while usage after bad arguments goes to
  // stderr.
  EXPECT_EQ(client::PackMain(2, help), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("usage: artifact-pack"),
            std::string::npos);
}

TEST(ClientOptions, ModesAndBatch) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    bool realtime;
    bool batch;
  };
  // The excluding pair is given in both orders, since the refusal must not depend on which comes
  // first. With no arguments both flags stay false.
  for (const Case& c : {Case{{}, true, false, false}, Case{{"--realtime"}, true, true, false},
                        Case{{"--manual", "--batch"}, true, false, true},
                        Case{{"--realtime", "--manual"}, false, false, false},
                        Case{{"--manual", "--realtime"}, false, false, false}}) {
    // Parsing starts at index 1, so a program name has to fill index 0.
    std::vector<const char*> argv = {"artifact"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    client::Options o;
    std::string error;
    EXPECT_EQ(client::ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error), c.ok)
        << argv.size();
    if (!c.ok) {
      EXPECT_EQ(error, "--realtime and --manual exclude each other");
      // After a refusal the flags are not checked, as the parser may have stopped before setting
      // them.
      continue;
    }
    EXPECT_EQ(o.realtime, c.realtime);
    EXPECT_EQ(o.batch, c.batch);
  }
}

TEST(ClientPlatform, BatchModeOnlyWithTheOption) {
  // The game client is not a build machine: batch mode (which picks the studio's upload
  // address) only with --batch.
  client::Options o;
  o.persistent = "/p";
  o.shipped = "/s";
  o.data = "/d";
  // Starts from true, so the check below shows that the options switch batch mode off and do not
  // merely leave the default.
  vorta::Platform::SetBatchMode(true);
  client::ApplyPlatformOptions(o);
  EXPECT_FALSE(vorta::Platform::IsBatchMode());
  EXPECT_EQ(vorta::Platform::PersistentDataFolder(), "/p");
  o.batch = true;
  client::ApplyPlatformOptions(o);
  EXPECT_TRUE(vorta::Platform::IsBatchMode());
  // Clears the process-wide settings, which would otherwise carry over into later tests.
  vorta::Platform::Reset();
}

TEST(ClientOptions, ContentRoot) {
  client::Options o;
  std::string error;
  const char* argv[] = {"artifact", "--content", "demo/content", "--frames", "3"};
  ASSERT_TRUE(client::ParseOptions(5, argv, o, error)) << error;
  EXPECT_EQ(o.content, "demo/content");
  // The option is the last argument, so there is no value to take and the parser must not read
  // past the end.
  const char* empty[] = {"artifact", "--content"};
  EXPECT_FALSE(client::ParseOptions(2, empty, o, error));

  // Anything with "://" must come back letter for letter, including the trailing slash.
  EXPECT_EQ(client::ContentRootFromOption("http://127.0.0.1:8000/VQN/TW/"),
            "http://127.0.0.1:8000/VQN/TW/");
  EXPECT_EQ(client::ContentRootFromOption("file:///srv/content"), "file:///srv/content");
  EXPECT_EQ(client::ContentRootFromOption(""), "");
  const std::string folder = client::ContentRootFromOption("some/./folder");
  EXPECT_EQ(folder.front(), '/');
  // "/some/folder" is 12 characters long. Only the end is compared, as the start depends on the
  // folder the test runs in; the "." must have disappeared.
  EXPECT_EQ(folder.substr(folder.size() - 12), "/some/folder");
}

}  // namespace
