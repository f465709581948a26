/*
 * Keeps the bundle entries, indexes them by name and by file name, and converts them to and from
 * JSON. The list works in one of two directions set by InitList: normally the entry vector is the
 * source and Dictionary() derives the name map from it, while in save mode callers fill the map
 * and BuildBunldes writes it back to the vector. Entries read from JSON pass through ReadEntry,
 * which refuses unusable ones with a reason. CheckReadValue applies the same file name rule to a
 * list that is already filled.
 */
#include "bundles/asset_bundle_list.h"

#include <string_view>
#include <utility>

#include "bundles/json_fields.h"
#include "bundles/settings.h"
#include "engine/io/safe_name.h"
#include "engine/types/errors.h"

namespace AssetBundleSystem {
namespace {

using artifact::bundles::Json;
using artifact::bundles::JsonFields;
using artifact::bundles::ToJsonValue;
using AssetSystem::Settings;

// Why an entry's FileName, read from outside, is refused; none when it is a safe relative name.
std::optional<std::string> FileNameRefusal(const std::optional<std::string>& file_name) {
  if (!file_name) return std::string("it has no FileName");
  if (!vorta::io::IsSafeRelativeName(*file_name)) {
    return "FileName \"" + *file_name + "\" is not a safe relative name";
  }
  return std::nullopt;
}

// `info` may be null for a missing entry, which is then logged with an empty name.
void LogRefused(size_t index, const AssetBundleInfo* info, const std::string& refused) {
  Settings::LogError("Bundle list: entry {0} ({1}) refused: {2}", static_cast<int64_t>(index),
                     info ? info->BundleName().value_or("") : std::string(), refused);
}

// Reads one entry; the reason it is refused, or none.
std::optional<std::string> ReadEntry(const Json& json, AssetBundleInfo& info) {
  if (!json.is_object()) return "it is not an object";
  AssetBundleInfo::Text bundle_name, variant_name, file_name, md5;
  eAssetTag tag = eAssetTag::None;
  uint16_t catalog = 0;
  int64_t crc = 0, crc_lite = 0, file_length = 0, compressed_length = 0, total_length = 0;
  AssetBundleInfo::Strings dependencies;
  AssetBundleInfo::StringList files;
  vorta::DateTime file_time;
  // The values go into locals first, so a refused entry leaves `info` untouched apart from its
  // BundleName.
  JsonFields fields(json);
  fields.Read("BundleName", bundle_name)
      .Read("VariantName", variant_name)
      .Read("Tag", tag)
      .Read("Catalog", catalog)
      .Read("FileName", file_name)
      .Read("CRC", crc)
      .Read("CRCLite", crc_lite)
      .Read("MD5", md5)
      .Read("FileLength", file_length)
      .Read("CompressedFileLength", compressed_length)
      .Read("TotalLength", total_length)
      .Read("Dependencies", dependencies)
      .Read("Files", files)
      .Read("FileTime", file_time);
  // Set ahead of the checks so that the caller can name the entry when it logs the refusal.
  info.SetBundleName(std::move(bundle_name));
  if (!fields.Ok()) return fields.Problem();
  if (std::optional<std::string> refused = FileNameRefusal(file_name)) return refused;
  info.SetVariantName(std::move(variant_name));
  info.SetTag(tag);
  info.SetCatalog(catalog);
  info.SetFileName(std::move(file_name));
  info.SetCRC(crc);
  info.SetCRCLite(crc_lite);
  info.SetMD5(std::move(md5));
  info.SetFileLength(file_length);
  info.SetCompressedFileLength(compressed_length);
  info.SetTotalLength(total_length);
  info.SetDependencies(std::move(dependencies));
  info.SetFiles(std::move(files));
  info.SetFileTime(file_time);
  return std::nullopt;
}

// The map emptied, or made when there is none.
AssetSystem::FileContentMap& Emptied(std::optional<AssetSystem::FileContentMap>& map) {
  // An existing map is cleared in place, so references handed out earlier still point at the live
  // map after a rebuild.
  if (map) {
    map->clear();
  } else {
    map.emplace();
  }
  return *map;
}

}  // namespace

// Chooses which side is the source. Only save mode creates the name map here, because callers fill
// it directly; otherwise Dictionary() builds it on demand.
void AssetBundleList::InitList(bool saveMode) {
  mSaveMode = saveMode;
  bundles_.emplace();
  version_ = "";
  build_time_ = vorta::DateTime::MinValue();
  if (saveMode) mDic.emplace();
}

std::vector<std::shared_ptr<AssetSystem::IFileContent>> AssetBundleList::ContentList() const {
  if (!bundles_) return {};
  return {bundles_->begin(), bundles_->end()};
}

// When names repeat, the last entry wins and the map ends up smaller than the vector: three
// entries with two names give a map of 2. Calling Name() also fixes each entry's cached name.
void AssetBundleList::FillByName(FileContentMap& map) const {
  if (!bundles_) return;
  for (const std::shared_ptr<AssetBundleInfo>& info : *bundles_)
    map.insert_or_assign(info->Name(), info);
}

AssetSystem::FileContentMap& AssetBundleList::Dictionary() {
  // In save mode the map is the source, so it is returned as it is and never rebuilt from the
  // vector, which would discard what callers put in.
  if (mSaveMode) {
    if (!mDic) mDic.emplace();
    return *mDic;
  }
  const size_t entries = bundles_ ? bundles_->size() : 0;
  // The size comparison notices entries added to or removed from the vector directly. Swapping one
  // entry for another keeps the count equal, so that needs SetDictionaryDirty.
  if (mDic && !mDicDirty && mDic->size() == entries) return *mDic;
  mDicDirty = false;
  BuildDictionary();
  return *mDic;
}

void AssetBundleList::BuildDictionary() { FillByName(Emptied(mDic)); }

// Compares counts only and doesn't look at the dirty flag, so true doesn't prove that the map
// holds the current entries.
bool AssetBundleList::IsDictionaryBuild() const {
  return mDic && bundles_ && mDic->size() == bundles_->size();
}

// Gives the caller a separate map of the same shared entries, leaving the kept map and its dirty
// flag alone.
AssetSystem::FileContentMap AssetBundleList::BuildTempDictionary() const {
  FileContentMap map;
  FillByName(map);
  return map;
}

// Built at the first call and then returned unchanged. Unlike Dictionary() it doesn't watch the
// vector, so after a change to the entries BuildPathDictionary has to be called.
AssetSystem::FileContentMap& AssetBundleList::PathDictionary() {
  if (!mPathDic) BuildPathDictionary();
  return *mPathDic;
}

void AssetBundleList::BuildPathDictionary() {
  FileContentMap& map = Emptied(mPathDic);
  if (!bundles_) return;
  for (const std::shared_ptr<AssetBundleInfo>& info : *bundles_) {
    // Entries without a FileName share the key "", where the last one stays.
    map.insert_or_assign(info->FileName().value_or(""), info);
  }
}

bool AssetBundleList::IsPathDictionaryBuild() const {
  return mPathDic && bundles_ && mPathDic->size() == bundles_->size();
}

// Turns the save-mode map back into the vector that to_json writes, so it belongs before storing
// the list. Outside save mode it does nothing, as clearing the vector there would destroy the
// source. The entries come out in the map's iteration order.
void AssetBundleList::BuildBunldes() {
  if (!mSaveMode) return;
  if (bundles_) {
    bundles_->clear();
  } else {
    bundles_.emplace();
    bundles_->reserve(4096);
  }
  if (!mDic) return;
  for (const auto& [name, content] : *mDic) {
    // The map holds the interface type, so content of another class, or a null pointer, fails the
    // cast and is logged.
    if (auto info = std::dynamic_pointer_cast<AssetBundleInfo>(content)) {
      bundles_->push_back(std::move(info));
    } else {
      Settings::LogError("BuildBunldes: {0} is not a bundle entry and is left out", name);
    }
  }
}

// The build time decides only between equal versions, and a null version counts as an empty text.
// The sign carries the result: negative when `a` is older.
int32_t AssetBundleList::VersionCompare(const AssetBundleList& a, const AssetBundleList& b) {
  const auto text = [](const std::optional<std::string>& v) {
    return v ? std::string_view(*v) : std::string_view();
  };
  const int versions = Settings::VersionCompare(text(a.version_), text(b.version_));
  if (versions != 0) return versions;
  if (a.build_time_ < b.build_time_) return -1;
  return a.build_time_ == b.build_time_ ? 0 : 1;
}

// The member names here must match those in ReadEntry, or a stored list would not read back.
void to_json(Json& json, const AssetBundleInfo& info) {
  json = Json::object();
  json["BundleName"] = ToJsonValue(info.BundleName());
  json["VariantName"] = ToJsonValue(info.VariantName());
  json["Tag"] = static_cast<int32_t>(info.Tag());
  json["Catalog"] = info.Catalog();
  json["FileName"] = ToJsonValue(info.FileName());
  json["CRC"] = info.CRC();
  json["CRCLite"] = info.CRCLite();
  json["MD5"] = ToJsonValue(info.MD5());
  json["FileLength"] = info.FileLength();
  json["CompressedFileLength"] = info.CompressedFileLength();
  json["TotalLength"] = info.TotalLength();
  json["Dependencies"] = ToJsonValue(info.Dependencies());
  json["Files"] = ToJsonValue(info.Files());
  json["FileTime"] = ToJsonValue(info.FileTime());
}

void to_json(Json& json, const AssetBundleList& list) {
  json = Json::object();
  // A null vector is written as null and an empty one as [], and from_json keeps the two apart
  // when reading.
  if (list.Bundles()) {
    Json bundles = Json::array();
    for (const std::shared_ptr<AssetBundleInfo>& info : *list.Bundles()) {
      Json entry;
      // Every element is dereferenced, so the vector must hold no null entries by now.
      to_json(entry, *info);
      bundles.push_back(std::move(entry));
    }
    json["Bundles"] = std::move(bundles);
  } else {
    json["Bundles"] = nullptr;
  }
  json["Version"] = ToJsonValue(list.Version());
  json["BuildTime"] = ToJsonValue(list.BuildTime());
  json["OnDownloading"] = list.OnDownloading();
  json["MD5"] = ToJsonValue(list.MD5());
}

// A single entry has nothing to fall back on, so a refusal throws. Inside a list the same refusal
// only drops that entry.
void from_json(const Json& json, AssetBundleInfo& info) {
  if (std::optional<std::string> refused = ReadEntry(json, info)) {
    throw vorta::InvalidDataError("bundle entry refused: " + *refused);
  }
}

void from_json(const Json& json, AssetBundleList& list) {
  if (!json.is_object()) throw vorta::InvalidDataError("the bundle list is not a JSON object");
  std::optional<std::string> version, md5;
  vorta::DateTime build_time;
  bool on_downloading = false;
  JsonFields fields(json);
  fields.Read("Version", version)
      .Read("BuildTime", build_time)
      .Read("OnDownloading", on_downloading)
      .Read("MD5", md5);
  if (!fields.Ok()) throw vorta::InvalidDataError("bundle list: " + fields.Problem());
  const Json* bundles = vorta::io::FindMember(json, "Bundles");
  // An absent member is treated like null and leaves the list without a vector; any other
  // non-array type rejects the whole list.
  if (bundles && !bundles->is_null() && !bundles->is_array()) {
    throw vorta::InvalidDataError("bundle list: member Bundles has the wrong type");
  }

  std::optional<AssetBundleList::Entries> entries;
  if (bundles && bundles->is_array()) {
    entries.emplace();
    entries->reserve(bundles->size());
    for (size_t i = 0; i < bundles->size(); ++i) {
      auto info = std::make_shared<AssetBundleInfo>();
      if (std::optional<std::string> refused = ReadEntry((*bundles)[i], *info)) {
        // The index is the position in the JSON array, not in the kept vector. Of three entries
        // with the second refused, entry 1 is logged and two remain.
        LogRefused(i, info.get(), *refused);
      } else {
        entries->push_back(std::move(info));
      }
    }
  }
  AssetBundleList read;
  read.SetBundles(std::move(entries));
  read.SetVersion(std::move(version));
  read.SetBuildTime(build_time);
  read.SetOnDownloading(on_downloading);
  read.SetMD5(std::move(md5));
  // Assigned only after all the reading has succeeded, so an exception thrown above leaves `list`
  // as it was.
  list = std::move(read);
}

// Filters the vector in place while keeping the order of the entries that remain. A list without a
// vector is left alone.
void CheckReadValue(AssetBundleList& list) {
  if (!list.Bundles()) return;
  AssetBundleList::Entries& entries = *list.Bundles();
  AssetBundleList::Entries kept;
  kept.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::shared_ptr<AssetBundleInfo>& info = entries[i];
    std::optional<std::string> refused =
        info ? FileNameRefusal(info->FileName()) : std::optional<std::string>("it is missing");
    if (refused) {
      // The pointer is still valid for the log because an entry is moved out only in the other
      // branch.
      LogRefused(i, info.get(), *refused);
    } else {
      kept.push_back(std::move(info));
    }
  }
  entries = std::move(kept);
  // `entries` refers to the list's own vector, so the replacement goes unseen by the name map
  // until it is marked.
  list.SetDictionaryDirty();
}

}  // namespace AssetBundleSystem
