/*
 * Checks a table of records keyed by id: adding, replacing, looking up, saving to a file and
 * loading from bytes. Encode builds the expected byte image by hand from the records' own
 * Serialize, so saved files are compared with it and damaged inputs are made from it. Loading is
 * tried both directly into an existing table, where a failure leaves a partial result, and through
 * the factory, where a failure gives null and one logged error.
 */
#include "app/containers/binary_data_asset_dict.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

class Item : public BinaryDataAsset<int32_t> {
 public:
  Item() = default;
  Item(int32_t key, std::string n) : name(std::move(n)) { id = key; }
  std::string name;

  // Writes the id and then the name; DeSerialize must read them in this same order, or the bytes
  // of one field are taken for the other.
  void Serialize(vorta::BinaryWriter& writer) const override {
    writer.WriteInt32(id);
    writer.WriteString(name);
  }
  void DeSerialize(vorta::BinaryReader& reader) override {
    id = reader.ReadInt32();
    name = reader.ReadString();
  }
};

using Table = BinaryDataAssetDict<int32_t, Item>;

// A stand-in for a data asset: anything that offers its bytes.
struct BytesAsset {
  std::vector<uint8_t> bytes;
  std::span<const uint8_t> Bytes() const { return bytes; }
};

// The count is written as given, not derived from items, so a case can announce more records than
// follow, or a negative number.
std::vector<uint8_t> Encode(int32_t count, const std::vector<Item>& items) {
  vorta::MemoryStream stream;
  vorta::BinaryWriter writer(stream);
  writer.WriteInt32(count);
  for (const Item& i : items) i.Serialize(writer);
  return stream.ToArray();
}

std::vector<std::string> Names(const Table& table) {
  std::vector<std::string> out;
  for (const auto& r : table.Values()) out.push_back(r->name);
  return out;
}

TEST(BinaryDataAssetDictTest, AddKeepsTheFirstAndReplaceOverwrites) {
  Table table;
  table.AddData(std::make_shared<Item>(1, "one"));
  // Id 1 is already present, so this record is dropped and "one" stays.
  table.AddData(std::make_shared<Item>(1, "uno"));
  table.AddData(std::make_shared<Item>(2, "two"));
  table.AddOrReplace(std::make_shared<Item>(2, "dos"));
  table.AddOrReplace(std::make_shared<Item>(3, "three"));
  EXPECT_EQ(Names(table), (std::vector<std::string>{"one", "dos", "three"}));
  EXPECT_EQ(table.Keys(), (std::vector<int32_t>{1, 2, 3}));

  Table::Record found;
  EXPECT_TRUE(table.TryGetValue(2, found));
  EXPECT_EQ(found->name, "dos");
  // A failed lookup also clears the output, which still held record 2 from the call before.
  EXPECT_FALSE(table.TryGetValue(4, found));
  EXPECT_EQ(found, nullptr);
}

TEST(BinaryDataAssetDictTest, SavedTableReadsBack) {
  testing_support::TempDir dir;
  Table table;
  table.AddData(std::make_shared<Item>(7, "seven"));
  table.AddData(std::make_shared<Item>(-3, ""));
  const std::string path = dir.str() + "/items.bytes";
  ASSERT_TRUE(table.SaveToFile(path));

  const auto bytes = *vorta::io::ReadAllBytes(path);
  EXPECT_EQ(bytes, Encode(2, {Item(7, "seven"), Item(-3, "")}));
  auto loaded = Table::CreateFromTextAsset(BytesAsset{bytes});
  EXPECT_EQ(loaded->Keys(), (std::vector<int32_t>{7, -3}));
  EXPECT_EQ(Names(*loaded), (std::vector<std::string>{"seven", ""}));

  EXPECT_FALSE(table.SaveToFile(dir.str() + "/missing/items.bytes"));
}

TEST(BinaryDataAssetDictTest, LoadFailuresKeepTheRecordsReadBefore) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    std::vector<int32_t> keys;
  };
  // Losing the last byte damages only the second record, so a load fails there with key 1 already
  // stored.
  auto truncated = Encode(2, {Item(1, "a"), Item(2, "bb")});
  truncated.pop_back();
  const std::vector<Case> cases = {
      {"count 0", Encode(0, {}), true, {}},
      {"negative count", Encode(-1, {}), true, {}},
      {"no count", {}, false, {}},
      {"duplicate id", Encode(3, {Item(1, "a"), Item(2, "b"), Item(1, "c")}), false, {1, 2}},
      {"ends early", truncated, false, {1}},
      {"count too high", Encode(5, {Item(1, "a")}), false, {1}},
  };
  for (const Case& c : cases) {
    Table table;
    // Key 99 is in none of the expected lists: a load discards earlier contents even when it
    // fails.
    table.AddData(std::make_shared<Item>(99, "stale"));
    EXPECT_EQ(table.LoadFromBuffer(c.bytes), c.ok) << c.what;
    EXPECT_EQ(table.Keys(), c.keys) << c.what;
  }
}

TEST(BinaryDataAssetDictTest, AFailedLoadFromAnAssetGivesNoTableAndLogsAnError) {
  auto truncated = Encode(2, {Item(1, "a"), Item(2, "bb")});
  truncated.pop_back();
  // The last input has two bytes, too few for the four-byte count.
  for (const auto& bytes :
       {truncated, Encode(2, {Item(1, "a"), Item(1, "b")}), std::vector<uint8_t>{1, 2}}) {
    // A new capture for each input keeps the expected error count at one.
    testing_support::LogCapture log;
    EXPECT_EQ(Table::CreateFromTextAsset(BytesAsset{bytes}), nullptr);
    EXPECT_EQ(log.Count(vorta::LogLevel::Error), 1u);
  }
  testing_support::LogCapture log;
  EXPECT_NE(Table::CreateFromTextAsset(BytesAsset{Encode(0, {})}), nullptr);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 0u);
}

}  // namespace
