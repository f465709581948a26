#pragma once
// A table of binary records keyed by their id, loaded from a data asset's bytes and saved to
// a file.
//
// Record table layout (little-endian):
//   offset 0  int32   record count
//   offset 4  ...     the records back to back, each as its Serialize writes it (its
//                     DeSerialize reads the same bytes)
// A negative count reads as no records.
#include <concepts>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/utils/file_helpers.h"
#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/stream.h"
#include "engine/log/engine_log.h"

template <typename TKey>
class BinaryDataAsset {
 public:
  virtual ~BinaryDataAsset() = default;
  TKey id{};
  virtual void Serialize(vorta::BinaryWriter& writer) const = 0;
  virtual void DeSerialize(vorta::BinaryReader& reader) = 0;
};

template <typename TKey, typename TData>
requires std::derived_from<TData, BinaryDataAsset<TKey>> && std::default_initializable<TData>
class BinaryDataAssetDict {
 public:
  using Record = std::shared_ptr<TData>;

  // Adds the record under its id unless that id is present.
  void AddData(Record data) {
    if (!data || index_.contains(data->id)) return;
    index_.emplace(data->id, records_.size());
    records_.push_back(std::move(data));
  }

  // Stores the record under its id, replacing the record with that id.
  void AddOrReplace(Record data) {
    if (!data) return;
    auto it = index_.find(data->id);
    if (it == index_.end()) {
      AddData(std::move(data));
    } else {
      records_[it->second] = std::move(data);
    }
  }

  bool TryGetValue(const TKey& key, Record& value) const {
    auto it = index_.find(key);
    if (it == index_.end()) {
      value.reset();
      return false;
    }
    value = records_[it->second];
    return true;
  }

  // Ids and records in the table's order (the order they were added).
  std::vector<TKey> Keys() const {
    std::vector<TKey> keys;
    keys.reserve(records_.size());
    for (const Record& r : records_) keys.push_back(r->id);
    return keys;
  }
  const std::vector<Record>& Values() const { return records_; }
  int32_t Count() const { return static_cast<int32_t>(records_.size()); }

  // A table filled from the bytes of a data asset (anything with Bytes()); none, after an
  // error in the engine log, when they do not load (see LoadFromBuffer).
  template <typename Asset>
  requires requires(const Asset& a) { std::span<const uint8_t>(a.Bytes()); }
  static std::unique_ptr<BinaryDataAssetDict> CreateFromTextAsset(const Asset& asset) {
    auto table = std::make_unique<BinaryDataAssetDict>();
    if (!table->LoadFromBuffer(std::span<const uint8_t>(asset.Bytes()))) {
      vorta::EngineLog::Write(vorta::LogLevel::Error,
                              "BinaryDataAssetDict: the data asset does not hold a valid record "
                              "table (cut short, a record that does not read, or a repeated id)");
      return nullptr;
    }
    return table;
  }

  // Empties the table and reads it from bytes. False when a record's id is already present
  // or the bytes end early (or a record fails to read); the records read before stay.
  bool LoadFromBuffer(std::span<const uint8_t> bytes) {
    records_.clear();
    index_.clear();
    vorta::MemoryStream stream(bytes);
    vorta::BinaryReader reader(stream);
    try {
      const int32_t count = reader.ReadInt32();
      for (int32_t i = 0; i < count; ++i) {
        auto data = std::make_shared<TData>();
        data->DeSerialize(reader);
        if (index_.contains(data->id)) return false;
        AddData(std::move(data));
      }
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  // Writes the table to the file, replacing it; false when the write fails.
  bool SaveToFile(const std::string& path) const {
    vorta::MemoryStream stream;
    vorta::BinaryWriter writer(stream);
    writer.WriteInt32(Count());
    for (const Record& r : records_) r->Serialize(writer);
    return FileHelper::WriteAllBytes(path, stream.Bytes());
  }

 private:
  std::vector<Record> records_;
  std::unordered_map<TKey, std::size_t> index_;
};
