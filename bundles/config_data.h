#pragma once
// The asset-bundle configuration data: catalog rules, shipped bundles, font bundles by
// language, the resource and shader bundle names and the deferred-download expression. Read
// from the built-in text resource "AssetBundlesConfig_Android".
//
// JSON form: an object with the members Fonts (array of {FontName, MatchBundleRegex,
// BundleNames}), Catalogs (array of {Comment, BundleName, BundleNameRegex, Catalog, AssetTag},
// the last two as numbers), ResourcesBundleName, ShadersBundleDefaultName,
// ShadersVariantCollectionPath, DefferedDownload (texts), DefferedDownloadExceptList,
// AssetBundlesInStreamingAssetsManual, AssetBundlesInStreamingAssetsAuto and
// PackageResourcesAssetBundlePath (arrays of texts). Read as bundles/json_fields.h says; a null
// text reads as empty and a null list keeps the list; a member of the wrong type raises
// vorta::InvalidDataError.
//
// Regular expressions are ECMAScript (std::regex) and match anywhere in a name. One that does
// not compile is logged once and matches nothing. Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "bundles/bundle_flags.h"
#include "engine/io/json.h"

class FontInfo {
 public:
  std::string FontName;  // a language code, or empty
  std::string MatchBundleRegex;
  std::vector<std::string> BundleNames;
};

class CatalogInfo {
 public:
  std::string Comment;
  std::string BundleName;
  std::string BundleNameRegex;
  AssetSystem::CatalogType Catalog{};
  eAssetTag AssetTag = eAssetTag::None;

  // With a BundleNameRegex (compiled at the first call and kept; later changes are not seen):
  // whether it matches the name. Without: the name is not empty and equals BundleName
  // (read at every call) ignoring case.
  bool IsMatch(std::string_view bundleName);
  // Every bit of Catalog is in `catalogs`.
  bool IncludeIn(uint16_t catalogs) const;

 private:
  bool prepared_ = false;
  std::optional<std::regex> expression_;
};

// The list properties never read as missing: setting one to none keeps the list it has.
class ConfigData {
 public:
  std::string ResourcesBundleName;
  std::string ShadersBundleDefaultName;
  std::string ShadersVariantCollectionPath;
  // Names of bundles that may be downloaded later; see DefferedDownloadMatch.
  std::string DefferedDownload;

  std::vector<FontInfo>& Fonts() { return fonts_; }
  const std::vector<FontInfo>& Fonts() const { return fonts_; }
  void SetFonts(std::optional<std::vector<FontInfo>> value);
  std::vector<CatalogInfo>& Catalogs() { return catalogs_; }
  const std::vector<CatalogInfo>& Catalogs() const { return catalogs_; }
  void SetCatalogs(std::optional<std::vector<CatalogInfo>> value);
  std::vector<std::string>& DefferedDownloadExceptList() { return except_list_; }
  const std::vector<std::string>& DefferedDownloadExceptList() const { return except_list_; }
  void SetDefferedDownloadExceptList(std::optional<std::vector<std::string>> value);
  std::vector<std::string>& AssetBundlesInStreamingAssetsManual() { return manual_; }
  const std::vector<std::string>& AssetBundlesInStreamingAssetsManual() const { return manual_; }
  void SetAssetBundlesInStreamingAssetsManual(std::optional<std::vector<std::string>> value);
  std::vector<std::string>& AssetBundlesInStreamingAssetsAuto() { return auto_; }
  const std::vector<std::string>& AssetBundlesInStreamingAssetsAuto() const { return auto_; }
  void SetAssetBundlesInStreamingAssetsAuto(std::optional<std::vector<std::string>> value);
  std::vector<std::string>& PackageResourcesAssetBundlePath() { return package_paths_; }
  const std::vector<std::string>& PackageResourcesAssetBundlePath() const { return package_paths_; }
  void SetPackageResourcesAssetBundlePath(std::optional<std::vector<std::string>> value);

  // DefferedDownload compiled at the first call and kept; "\?" (names holding a question
  // mark) when it is empty or white space.
  const std::regex& DefferedDownloadMatch();

  // The manual shipped names; the BundleNames of the first font rule whose FontName equals the
  // hub's OriginalLanguage ignoring case; the automatic shipped names. Duplicates stay.
  std::vector<std::string> AssetBundlesInStreamingAssets() const;
  // Catalogs in order, then a FirstLoad rule for each shipped name.
  std::vector<CatalogInfo> GetCatalogs() const;

  // The defaults of every item but DefferedDownload, DefferedDownloadExceptList and
  // AssetBundlesInStreamingAssetsAuto, which stay.
  void Reset();

  // The configuration from the built-in text resource, loaded at the first access that finds
  // it and kept; null while the resource is missing or does not parse (the next access tries
  // again).
  static ConfigData* Inst();
  // Forgets the loaded configuration (tests).
  static void DropInst();

 private:
  std::vector<FontInfo> fonts_;
  std::vector<CatalogInfo> catalogs_;
  std::vector<std::string> except_list_;
  std::vector<std::string> manual_;
  std::vector<std::string> auto_;
  std::vector<std::string> package_paths_;
  std::optional<std::regex> deffered_match_;
};

void to_json(vorta::io::OrderedJson& json, const FontInfo& info);
void from_json(const vorta::io::OrderedJson& json, FontInfo& info);
void to_json(vorta::io::OrderedJson& json, const CatalogInfo& info);
void from_json(const vorta::io::OrderedJson& json, CatalogInfo& info);
void to_json(vorta::io::OrderedJson& json, const ConfigData& data);
void from_json(const vorta::io::OrderedJson& json, ConfigData& data);
