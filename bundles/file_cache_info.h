#pragma once
// FileCacheInfo: the list digest file "ManifestCache.json" (JSON as the bundle list is, members
// MD5, Version, CompressFlag, BuildTime in this order; read as bundles/json_fields.h says, a
// member of the wrong type or a text that is not an object raising vorta::InvalidDataError),
// and the list digest.
//
// The digest of a bundle list: the entries sorted by Name with vorta::text::CultureCompare
// (ties, which the collation leaves only between equal or canonically equal names, go to the
// ordinal order of Name, then of MD5, so the order of the list never matters); the text
// Name + "|" + MD5 + "|" per entry (a null MD5 adds nothing, the separators stay); MD5 of its
// UTF-8 bytes in Base64 with padding. The empty list gives "1B2M2Y8AsgTpgAmY7PhCfg==". A list
// whose Bundles is null digests as the empty list.
//
// The chunked forms feed the hub's one chunked digest (Settings::GetMD5FromStringAsync) pieces
// of at most bufferCharSize characters (UTF-16 code units), cut only between characters (a
// character outside the basic plane is never split), so all three forms always agree. A
// chunked digest owns the hub's digest until it ends; one that finds another digest in
// progress logs an error and gives "". A digest task stopped before its end gives the hub's
// digest back. Main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bundles/asset_bundle_list.h"
#include "engine/io/json.h"
#include "engine/tasks/enumerator.h"
#include "engine/text/date_time.h"

namespace AssetBundleSystem {

class FileCacheInfo {
 public:
  // Chunks fed per frame by GetMD5Async.
  static constexpr int32_t GET_MD5_ASYNC_STEP = 32;

  std::optional<std::string> MD5;  // the server list's digest (24 characters of Base64)
  std::optional<std::string> Version;
  std::optional<std::string> CompressFlag;  // a value name of eCompress
  vorta::DateTime BuildTime;

  // The list digest in one piece.
  static std::string GetMD5(const AssetBundleList& list);
  // The same fed in chunks; bufferCharSize below 1 raises vorta::ArgumentError.
  static std::string GetMD5LowMemory(const AssetBundleList& list, int32_t bufferCharSize);
  // The same as a frame task that waits a frame whenever its chunk count modulo
  // GET_MD5_ASYNC_STEP reaches 31 (after the 31st chunk, the 63rd, ...), then calls
  // onCompleted with the digest. The entries are taken at the call; bufferCharSize below 1
  // raises vorta::ArgumentError then.
  static vorta::Enumerator GetMD5Async(const AssetBundleList& list,
                                       std::function<void(const std::string&)> onCompleted,
                                       int32_t bufferCharSize);
};

void to_json(vorta::io::OrderedJson& json, const FileCacheInfo& info);
void from_json(const vorta::io::OrderedJson& json, FileCacheInfo& info);

}  // namespace AssetBundleSystem
