#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bundles/file_cache_info.h"
#include "bundles/gimpl.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "bundles/tests/list_fixture.h"
#include "engine/text/culture.h"
#include "engine/types/errors.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetBundleSystem::FileCacheInfo;
using AssetSystem::Settings;
using bundles_test::HubTest;
using bundles_test::MakeEntry;
using bundles_test::MakeList;

constexpr const char* kEmptyDigest = "1B2M2Y8AsgTpgAmY7PhCfg==";

// A list like the build's: generated and hand-made bundles, mixed case, variants, a few null
// MD5s, names with characters beyond ASCII and beyond the basic plane.
AssetBundleList Synthetic(int count) {
  const char* prefixes[] = {"_sys_gen_/", "ui/", "UI/", "fx-", "fx.", "data/Map_", "Ui/a"};
  AssetBundleList list = MakeList({});
  for (int i = 0; i < count; ++i) {
    std::string name = std::string(prefixes[i % 7]) + std::to_string(i * 7919 % 10007);
    if (i % 101 == 0) name += "/\xC3\xA9t\xC3\xA9";  // "été"
    if (i % 211 == 0) name += "/\xF0\x9F\x98\x80";   // an emoji: two UTF-16 units
    std::optional<std::string> md5 = std::string(32, "0123456789abcdef"[i % 16]);
    if (i % 97 == 0) md5.reset();
    std::optional<std::string> variant;
    if (i % 13 == 0) variant = "hd";
    list.Bundles()->push_back(MakeEntry(name, md5, variant));
  }
  return list;
}

// Steps the digest task to its end; the number of frames it waited.
int RunToEnd(vorta::Enumerator task) {
  int waits = 0;
  while (task.MoveNext()) ++waits;
  return waits;
}

std::string AsyncDigest(const AssetBundleList& list, int32_t size, int* waits = nullptr) {
  std::string digest = "(not called)";
  const int n = RunToEnd(FileCacheInfo::GetMD5Async(
      list, [&digest](const std::string& d) { digest = d; }, size));
  if (waits) *waits = n;
  return digest;
}

class ListDigestTest : public HubTest {};

TEST_F(ListDigestTest, ThreeFormsAgreeOnALargeListAndOnTheEmptyList) {
  const AssetBundleList list = Synthetic(5000);
  const std::string digest = FileCacheInfo::GetMD5(list);
  EXPECT_EQ(digest.size(), 24u);
  EXPECT_EQ(FileCacheInfo::GetMD5LowMemory(list, 4096), digest);
  int waits = 0;
  EXPECT_EQ(AsyncDigest(list, 4096, &waits), digest);
  EXPECT_GT(waits, 0);
  EXPECT_EQ(FileCacheInfo::GetMD5LowMemory(list, 7), digest);

  const AssetBundleList empty = MakeList({});
  EXPECT_EQ(FileCacheInfo::GetMD5(empty), kEmptyDigest);
  EXPECT_EQ(FileCacheInfo::GetMD5LowMemory(empty, 4096), kEmptyDigest);
  EXPECT_EQ(AsyncDigest(empty, 4096, &waits), kEmptyDigest);
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(FileCacheInfo::GetMD5(AssetBundleList()), kEmptyDigest);  // no Bundles at all
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ListDigestTest, DigestTextAndOrder) {
  // Expected values from `printf 'a|1|b|2|' | openssl md5 -binary | base64` and the like.
  EXPECT_EQ(FileCacheInfo::GetMD5(MakeList({MakeEntry("b", "2"), MakeEntry("a", "1")})),
            "aCKGYk6gTBNSvdIL1B29Hw==");
  // Case only: lower case first, as the linguistic order has it (ordinal order is the reverse).
  EXPECT_EQ(
      FileCacheInfo::GetMD5(MakeList({MakeEntry("ui/Main", "m2"), MakeEntry("ui/main", "m1")})),
      "aI7UgYgbeWsZBgGJCjlT0Q==");
  // A null MD5 adds nothing; the separators stay. The variant is part of the Name.
  EXPECT_EQ(FileCacheInfo::GetMD5(MakeList({MakeEntry("x", std::nullopt, "hd")})),
            Settings::GetMD5FromString("x.hd||", Settings::MD5TextFormat::Base64));

  AssetBundleList list = Synthetic(600);
  list.Bundles()->push_back(MakeEntry("dup", "m1"));  // equal names: the order is still fixed
  list.Bundles()->push_back(MakeEntry("dup", "m2"));
  const std::string digest = FileCacheInfo::GetMD5(list);
  std::mt19937 random(7);
  for (int round = 0; round < 3; ++round) {
    std::shuffle(list.Bundles()->begin(), list.Bundles()->end(), random);
    EXPECT_EQ(FileCacheInfo::GetMD5(list), digest);
    EXPECT_EQ(FileCacheInfo::GetMD5LowMemory(list, 4096), digest);
  }
}

