// Package files from the writer read back by the reader, and damaged ones refused.
#include "patch/package_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "engine/io/stream.h"
#include "patch/tools/package_writer.h"
#include "testing/allocation_watch.h"
#include "testing/temp_dir.h"

namespace {

using artifact::patch::PackageRead;
using artifact::patch::ReadPackageHeader;
using artifact::patch_tools::PackageWriter;
using Bytes = std::vector<uint8_t>;

// The view over a literal stops before its terminator, so B("x") is a single byte.
Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Every call reads a new stream. The default -1 leaves the number of entries unchecked, while 0 is
// a real expectation, that of an empty package. The name "p.pkg" is the one the log check below
// looks for.
PackageRead Read(const Bytes& bytes, int32_t expected = -1) {
  vorta::MemoryStream stream(bytes);
  return ReadPackageHeader(stream, "p.pkg", expected);
}

// Entry offsets count from the start of the file, not from dataOffset. Nothing is bounds-checked
// here, so the entry must come from an accepted header of the same bytes.
Bytes Slice(const Bytes& file, const artifact::patch::PackageEntry& entry) {
  return Bytes(file.begin() + entry.offset, file.begin() + entry.offset + entry.size);
}

// Overwrites in place through memcpy, since a position such as 78 is not aligned for an int64_t.
// Callers spell out T: a plain literal would deduce int and write four bytes of an eight-byte
// field.
template <class T>
void Put(Bytes& bytes, size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

class PackageFileTest : public bundles_test::HubTest {};

TEST_F(PackageFileTest, ReadsEntriesAfterAGapIncludingAnEmptyOne) {
  PackageWriter writer;
  writer.Add("ui/main", B("main bundle bytes"));
  writer.Add("empty", {});
  writer.Add("scenes/town", B("town"));
  writer.SetGap(37);
  const Bytes file = writer.Build();

  const PackageRead read = Read(file, 3);
  ASSERT_TRUE(read.header) << read.problem;
  EXPECT_EQ(read.message, eDownloadMessage::Unknown);
  EXPECT_EQ(read.header->version, "PACKAGE_VERSION:1.0");
  const auto& e = read.header->entries;
  ASSERT_EQ(e.size(), 3u);
  // The package stores the bare name, counted as 7 bytes for "ui/main" in the offset sum below;
  // the ".vorta3d" is added on reading.
  EXPECT_EQ(e[0].name, "ui/main.vorta3d");
  EXPECT_EQ(e[1].name, "empty.vorta3d");
  EXPECT_EQ(e[2].name, "scenes/town.vorta3d");
  // The headers end 37 bytes before the data.
  EXPECT_EQ(read.header->dataOffset, 76 + (1 + 7 + 8) + (1 + 5 + 8) + (1 + 11 + 8) + 37);
  EXPECT_EQ(Slice(file, e[0]), B("main bundle bytes"));
  EXPECT_EQ(e[1].size, 0);
  EXPECT_EQ(Slice(file, e[2]), B("town"));
  // The data offset is 76 + 16 + 14 + 20 + 37 = 163, and 17, 0 and 4 bytes of data then end at
  // 184, the size of the file.
  EXPECT_EQ(e[2].offset + e[2].size, static_cast<int64_t>(file.size()));
}

TEST_F(PackageFileTest, ReadsAPackageFile) {
  testing_support::TempDir dir;
  PackageWriter writer;
  writer.Add("a", B("x"));
  ASSERT_TRUE(writer.WriteFile((dir / "a.pkg").string()));
  const PackageRead read = artifact::patch::ReadPackageHeaderFile((dir / "a.pkg").string(), "a");
  ASSERT_TRUE(read.header) << read.problem;
  EXPECT_EQ(read.header->entries.at(0).name, "a.vorta3d");

  // A file that does not exist gives the same message as a damaged one, not an exception.
  const PackageRead missing =
      artifact::patch::ReadPackageHeaderFile((dir / "none.pkg").string(), "none.pkg");
  EXPECT_FALSE(missing.header);
  EXPECT_EQ(missing.message, eDownloadMessage::UnpackFailed);
}

// Damage to a two-entry package at known places. Layout: block 0..63, D 64, N 72, then
// "a" (1 + 1 + 8 bytes at 76), "b" (at 86), data at 96: "aaaa", "bb".
TEST_F(PackageFileTest, RefusesDamagedHeaders) {
  PackageWriter writer;
  writer.Add("a", B("aaaa"));
  writer.Add("b", B("bb"));
  const Bytes good = writer.Build();
  // 76 + 10 + 10 bytes of headers and 6 of data. The cases write at fixed positions, so a changed
  // layout has to stop the test here.
  ASSERT_EQ(good.size(), 102u);
  ASSERT_TRUE(Read(good).header);

  // `problem` is a fragment to find in the reported text. The values sit close to the limits:
  // offset 90 falls inside the header of "b" (86 to 95), and a size of 3 for "b" ends at 96 + 4 +
  // 3 = 103, one byte past the file.
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* problem;
  } cases[] = {
      {"no version", [](Bytes& b) { std::fill(b.begin(), b.begin() + 64, 0); }, "no version"},
      {"D below 76", [](Bytes& b) { Put<int64_t>(b, 64, 75); }, "data offset 75"},
      {"D past the end", [](Bytes& b) { Put<int64_t>(b, 64, 103); }, "data offset 103"},
      {"D inside the headers", [](Bytes& b) { Put<int64_t>(b, 64, 90); }, "run past"},
      {"N negative", [](Bytes& b) { Put<int32_t>(b, 72, -1); }, "entry count -1"},
      {"N above the limit", [](Bytes& b) { Put<int32_t>(b, 72, 2049); }, "entry count 2049"},
      {"negative size", [](Bytes& b) { Put<int64_t>(b, 78, -4); }, "-4 bytes"},
      {"sizes past the end", [](Bytes& b) { Put<int64_t>(b, 88, 3); }, "runs past the end"},
      {"truncated", [](Bytes& b) { b.resize(100); }, "runs past the end"},
      {"name past the data", [](Bytes& b) { b[76] = 0x7F; }, "name of 127 bytes"},
      {"unsafe name", [](Bytes& b) { b[77] = '/'; }, "not a safe relative name"},
      {"huge name length",
       [](Bytes& b) {
         // Seven bits a byte, lowest first, give 0x7FFFFFFF, the largest int32_t. A reader that
         // allocated the name before checking its length would show up in the allocation watch.
         const uint8_t varint[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x07};
         // Replaces the one-byte length and the "a" after it, so everything behind moves up by
         // three bytes.
         b.erase(b.begin() + 76, b.begin() + 78);
         b.insert(b.begin() + 76, std::begin(varint), std::end(varint));
       },
       "name of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    c.damage(bad);
    log.Clear();
    // Constructed after the damage, so that a case growing its own vector is not charged to the
    // reader.
    testing_support::AllocationWatch watch;
    const PackageRead read = Read(bad);
    EXPECT_FALSE(read.header);
    EXPECT_EQ(read.message, eDownloadMessage::UnpackFailed);
    EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
    EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Package p.pkg refused"), 1u);
    if (testing_support::AllocationWatch::Available()) {
      EXPECT_LE(watch.Largest(), 4096u);
    }
  }
}

TEST_F(PackageFileTest, RefusesLongNamesWrongVersionsAndCounts) {
  PackageWriter longName;
  longName.Add(std::string(1025, 'n'), B("x"));
  EXPECT_NE(Read(longName.Build()).problem.find("name of 1025 bytes"), std::string::npos);
  // 1,024 bytes is the longest name accepted, one less than the refused one above; its length
  // already takes two varint bytes.
  PackageWriter longest;
  longest.Add(std::string(1024, 'n'), B("x"));
  EXPECT_TRUE(Read(longest.Build()).header);

  PackageWriter other;
  other.SetVersionText("PACKAGE_VERSION:2.0");
  EXPECT_NE(Read(other.Build()).problem.find("version PACKAGE_VERSION:2.0"), std::string::npos);

  PackageWriter two;
  two.Add("a", {});
  two.Add("b", {});
  EXPECT_TRUE(Read(two.Build(), 2).header);
  EXPECT_NE(Read(two.Build(), 3).problem.find("entry count 2 for 3 bundles"), std::string::npos);
  EXPECT_TRUE(Read(PackageWriter().Build(), 0).header);  // an empty package
}

}  // namespace
