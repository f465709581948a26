/*
 * Computes one digest over the names and MD5 texts of a bundle list and reads and writes the small
 * JSON record that carries such a digest. The three digest methods snapshot the entries and sort
 * them the same way; one hashes a single joined text, the other two feed chunks to a
 * ListDigestFeeder, at once or spread over a coroutine.
 */
#include "bundles/file_cache_info.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "bundles/json_fields.h"
#include "bundles/list_digest.h"
#include "bundles/settings.h"
#include "engine/types/errors.h"

namespace AssetBundleSystem {
namespace {

using AssetSystem::Settings;
using Entry = std::shared_ptr<AssetBundleInfo>;
constexpr Settings::MD5TextFormat kBase64 = Settings::MD5TextFormat::Base64;

// Copies the pointers, so sorting leaves the list's own order alone and the entries stay alive
// while a coroutine runs. A null list counts as empty.
std::vector<Entry> Snapshot(const AssetBundleList& list) {
  if (!list.Bundles()) return {};
  return {list.Bundles()->begin(), list.Bundles()->end()};
}

// A fixed order makes the digest independent of the order of entries in the list; MD5 takes part
// for entries of equal name.
void SortForDigest(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return artifact::bundles::DigestOrderLess(a->Name(), a->MD5(), b->Name(), b->MD5());
  });
}

void CheckChunkSize(int32_t bufferCharSize) {
  if (bufferCharSize < 1) {
    throw vorta::ArgumentError("The chunk size must be at least 1.", "bufferCharSize");
  }
}

constexpr std::string_view kDigestName = "FileCacheInfo";
using artifact::bundles::ListDigestFeeder;

// Takes the snapshot by value, so it lives in the coroutine and not with the caller.
vorta::Enumerator DigestTask(std::vector<Entry> entries,
                             std::function<void(const std::string&)> onCompleted, int32_t size) {
  SortForDigest(entries);
  ListDigestFeeder feeder(size, kDigestName);
  int32_t chunks = 0;
  for (const Entry& entry : entries) {
    feeder.Add(entry->Name(), entry->MD5());
    // One long entry can fill several chunks, so this drains them before the next is added. After
    // a failure no more chunks are fed.
    while (feeder.HasChunk() && !feeder.Failed()) {
      feeder.FeedChunk();
      ++chunks;
      // With a step of 10, say, it yields after chunks 9, 19 and 29. The count runs across
      // entries, not per entry.
      if (chunks % FileCacheInfo::GET_MD5_ASYNC_STEP == FileCacheInfo::GET_MD5_ASYNC_STEP - 1) {
        co_yield nullptr;
      }
    }
  }
  const std::string digest = feeder.Finish();
  // Called after a failed feed too, with whatever Finish returned.
  if (onCompleted) onCompleted(digest);
}

}  // namespace

std::string FileCacheInfo::GetMD5(const AssetBundleList& list) {
  std::vector<Entry> entries = Snapshot(list);
  SortForDigest(entries);
  std::string text;
  // 64 bytes an entry is only a starting size; the text grows if the pairs need more.
  text.reserve(64 * entries.size());
  for (const Entry& entry : entries) {
    artifact::bundles::AppendDigestPair(text, entry->Name(), entry->MD5());
  }
  return Settings::GetMD5FromString(text, kBase64);
}

std::string FileCacheInfo::GetMD5LowMemory(const AssetBundleList& list, int32_t bufferCharSize) {
  CheckChunkSize(bufferCharSize);
  std::vector<Entry> entries = Snapshot(list);
  SortForDigest(entries);
  ListDigestFeeder feeder(bufferCharSize, kDigestName);
  for (const Entry& entry : entries) {
    // Leaves early on failure, yet Finish is still called to give the result.
    if (feeder.Failed()) break;
    feeder.Add(entry->Name(), entry->MD5());
    while (feeder.HasChunk() && !feeder.Failed()) feeder.FeedChunk();
  }
  return feeder.Finish();
}

vorta::Enumerator FileCacheInfo::GetMD5Async(const AssetBundleList& list,
                                             std::function<void(const std::string&)> onCompleted,
                                             int32_t bufferCharSize) {
  // This method is not itself a coroutine, so a bad size throws at the call and the snapshot is
  // taken then. Entries added to or removed from the list later do not count, though the entries
  // themselves are shared.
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
  // Read apart and moved over at the end, so a wrong member leaves `info` as it was and an absent
  // one gets its default.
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
