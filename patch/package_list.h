#pragma once
// Package, PackageList: the package list "Package.json" of one data version.
//
// File form: UTF-8 JSON, one object. Members, all optional:
//   Packages    array of package objects (null reads as none)
//   OldVersion  text or null: the data version a patch list starts from; absent, null or ""
//               in a base package list
//   Version     text or null: the data version the list brings the bundle folder to
//   BuildTime   ISO 8601 date-time
//   MD5         text or null: the list digest of the bundle list of Version
// and per package:
//   Catalog (uint16), FileName (text: relative to the folder of the list), CRC (int64, the
//   CRC-32 of the package file), FileLength (int64), Bundles (array of bundle Names),
//   MD5 (array of texts at the index of their name in Bundles, or absent), Flag (PackageFlag).
// Members are matched by name; unknown ones are ignored, absent ones keep their defaults. A
// member of the wrong type makes the text no list. A package whose FileName is not a safe
// relative name (vorta::io::IsSafeRelativeName) is refused with an error line naming it, the
// other packages kept.
//
// The runtime only reads package lists; the writer is in patch/tools. Main thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/json.h"
#include "engine/text/date_time.h"

namespace AssetSystem {

enum class PackageFlag : int32_t { None = 0, DeferredDownload = 1, FromStreamingAssets = 2 };

class Package {
 public:
  Package() = default;
  uint16_t Catalog = 0;
  std::string FileName;
  int64_t CRC = 0;
  int64_t FileLength = 0;
  std::vector<std::string> Bundles;
  std::optional<std::vector<std::string>> MD5;
  PackageFlag Flag = PackageFlag::None;
};

class PackageList {
 public:
  using Map = std::map<std::string, std::shared_ptr<Package>, std::less<>>;

  // Never null.
  std::vector<std::shared_ptr<Package>> Packages;
  std::optional<std::string> OldVersion;
  std::optional<std::string> Version;
  vorta::DateTime BuildTime;
  std::optional<std::string> MD5;

  bool IsBasePackage() const { return !OldVersion || OldVersion->empty(); }

  void InitList() { Packages.clear(); }
  // By FileName, built at the first call and kept; a later package replaces an earlier one.
  Map& Dictionary();
  void BuildDictionary();
  // A new map from every bundle name to the last package that lists it.
  Map BuildBundleNameDictionary() const;

  // The list digest of the packages' (bundle, MD5) pairs, in the form of the bundle list's
  // (bundles/list_digest.h) with 4,096-character chunks. None, with an error line, when a
  // package has no MD5 list at least as long as its Bundles, or another digest is in
  // progress.
  std::optional<std::string> GetMD5() const;

  // The list in a text; none, with an error line, when the text is no list.
  static std::optional<PackageList> FromJson(std::string_view text);
  static std::optional<PackageList> FromJsonFile(const std::string& path);

 private:
  std::optional<Map> mDic;
};

void from_json(const vorta::io::OrderedJson& json, Package& package);
void from_json(const vorta::io::OrderedJson& json, PackageList& list);

}  // namespace AssetSystem
