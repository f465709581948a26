#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/project_setting.h"
#include "app/crypto/crypt_utils.h"
#include "app/utils/common_utils.h"
#include "client/options.h"
#include "client/script_pack.h"
#include "client/startup.h"
#include "testing/temp_dir.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(PackScripts, EnciphersEveryScriptAndListsItsDigest) {
  testing_support::TempDir src;
  testing_support::TempDir shipped;
  src.Write("Logic/LuaArtifact.lua", "LuaArtifact = {}\n");
  src.Write("UI/Panels/Bag.lua", "return 1\n");
  src.Write("notes.txt", "not a script");

  client::PackResult r = client::PackScripts(src.str() + "/", shipped.str());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.entries.size(), 2u);
  const std::string list = shipped.Read("LuaScriptPathList.txt");
  std::string expected;
  for (const char* rel : {"Lua/Logic/LuaArtifact.lua", "Lua/UI/Panels/Bag.lua"}) {
    const std::string file = shipped.Read(rel);
    expected += std::string(rel) + "|" + CommonUtils::MD5(std::string_view(file)) + "\n";
  }
  EXPECT_EQ(list, expected);
  // Upper-case digits, and the scripts decipher back to their sources.
  EXPECT_EQ(r.entries[0].substr(r.entries[0].find('|') + 1).find_first_of("abcdef"),
            std::string::npos);
  auto plain = CryptUtils::DeCrypt(Bytes(shipped.Read("Lua/UI/Panels/Bag.lua")),
                                   ProjectSetting::Project_EnCrypt_Key(),
                                   ProjectSetting::Project_EnCrypt_IV());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), "return 1\n");
  EXPECT_TRUE(shipped.Read("Lua/notes.txt").empty());
}

TEST(PackScripts, RefusesWhatTheListCannotCarry) {
  testing_support::TempDir shipped;
  client::PackResult missing = client::PackScripts(shipped.str() + "/none", shipped.str());
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("no source folder"), std::string::npos);

  testing_support::TempDir src;
  src.Write("a|b.lua", "return 1");
  client::PackResult bad = client::PackScripts(src.str(), shipped.str());
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("a|b.lua"), std::string::npos);
  EXPECT_TRUE(shipped.Read("LuaScriptPathList.txt").empty());
}

TEST(PackMain, ArgumentsAndStatus) {
  testing_support::TempDir src;
  testing_support::TempDir shipped;
  src.Write("Main.lua", "return 1");
  const std::string s = src.str(), d = shipped.str();
  const char* ok[] = {"artifact-pack", "scripts", s.c_str(), d.c_str()};
  EXPECT_EQ(client::PackMain(4, ok), 0);
  const char* verb[] = {"artifact-pack", "bundles", s.c_str(), d.c_str()};
  EXPECT_EQ(client::PackMain(4, verb), 2);
  const char* few[] = {"artifact-pack", "scripts", s.c_str()};
  EXPECT_EQ(client::PackMain(3, few), 2);
  const std::string none = s + "/none";
  const char* missing[] = {"artifact-pack", "scripts", none.c_str(), d.c_str()};
  EXPECT_EQ(client::PackMain(4, missing), 1);
}

TEST(ClientOptions, ContentRoot) {
  client::Options o;
  std::string error;
  const char* argv[] = {"artifact", "--content", "demo/content", "--frames", "3"};
  ASSERT_TRUE(client::ParseOptions(5, argv, o, error)) << error;
  EXPECT_EQ(o.content, "demo/content");
  const char* empty[] = {"artifact", "--content"};
  EXPECT_FALSE(client::ParseOptions(2, empty, o, error));

  EXPECT_EQ(client::ContentRootFromOption("http://127.0.0.1:8000/VQN/TW/"),
            "http://127.0.0.1:8000/VQN/TW/");
  EXPECT_EQ(client::ContentRootFromOption("file:///srv/content"), "file:///srv/content");
  EXPECT_EQ(client::ContentRootFromOption(""), "");
  const std::string folder = client::ContentRootFromOption("some/./folder");
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.substr(folder.size() - 12), "/some/folder");
}

}  // namespace
