#include "bundles/file_cache_info.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "bundles/json_fields.h"
#include "bundles/settings.h"
#include "bundles/text_md5.h"
#include "engine/text/culture.h"
#include "engine/text/utf.h"
#include "engine/types/errors.h"

namespace AssetBundleSystem {
namespace {

using AssetSystem::Settings;
using Entry = std::shared_ptr<AssetBundleInfo>;
constexpr Settings::MD5TextFormat kBase64 = Settings::MD5TextFormat::Base64;

std::vector<Entry> Snapshot(const AssetBundleList& list) {
  if (!list.Bundles()) return {};
  return {list.Bundles()->begin(), list.Bundles()->end()};
}

void SortForDigest(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const int order = vorta::text::CultureCompare(a->Name(), b->Name());
    if (order != 0) return order < 0;
    if (a->Name() != b->Name()) return a->Name() < b->Name();
    return a->MD5() < b->MD5();
  });
}

void AppendEntry(std::string& text, const AssetBundleInfo& info) {
  text += info.Name();
  text += '|';
  if (info.MD5()) text += *info.MD5();
  text += '|';
}

void CheckChunkSize(int32_t bufferCharSize) {
  if (bufferCharSize < 1) {
    throw vorta::ArgumentError("The chunk size must be at least 1.", "bufferCharSize");
  }
}

// The digest text built entry by entry and fed to the hub's chunked digest in chunks of at
// most `size` characters, each ending between two characters.
class ChunkFeeder {
 public:
  explicit ChunkFeeder(int32_t size) : size_(static_cast<size_t>(size)) {
    text_.reserve(2 * size_);
  }
  ChunkFeeder(const ChunkFeeder&) = delete;
  ChunkFeeder& operator=(const ChunkFeeder&) = delete;
  // A digest left unfinished (a stopped task) gives the hub's digest back.
  ~ChunkFeeder() {
    if (open_) artifact::bundles::HubTextMd5().Reset();
  }

  void Add(const AssetBundleInfo& info) {
    const size_t start = text_.size();
    AppendEntry(text_, info);
    units_ += vorta::text::Utf16Length(std::string_view(text_).substr(start));
  }

  bool HasChunk() const { return units_ > size_; }
  // Another digest held the hub's: nothing more is fed.
  bool Failed() const { return failed_; }

  void FeedChunk() {
    size_t bytes = 0;
    size_t taken = 0;
    while (bytes < text_.size()) {
      size_t next = bytes;
      const size_t width = vorta::text::DecodeUtf8(text_, next) > 0xFFFF ? 2 : 1;
      if (taken + width > size_ && taken > 0) break;
      bytes = next;
      taken += width;
      if (taken >= size_) break;
    }
    if (Usable()) {
      Settings::GetMD5FromStringAsync(false, std::string_view(text_).substr(0, bytes),
                                      static_cast<int32_t>(taken), kBase64, this);
      open_ = true;
    }
    text_.erase(0, bytes);
    units_ -= taken;
  }

  // The digest; "" when another digest held the hub's.
  std::string Finish() {
    if (!Usable()) return {};
    std::optional<std::string> digest =
        Settings::GetMD5FromStringAsync(true, text_, static_cast<int32_t>(units_), kBase64, this);
    open_ = false;
    return digest.value_or("");
  }

 private:
  // Before the first chunk, checks that no other digest holds the hub's.
  bool Usable() {
    if (!open_ && !failed_ && artifact::bundles::HubTextMd5().InProgress()) {
      failed_ = true;
      Settings::LogError("FileCacheInfo: another chunked digest is in progress; no list digest");
    }
    return !failed_;
  }

  size_t size_;
  std::string text_;
  size_t units_ = 0;  // UTF-16 code units in text_
  bool open_ = false;
  bool failed_ = false;
};

vorta::Enumerator DigestTask(std::vector<Entry> entries,
                             std::function<void(const std::string&)> onCompleted, int32_t size) {
  SortForDigest(entries);
  ChunkFeeder feeder(size);
  int32_t chunks = 0;
  for (const Entry& entry : entries) {
    feeder.Add(*entry);
    while (feeder.HasChunk() && !feeder.Failed()) {
      feeder.FeedChunk();
      ++chunks;
      if (chunks % FileCacheInfo::GET_MD5_ASYNC_STEP == FileCacheInfo::GET_MD5_ASYNC_STEP - 1) {
        co_yield nullptr;
      }
    }
  }
  const std::string digest = feeder.Finish();
  if (onCompleted) onCompleted(digest);
}

}  // namespace

std::string FileCacheInfo::GetMD5(const AssetBundleList& list) {
  std::vector<Entry> entries = Snapshot(list);
  SortForDigest(entries);
  std::string text;
  text.reserve(64 * entries.size());
  for (const Entry& entry : entries) AppendEntry(text, *entry);
  return Settings::GetMD5FromString(text, kBase64);
}

std::string FileCacheInfo::GetMD5LowMemory(const AssetBundleList& list, int32_t bufferCharSize) {
  CheckChunkSize(bufferCharSize);
  std::vector<Entry> entries = Snapshot(list);
  SortForDigest(entries);
  ChunkFeeder feeder(bufferCharSize);
  for (const Entry& entry : entries) {
    if (feeder.Failed()) break;
    feeder.Add(*entry);
    while (feeder.HasChunk() && !feeder.Failed()) feeder.FeedChunk();
  }
  return feeder.Finish();
}

vorta::Enumerator FileCacheInfo::GetMD5Async(const AssetBundleList& list,
                                             std::function<void(const std::string&)> onCompleted,
                                             int32_t bufferCharSize) {
  CheckChunkSize(bufferCharSize);
  return DigestTask(Snapshot(list), std::move(onCompleted), bufferCharSize);
}

void to_json(vorta::io::OrderedJson& json, const FileCacheInfo& info) {
  using artifact::bundles::ToJsonValue;
  json = vorta::io::OrderedJson::object();
  json["MD5"] = ToJsonValue(info.MD5);
  json["Version"] = ToJsonValue(info.Version);
  json["CompressFlag"] = ToJsonValue(info.CompressFlag);
  json["BuildTime"] = ToJsonValue(info.BuildTime);
}

void from_json(const vorta::io::OrderedJson& json, FileCacheInfo& info) {
  if (!json.is_object()) throw vorta::InvalidDataError("the list digest is not a JSON object");
  FileCacheInfo read;
  artifact::bundles::JsonFields fields(json);
  fields.Read("MD5", read.MD5)
      .Read("Version", read.Version)
      .Read("CompressFlag", read.CompressFlag)
      .Read("BuildTime", read.BuildTime);
  if (!fields.Ok()) throw vorta::InvalidDataError("list digest: " + fields.Problem());
  info = std::move(read);
}

}  // namespace AssetBundleSystem
