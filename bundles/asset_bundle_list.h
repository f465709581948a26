#pragma once
// AssetBundleList: the bundle list of one data version, with its lookup maps.
//
// File form ("Manifest.bytes", the server's copy and the local one): UTF-8 JSON without a
// byte-order mark, indented by two spaces, one member per line. The root object holds, in this
// order, every member written, null and zero included:
//   Bundles        array of entries, or null
//   Version        text or null: the data version
//   BuildTime      date-time
//   OnDownloading  true or false: saved by an update that had not finished
//   MD5            text or null: the list digest (bundles/file_cache_info.h)
// and each entry, in this order:
//   BundleName, VariantName (text or null), Tag (int32, eAssetTag bits), Catalog (uint16,
//   CatalogType bits), FileName (text: relative to the bundle folder), CRC, CRCLite (int64),
//   MD5 (text or null: 32 lower-case hexadecimal digits), FileLength, CompressedFileLength,
//   TotalLength (int64), Dependencies (array of texts or null), Files (array of texts or null),
//   FileTime (date-time).
// Date-times are ISO 8601: "yyyy-MM-ddTHH:mm:ss", a fraction of up to 7 digits only when there
// is one, then "Z", "+hh:mm"/"-hh:mm" or nothing as the value is universal, local or neither
// (an offset read is the same instant in local time); the minimum is "0001-01-01T00:00:00".
//
// Reading (GImpl::FromJson<AssetBundleList> and the file forms) follows bundles/json_fields.h:
// absent members keep their defaults, unknown ones are ignored. An entry that is not an object,
// has a member of the wrong type, or whose FileName is not a safe relative name
// (vorta::io::IsSafeRelativeName) is refused with an error line naming it, and the other
// entries are kept. A text that is not a JSON object, or a list member of the wrong type, is
// no list: the reader raises vorta::InvalidDataError, which GImpl logs before giving none.
//
// The maps are the list's, built on demand; in save mode (InitList(true)) the working map is
// the entries' only truth until BuildBunldes turns it into Bundles. One thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundles/asset_bundle_info.h"
#include "bundles/file_content.h"
#include "engine/io/json.h"
#include "engine/text/date_time.h"
#include "engine/types/list.h"

namespace AssetBundleSystem {

class AssetBundleList final : public AssetSystem::IFileContentList {
 public:
  using Entries = vorta::List<std::shared_ptr<AssetBundleInfo>>;
  using FileContentMap = AssetSystem::FileContentMap;

  AssetBundleList() = default;
  AssetBundleList(AssetBundleList&&) = default;
  AssetBundleList& operator=(AssetBundleList&&) = default;

  // ---- stored members, in file order ----
  // Entries are never null.
  const std::optional<Entries>& Bundles() const { return bundles_; }
  std::optional<Entries>& Bundles() { return bundles_; }
  void SetBundles(std::optional<Entries> value) { bundles_ = std::move(value); }
  const std::optional<std::string>& Version() const override { return version_; }
  void SetVersion(std::optional<std::string> value) { version_ = std::move(value); }
  vorta::DateTime BuildTime() const override { return build_time_; }
  void SetBuildTime(vorta::DateTime value) override { build_time_ = value; }
  bool OnDownloading() const { return on_downloading_; }
  void SetOnDownloading(bool value) { on_downloading_ = value; }
  const std::optional<std::string>& MD5() const { return md5_; }
  void SetMD5(std::optional<std::string> value) { md5_ = std::move(value); }

  // An empty list: Bundles empty, Version "", BuildTime the minimum; in save mode also a new
  // empty working map.
  void InitList(bool saveMode);

  std::vector<std::shared_ptr<AssetSystem::IFileContent>> ContentList() const override;

  // By Name. In save mode the working map as it is; otherwise rebuilt when missing, dirty or
  // not of the entry count.
  FileContentMap& Dictionary() override;
  // Every entry under its Name, a later one replacing an earlier one.
  void BuildDictionary();
  void SetDictionaryDirty() { mDicDirty = true; }
  bool IsDictionaryBuild() const;
  // A new map built as BuildDictionary builds it; the list's own is untouched.
  FileContentMap BuildTempDictionary() const override;

  // By FileName: built once, never rebuilt by itself (callers that change Bundles call
  // BuildPathDictionary).
  FileContentMap& PathDictionary() override;
  void BuildPathDictionary();
  bool IsPathDictionaryBuild() const override;

  // Save mode only: Bundles becomes the working map's values in the map's order. A value that
  // is not an AssetBundleInfo is left out with an error line.
  void BuildBunldes();

  // The hub's VersionCompare of the Versions, then the BuildTimes.
  static int32_t VersionCompare(const AssetBundleList& a, const AssetBundleList& b);

 private:
  void FillByName(FileContentMap& map) const;

  std::optional<Entries> bundles_;
  std::optional<std::string> version_;
  vorta::DateTime build_time_;
  bool on_downloading_ = false;
  std::optional<std::string> md5_;

  std::optional<FileContentMap> mDic;
  bool mDicDirty = false;
  bool mSaveMode = false;
  std::optional<FileContentMap> mPathDic;
};

// JSON forms (see the top of this header).
void to_json(vorta::io::OrderedJson& json, const AssetBundleInfo& info);
void to_json(vorta::io::OrderedJson& json, const AssetBundleList& list);
// An entry alone: raises vorta::InvalidDataError where the list would refuse it.
void from_json(const vorta::io::OrderedJson& json, AssetBundleInfo& info);
void from_json(const vorta::io::OrderedJson& json, AssetBundleList& list);

// A list read from other outside bytes (the binary forms, bundles/gimpl_binary.h): drops the
// missing entries and those whose FileName the JSON reader would refuse, each logged as it
// logs them.
void CheckReadValue(AssetBundleList& list);

}  // namespace AssetBundleSystem