TEST_F(ListDigestTest, CollationOfBundleNameCharactersOrdersTheDigest) {
  // Each name sorts before the next: '_' < '-' < '.' < '/' < digits < letters; letters before
  // case, lower case first, the first case difference deciding; no numeric order; a prefix
  // first.
  const std::vector<std::string> ordered = {
      "_", "_sys_gen_/a", "-",    ".",    "/",    "0",     "1",   "10", "2",  "9",  "a",
      "A", "a_b",         "a-b",  "a.b",  "a/b",  "a0",    "a10", "a2", "aa", "Ab", "ab_",
      "b", "B",           "ui/a", "Ui/A", "UI/a", "ui/ab", "z",   "Z",  "zz"};
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    EXPECT_LT(vorta::text::CultureCompare(ordered[i], ordered[i + 1]), 0)
        << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(vorta::text::CultureCompare(ordered[i + 1], ordered[i]), 0);
  }
  std::string text;
  AssetBundleList list = MakeList({});
  for (const std::string& name : ordered) {
    text += name + "|" + name.substr(0, 1) + "|";
    list.Bundles()->push_back(MakeEntry(name, name.substr(0, 1)));
  }
  std::reverse(list.Bundles()->begin(), list.Bundles()->end());
  EXPECT_EQ(FileCacheInfo::GetMD5(list),
            Settings::GetMD5FromString(text, Settings::MD5TextFormat::Base64));
}

// 64-character entries: with 4096-character chunks, 64 entries make one chunk.
AssetBundleList OfSixtyFourCharacterEntries(int count) {
  AssetBundleList list = MakeList({});
  for (int i = 0; i < count; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "bundle/%032d", i);  // 39 characters + "|" + 23 + "|"
    list.Bundles()->push_back(MakeEntry(std::string(name), std::string(23, 'm')));
  }
  return list;
}

TEST_F(ListDigestTest, AsyncFormWaitsAfterThe31stAndThe63rdChunk) {
  struct Row {
    int entries;
    int chunks;
    int waits;
  };
  for (const Row& row : std::vector<Row>{{63, 0, 0},
                                         {64, 0, 0},
                                         {65, 1, 0},
                                         {1984, 30, 0},
                                         {1985, 31, 1},
                                         {2048, 31, 1},
                                         {4032, 62, 1},
                                         {4033, 63, 2},
                                         {6049, 94, 2},
                                         {6081, 95, 3}}) {
    const AssetBundleList list = OfSixtyFourCharacterEntries(row.entries);
    int waits = -1;
    EXPECT_EQ(AsyncDigest(list, 4096, &waits), FileCacheInfo::GetMD5(list)) << row.entries;
    EXPECT_EQ(waits, row.waits) << row.entries << " entries, " << row.chunks << " chunks";
  }
  // Under 4096 characters: one final chunk, done in the first step.
  const AssetBundleList small = OfSixtyFourCharacterEntries(63);
  std::string digest;
  vorta::Enumerator task = FileCacheInfo::GetMD5Async(
      small, [&](const std::string& d) { digest = d; }, 4096);
  EXPECT_FALSE(task.MoveNext());
  EXPECT_EQ(digest, FileCacheInfo::GetMD5(small));
}

