/*
 * Checks that preferences keep their values and types across a save, and that unusable content on
 * disk is tolerated. Changes live in memory until Save writes them, so the tests open a second
 * store on the same folder to see what really reached the file. Getters return the caller's
 * fallback when a key is missing or holds another type.
 */
#include "engine/io/preferences.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace vorta {
namespace {

TEST(PreferenceStore, TypedValuesSurviveASaveAndReload) {
  testing_support::TempDir dir;
  const std::string folder = (dir / "persistent").string();  // created by the first save
  {
    PreferenceStore prefs(folder);
    EXPECT_FALSE(prefs.HasKey("volume"));
    prefs.SetInt("level", -3);
    prefs.SetFloat("volume", 0.1f);
    prefs.SetFloat("whole", 2.0f);
    prefs.SetString("name", "\xE4\xB8\xAD");
    prefs.SetString("empty", "");
    EXPECT_TRUE(prefs.IsDirty());
    ASSERT_TRUE(prefs.Save());
    EXPECT_FALSE(prefs.IsDirty());
  }
  // A fresh store shares no memory with the first, so these values can come only from the saved
  // file.
  PreferenceStore prefs(folder);
  EXPECT_EQ(prefs.GetInt("level"), -3);
  // 0.1f has no exact decimal or binary form, so exact equality requires enough digits in the
  // file.
  EXPECT_EQ(prefs.GetFloat("volume"), 0.1f);
  EXPECT_EQ(prefs.GetFloat("whole"), 2.0f);  // still a float, not an int
  EXPECT_EQ(prefs.GetInt("whole", 99), 99);
  EXPECT_EQ(prefs.GetString("name"), "\xE4\xB8\xAD");
  // HasKey tells a stored empty string from a missing key, which GetString with an empty fallback
  // could not.
  EXPECT_TRUE(prefs.HasKey("empty"));
  // A value of another type reads as the fallback.
  EXPECT_EQ(prefs.GetString("level", "fb"), "fb");
  EXPECT_EQ(prefs.GetFloat("name", 1.5f), 1.5f);
  EXPECT_EQ(prefs.GetInt("missing", 7), 7);
}

TEST(PreferenceStore, DeletesAndOverwritesAreSavedOnlyWhenSomethingChanged) {
  testing_support::TempDir dir;
  PreferenceStore prefs(dir.str());
  prefs.SetInt("a", 1);
  prefs.SetInt("b", 2);
  ASSERT_TRUE(prefs.Save());
  prefs.SetInt("a", 1);  // same value
  // Setting an equal value leaves the store clean.
  EXPECT_FALSE(prefs.IsDirty());
  // A key may change its type; the text replaces the earlier integer.
  prefs.SetString("a", "now text");
  prefs.DeleteKey("b");
  // Deleting an unknown key is harmless.
  prefs.DeleteKey("never");
  ASSERT_TRUE(prefs.Save());
  PreferenceStore reread(dir.str());
  EXPECT_EQ(reread.GetString("a"), "now text");
  EXPECT_FALSE(reread.HasKey("b"));
  reread.DeleteAll();
  ASSERT_TRUE(reread.Save());
  EXPECT_FALSE(PreferenceStore(dir.str()).HasKey("a"));
}

TEST(PreferenceStore, AFileThatDoesNotParseStartsEmptyAndIsKeptUntilTheNextSave) {
  testing_support::TempDir dir;
  dir.Write(PreferenceStore::kFileName, "{ not json");
  PreferenceStore prefs(dir.str());
  std::string error;
  EXPECT_FALSE(prefs.Load(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(prefs.HasKey("x"));
  // A failed load must not touch the file, so its content can still be rescued.
  EXPECT_EQ(dir.Read(PreferenceStore::kFileName), "{ not json");

  // Unknown member types are skipped; an integer outside int32 and a number beyond the float
  // range are skipped.
  dir.Write(PreferenceStore::kFileName,
            R"({"ok": 5, "list": [1], "flag": true, "huge": 4294967296, "far": 1e300,)"
            R"( "near": 2.5})");
  // Loading again on the same store picks up the rewritten file after the earlier failure.
  ASSERT_TRUE(prefs.Load());
  EXPECT_EQ(prefs.GetInt("ok"), 5);
  EXPECT_FALSE(prefs.HasKey("list"));
  EXPECT_FALSE(prefs.HasKey("flag"));
  // 4294967296 is 2^32; cutting it to 32 bits would store 0 under a key that looks valid.
  EXPECT_FALSE(prefs.HasKey("huge"));
  // 1e300 is far above the largest float, about 3.4e38.
  EXPECT_FALSE(prefs.HasKey("far"));
  EXPECT_EQ(prefs.GetFloat("near"), 2.5f);
}

}  // namespace
}  // namespace vorta
