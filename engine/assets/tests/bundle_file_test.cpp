/*
 * Checks the bundle file format from both ends, without a player or any loaded assets. Bundles
 * made by BundleWriter are parsed by BundleFile and written again to compare bytes, then written
 * to disk and read back. The malformed cases start from a small valid bundle and patch single
 * fields at known offsets, so these tests depend on the exact header and entry layout. The last
 * test checks that the writer turns down invalid content itself.
 */
#include "engine/assets/bundle_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "testing/temp_dir.h"

namespace vorta {
namespace {

namespace bf = bundle_format;

// Overwrites four bytes in little-endian order: 1000 (0x3E8) becomes E8 03 00 00. The vector must
// already reach past `at` + 3, as nothing is grown here.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The eight-byte form, used for an entry's payload offset and size.
void PutU64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Byte offset of entry `i` in the table that follows the header. With an index equal to the entry
// count it gives the end of the table.
size_t EntryAt(uint32_t i) { return bf::kHeaderSize + i * bf::kEntrySize; }

// Both names are 12 bytes long and differ in one letter, which the duplicate-path case below
// relies on.
std::vector<uint8_t> TwoTextBundle() {
  BundleWriter w;
  w.Add("assets/a.txt", AssetType::Text, "alpha");
  w.Add("assets/b.txt", AssetType::Text, "beta");
  std::string error;
  auto bytes = w.Build(&error);
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

TEST(BundleFile, RoundTripIsByteExact) {
  // Zero bytes at the start and in the middle show that payloads are stored by length and not as
  // terminated strings.
  const std::vector<uint8_t> binary = {0, 1, 2, 255, 0, 7};
  BundleWriter w;
  const uint32_t tex =
      w.Add("assets/ui/atlas.png", AssetType::Texture2D, "PNGDATA", bf::kReadableFlag);
  w.AddSubObject(tex, "icon", AssetType::Sprite, R"({"rect":[0,0,4,4]})");
  // The same name twice is allowed for sub-objects; only asset paths have to be unique.
  w.AddSubObject(tex, "icon", AssetType::Sprite, R"({"rect":[4,0,4,4]})");
  w.Add("assets/data/blob.bytes", AssetType::Text, std::span<const uint8_t>(binary));
  w.Add("assets/empty.txt", AssetType::Text, "");
  std::string error;
  const std::vector<uint8_t> bytes = w.Build(&error);
  ASSERT_FALSE(bytes.empty()) << error;

  auto file = BundleFile::Parse(bytes, &error);
  ASSERT_TRUE(file) << error;
  EXPECT_FALSE(file->IsSceneBundle());
  // Paths come in the order of adding, and sub-objects are not among them.
  EXPECT_EQ(file->AssetPaths(),
            (std::vector<std::string>{"assets/ui/atlas.png", "assets/data/blob.bytes",
                                      "assets/empty.txt"}));
  const BundleEntry& atlas = file->Entries()[file->Find("assets/ui/atlas.png")];
  EXPECT_EQ(atlas.flags, bf::kReadableFlag);
  EXPECT_EQ(atlas.subObjects, (std::vector<uint32_t>{1, 2}));
  // Entries are numbered in the order of adding: 0 is the atlas, 1 and 2 its icons, 3 the blob and
  // 4 the empty text. Index 2 is therefore the second icon.
  EXPECT_EQ(file->PayloadText(file->Entries()[2]), R"({"rect":[4,0,4,4]})");
  auto blob = file->Payload(file->Entries()[file->Find("assets/data/blob.bytes")]);
  EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.end()), binary);
  EXPECT_TRUE(file->Payload(file->Entries()[file->Find("assets/empty.txt")]).empty());
  EXPECT_EQ(file->Find("icon"), -1) << "sub-objects are not found by path";
  EXPECT_EQ(file->Find("ASSETS/EMPTY.TXT"), -1) << "paths match exactly";