TEST_F(ListDigestTest, ChunksNeverSplitACharacterOutsideTheBasicPlane) {
  // "abcdefg" + an emoji: a 8-character chunk would end between the emoji's two halves.
  const AssetBundleList list =
      MakeList({MakeEntry("abcdefg\xF0\x9F\x98\x80", "m"), MakeEntry("\xF0\x9F\x98\x81z", "n"),
                MakeEntry("q\xC3\xA9", std::nullopt)});
  const std::string digest = FileCacheInfo::GetMD5(list);
  for (int32_t size = 1; size <= 24; ++size) {
    EXPECT_EQ(FileCacheInfo::GetMD5LowMemory(list, size), digest) << size;
    EXPECT_EQ(AsyncDigest(list, size), digest) << size;
  }
  EXPECT_THROW(FileCacheInfo::GetMD5LowMemory(list, 0), vorta::ArgumentError);
  EXPECT_THROW(FileCacheInfo::GetMD5Async(list, {}, -1), vorta::ArgumentError);
}

TEST_F(ListDigestTest, AChunkedDigestHoldsTheHubDigestUntilItEndsOrStops) {
  const AssetBundleList list = OfSixtyFourCharacterEntries(4096);
  const std::string digest = FileCacheInfo::GetMD5(list);
  std::string result;
  {
    vorta::Enumerator task = FileCacheInfo::GetMD5Async(
        list, [&](const std::string& d) { result = d; }, 4096);
    ASSERT_TRUE(task.MoveNext());  // paused, holding the hub's digest
    EXPECT_EQ(FileCacheInfo::GetMD5LowMemory(list, 4096), "");
    EXPECT_EQ(log.Count(vorta::LogLevel::Error, "another chunked digest is in progress"), 1u);
    std::string second = "(not called)";
    EXPECT_FALSE(FileCacheInfo::GetMD5Async(
                     list, [&](const std::string& d) { second = d; }, 4096)
                     .MoveNext());
    EXPECT_EQ(second, "");
    // The one-piece form needs no shared state.
    EXPECT_EQ(FileCacheInfo::GetMD5(list), digest);
    while (task.MoveNext()) {
    }
  }
  EXPECT_EQ(result, digest);

  // A task stopped while it waits gives the hub's digest back.
  {
    vorta::Enumerator stopped = FileCacheInfo::GetMD5Async(list, {}, 4096);
    ASSERT_TRUE(stopped.MoveNext());
  }
  log.Clear();
  EXPECT_EQ(FileCacheInfo::GetMD5LowMemory(list, 4096), digest);
  EXPECT_EQ(AsyncDigest(list, 4096), digest);
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ListDigestTest, ListDigestFileIsReadAndKept) {
  const std::optional<FileCacheInfo> info = AssetSystem::GImpl::FromJson<FileCacheInfo>(
      R"({"MD5": "aCKGYk6gTBNSvdIL1B29Hw==", "Version": "1.0.0.5", "CompressFlag": "LZ4",
          "BuildTime": "2024-03-01T08:30:15Z", "Other": 1})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->MD5, "aCKGYk6gTBNSvdIL1B29Hw==");
  EXPECT_EQ(info->Version, "1.0.0.5");
  EXPECT_EQ(info->CompressFlag, "LZ4");
  EXPECT_EQ(info->BuildTime, *vorta::DateTime::FromParts(2024, 3, 1, 8, 30, 15));
  EXPECT_EQ(AssetSystem::GImpl::ToJson(*info),
            R"({"MD5":"aCKGYk6gTBNSvdIL1B29Hw==","Version":"1.0.0.5","CompressFlag":"LZ4",)"
            R"("BuildTime":"2024-03-01T08:30:15Z"})");
  for (const char* bad : {"[]", R"({"MD5": 5})", R"({"BuildTime": "later"})", "{"}) {
    log.Clear();
    EXPECT_EQ(AssetSystem::GImpl::FromJson<FileCacheInfo>(bad), std::nullopt) << bad;
    EXPECT_GT(log.Count(vorta::LogLevel::Error), 0u) << bad;
  }
}

}  // namespace