  // Writing what was read gives the same bytes again.
  BundleWriter again;
  // Going through the entries in order gives each the same index in the new writer, so the stored
  // parent numbers remain valid.
  for (const BundleEntry& e : file->Entries()) {
    if (e.IsAsset()) {
      again.Add(e.name, e.type, file->Payload(e), e.flags);
    } else {
      again.AddSubObject(e.parent, e.name, e.type, file->Payload(e), e.flags);
    }
  }
  EXPECT_EQ(again.Build(&error), bytes);
}

TEST(BundleFile, ReadsFileWrittenAtomically) {
  testing_support::TempDir dir;
  BundleWriter w(true);
  w.Add("assets/scenes/town.vorta", AssetType::Scene, R"({"name":"town","roots":[]})");
  std::string error;
  ASSERT_TRUE(w.WriteFile(dir / "town.bundle", &error)) << error;
  auto file = BundleFile::ReadFile(dir / "town.bundle", &error);
  ASSERT_TRUE(file) << error;
  EXPECT_TRUE(file->IsSceneBundle());
  // The directory must hold exactly one entry, the bundle itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file is left behind";

  EXPECT_FALSE(BundleFile::ReadFile(dir / "missing.bundle", &error));
  EXPECT_NE(error.find("missing.bundle"), std::string::npos) << error;
}

TEST(BundleFile, MalformedFilesFailWithAMessage) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  };
  // The patches rely on these offsets. In the header: magic at 0, version at 4, flags at 6, entry
  // count at 8, string area size at 12. In an entry: name offset at 0, name length at 4, type at
  // 8, flags at 9, parent at 12, payload offset at 16, payload size at 24. The overflowing size is
  // 2^64 - 3, so adding it to an offset of 100 wraps to 97, which a plain end-of-file comparison
  // would accept.
  const std::vector<Case> cases = {
      {"empty", [](auto& b) { b.clear(); }, "shorter than the header"},
      {"cut header", [](auto& b) { b.resize(10); }, "shorter than the header"},
      {"cut payload", [](auto& b) { b.pop_back(); }, "cut or padded"},
      {"wrong magic", [](auto& b) { b[0] = 'X'; }, "wrong magic"},
      {"future version", [](auto& b) { b[4] = 9; }, "unsupported version"},
      {"unknown flag", [](auto& b) { b[6] = 4; }, "unknown flags"},
      {"table beyond end", [](auto& b) { PutU32(b, 8, 1000); }, "beyond the end"},
      {"string area beyond end", [](auto& b) { PutU32(b, 12, 0xFFFFFFF0u); }, "beyond the end"},
      {"name beyond strings", [](auto& b) { PutU32(b, EntryAt(1), 0xFFFFFFFFu); },
       "name beyond the string area"},
      {"offset beyond end", [](auto& b) { PutU64(b, EntryAt(0) + 16, b.size() + 1); },
       "outside the payload area"},
      {"payload in the table", [](auto& b) { PutU64(b, EntryAt(0) + 16, 0); },
       "outside the payload area"},
      {"size overflowing", [](auto& b) { PutU64(b, EntryAt(1) + 24, ~uint64_t{0} - 2); },
       "outside the payload area"},
      {"unknown type", [](auto& b) { b[EntryAt(0) + 8] = 77; }, "unknown type tag"},
      {"zero-length name", [](auto& b) { PutU32(b, EntryAt(0) + 4, 0); }, "bad name"},
      {"parent not earlier", [](auto& b) { PutU32(b, EntryAt(0) + 12, 1); },
       "not an earlier asset"},
      {"duplicate path",
       [](auto& b) {
         // The second name "assets/b.txt" becomes "assets/a.txt".
         const size_t strings = EntryAt(2);
         // The strings start where the table ends. Skipping 12 bytes passes the first name and 7
         // more pass "assets/", landing on the 'b'.
         b[strings + 12 + 7] = 'a';
       },
       "duplicate asset path 'assets/a.txt'"},
      {"scene flag without scenes", [](auto& b) { b[6] = 1; }, "not a scene"},
      {"scene in a plain bundle", [](auto& b) { b[EntryAt(1) + 8] = 9; }, "not a scene bundle"},
      {"readable flag on text", [](auto& b) { b[EntryAt(0) + 9] = 1; }, "unknown entry flags"},
  };
  for (const Case& c : cases) {
    // Each case damages a new bundle and has its own error string, so neither damage nor a message
    // carries over. Matching the text shows that the intended check fired and not just some other
    // one.
    std::vector<uint8_t> bytes = TwoTextBundle();
    c.damage(bytes);
    std::string error;
    EXPECT_FALSE(BundleFile::Parse(bytes, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(BundleFile, WriterRefusesWhatTheReaderWould) {
  std::string error;
  {
    BundleWriter w;
    w.Add("assets/a.txt", AssetType::Text, "1");
    w.Add("assets/a.txt", AssetType::Text, "2");
    EXPECT_TRUE(w.Build(&error).empty());
    EXPECT_NE(error.find("duplicate"), std::string::npos) << error;
  }
  {
    // A scene bundle does not accept a text asset.
    BundleWriter w(true);
    w.Add("assets/a.txt", AssetType::Text, "1");
    EXPECT_TRUE(w.Build(&error).empty());
  }
  {
    BundleWriter w(true);
    EXPECT_TRUE(w.Build(&error).empty()) << "a scene bundle needs a scene";
  }
  {
    BundleWriter w;
    // Parent index 5 refers to nothing, since the writer has no entries.
    w.AddSubObject(5, "x", AssetType::Sprite, "{}");
    EXPECT_TRUE(w.Build(&error).empty());
  }
}

}  // namespace
}  // namespace vorta
