/*
 * Reads the asset-bundle configuration from JSON, keeps one loaded copy and answers which rules
 * and shipped names apply. Inst turns the built-in text into a ConfigData; from_json checks
 * everything in a local object first and moves it into the target at the end, so a failed read
 * changes nothing. GetCatalogs builds on AssetBundlesInStreamingAssets, which also depends on the
 * hub's current OriginalLanguage. Regular expressions are compiled at first use and then kept with
 * the object, so the texts they come from should be set before the first match.
 */
#include "bundles/config_data.h"

#include <algorithm>
#include <utility>

#include "bundles/gimpl.h"
#include "bundles/json_fields.h"
#include "bundles/settings.h"
#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "engine/text/culture.h"
#include "engine/types/errors.h"

namespace {

using artifact::bundles::Json;
using artifact::bundles::JsonFields;
using artifact::bundles::ToJsonValue;
using AssetSystem::Settings;

// Lowers both sides by invariant rules, so "tw" equals "TW" whatever the device's language.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return vorta::text::ToLowerInvariant(a) == vorta::text::ToLowerInvariant(b);
}

// An empty text counts as blank, since all_of is true for an empty range.
bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// The compiled pattern; one that does not compile is logged and gives `fallback`.
std::regex Compile(const std::string& pattern, std::string_view what, const char* fallback) {
  try {
    return std::regex(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    Settings::LogError("ConfigData: {0} \"{1}\" is not a valid expression: {2}", what, pattern,
                       e.what());
    // The fallback must itself be a valid expression: an error thrown here would leave the
    // function.
    return std::regex(fallback, std::regex::ECMAScript);
  }
}

// A negative look-ahead of nothing: matches no text.
constexpr const char* kMatchesNothing = "(?!)";
// The regular expression \?, a literal question mark. It serves both a blank DefferedDownload and
// one that does not compile.
constexpr const char* kQuestionMark = "\\?";

// No value keeps the list, while an empty vector is a value and clears it.
template <class T>
void Keep(std::vector<T>& list, std::optional<std::vector<T>> value) {
  if (value) list = std::move(*value);
}

// An array of records, each read with its from_json; null or absent leaves `out` as it is.
template <class T>
void ReadRecords(const Json& object, std::string_view name, std::optional<std::vector<T>>& out) {
  const Json* member = vorta::io::FindMember(object, name);
  if (!member || member->is_null()) return;
  if (!member->is_array()) {
    throw vorta::InvalidDataError("configuration: member " + std::string(name) +
                                  " has the wrong type");
  }
  // Filled apart from `out`, so a bad record, whose from_json throws, leaves `out` untouched.
  std::vector<T> records;
  records.reserve(member->size());
  for (const Json& item : *member) records.push_back(item.template get<T>());
  out = std::move(records);
}

// Called once after a chain of Read calls, before any of the values read are used.
void Require(const JsonFields& fields, std::string_view what) {
  if (!fields.Ok()) throw vorta::InvalidDataError(std::string(what) + ": " + fields.Problem());
}

void RequireObject(const Json& json, std::string_view what) {
  if (!json.is_object()) {
    throw vorta::InvalidDataError(std::string(what) + " is not a JSON object");
  }
}

// The single owner of the loaded configuration, shared by Inst and DropInst and created empty at
// the first call.
std::unique_ptr<ConfigData>& Loaded() {
  static std::unique_ptr<ConfigData> config;
  return config;
}

}  // namespace

bool CatalogInfo::IsMatch(std::string_view bundleName) {
  // A flag of its own is needed because a rule without an expression leaves expression_ empty for
  // good, which would otherwise look like "not prepared yet".
  if (!prepared_) {
    prepared_ = true;
    if (!BundleNameRegex.empty()) {
      // An expression that does not compile still sets expression_, so such a rule matches nothing
      // instead of falling back to BundleName.
      expression_ = Compile(BundleNameRegex, "BundleNameRegex", kMatchesNothing);
    }
  }
  if (expression_) return std::regex_search(bundleName.begin(), bundleName.end(), *expression_);
  // Without the check for empty, a rule with both names blank would match an empty bundle name.
  return !bundleName.empty() && EqualsIgnoreCase(bundleName, BundleName);
}

bool CatalogInfo::IncludeIn(uint16_t catalogs) const {
  const auto catalog = static_cast<uint16_t>(Catalog);
  // Catalog 3 is in 7 (3 & 7 = 3) but not in 1 (3 & 1 = 1). A Catalog of 0 is in any set, even 0.
  return (catalog & catalogs) == catalog;
}

// This setter and the five after it pass through Keep, so none of them can leave a list missing.
void ConfigData::SetFonts(std::optional<std::vector<FontInfo>> value) {
  Keep(fonts_, std::move(value));
}
void ConfigData::SetCatalogs(std::optional<std::vector<CatalogInfo>> value) {
  Keep(catalogs_, std::move(value));
}
void ConfigData::SetDefferedDownloadExceptList(std::optional<std::vector<std::string>> value) {
  Keep(except_list_, std::move(value));
}
void ConfigData::SetAssetBundlesInStreamingAssetsManual(
    std::optional<std::vector<std::string>> value) {
  Keep(manual_, std::move(value));
}
void ConfigData::SetAssetBundlesInStreamingAssetsAuto(
    std::optional<std::vector<std::string>> value) {
  Keep(auto_, std::move(value));
}
void ConfigData::SetPackageResourcesAssetBundlePath(std::optional<std::vector<std::string>> value) {
  Keep(package_paths_, std::move(value));
}

const std::regex& ConfigData::DefferedDownloadMatch() {
  // The returned reference points into this object and ends with it, or when another configuration
  // is assigned over it.
  if (!deffered_match_) {
    if (IsBlank(DefferedDownload)) {
      deffered_match_.emplace(kQuestionMark, std::regex::ECMAScript);
    } else {
      deffered_match_ = Compile(DefferedDownload, "DefferedDownload", kQuestionMark);
    }
  }
  return *deffered_match_;
}

std::vector<std::string> ConfigData::AssetBundlesInStreamingAssets() const {
  std::vector<std::string> names(manual_.begin(), manual_.end());
  // Asked for at each call, so the result follows a change of language.
  const std::string language = Settings::Get(eVarFlag::OriginalLanguage);
  // The search stops at the first rule for the language; names in a second rule for it are not
  // added. A rule with an empty FontName is chosen only when the language is empty.
  const auto font = std::find_if(fonts_.begin(), fonts_.end(), [&](const FontInfo& rule) {
    return EqualsIgnoreCase(rule.FontName, language);
  });
  if (font != fonts_.end())
    names.insert(names.end(), font->BundleNames.begin(), font->BundleNames.end());
  names.insert(names.end(), auto_.begin(), auto_.end());
  return names;
}

std::vector<CatalogInfo> ConfigData::GetCatalogs() const {
  // These are copies, along with any expression already compiled. A rule first matched through the
  // returned list compiles in that copy, not in catalogs_.
  std::vector<CatalogInfo> rules(catalogs_.begin(), catalogs_.end());
  for (std::string& name : AssetBundlesInStreamingAssets()) {
    // The reference is used only within this pass, since the next emplace_back may move the
    // vector's elements.
    CatalogInfo& rule = rules.emplace_back();
    rule.BundleName = std::move(name);
    rule.Catalog = AssetSystem::CatalogType::FirstLoad;
  }
  return rules;
}

// An expression already compiled for DefferedDownloadMatch stays too, in step with
// DefferedDownload.
void ConfigData::Reset() {
  // Takes names with at least one folder before "font/" and no "fonts" after it: "ui/font/arial"
  // matches; "ui/font/tw/fonts_a" does not, but matches the expression below. "font/arial" matches
  // neither, for want of a leading folder.
  constexpr const char* kFonts = "^(\\w+\\/)+font\\/((?!fonts).)*$";
  constexpr const char* kTwFonts = "^(\\w+\\/)+font\\/tw\\/fonts.*$";
  fonts_.clear();
  // The three default rules have no BundleNames, so after a reset they add nothing to the shipped
  // names.
  fonts_.push_back(FontInfo{"", kFonts, {}});
  fonts_.push_back(FontInfo{"TW", kTwFonts, {}});
  fonts_.push_back(FontInfo{"CN", kTwFonts, {}});  // the TW expression, as the data has it
  catalogs_.clear();
  CatalogInfo& example = catalogs_.emplace_back();
  example.BundleName = "data/example";
  example.Catalog = AssetSystem::CatalogType::GameData;
  ResourcesBundleName = "resources";
  ShadersBundleDefaultName = "shaders";
  ShadersVariantCollectionPath = "Assets/ShaderVariantCollection/shaders.shadervariants";
  manual_.clear();
  package_paths_ = {"Packages/com.vorta.postprocessing/PostProcessing/PostProcessResources.asset"};
}

ConfigData* ConfigData::Inst() {
  std::unique_ptr<ConfigData>& config = Loaded();
  if (!config) {
    const auto* asset = vorta::BuiltinResources::Load<vorta::TextAsset>(Settings::CONFIG_FILE_NAME);
    if (!asset) return nullptr;
    std::optional<ConfigData> read = AssetSystem::GImpl::FromJson<ConfigData>(asset->Text());
    if (!read) return nullptr;
    // Stored only after a full read, so a failure leaves the holder empty and the next call starts
    // over.
    config = std::make_unique<ConfigData>(std::move(*read));
  }
  return config.get();
}

// Pointers that Inst returned earlier dangle after this; the next Inst loads afresh.
void ConfigData::DropInst() { Loaded().reset(); }

void to_json(Json& json, const FontInfo& info) {
  json = Json::object();
  json["FontName"] = info.FontName;
  json["MatchBundleRegex"] = info.MatchBundleRegex;
  json["BundleNames"] = info.BundleNames;
}

void from_json(const Json& json, FontInfo& info) {
  RequireObject(json, "a font rule");
  // Starting from a new rule, members absent from the JSON get their defaults and not the old
  // values of `info`.
  FontInfo read;
  JsonFields fields(json);
  fields.Read("FontName", read.FontName)
      .Read("MatchBundleRegex", read.MatchBundleRegex)
      .Read("BundleNames", read.BundleNames);
  Require(fields, "font rule");
  info = std::move(read);
}

void to_json(Json& json, const CatalogInfo& info) {
  json = Json::object();
  json["Comment"] = info.Comment;
  json["BundleName"] = info.BundleName;
  json["BundleNameRegex"] = info.BundleNameRegex;
  json["Catalog"] = static_cast<uint16_t>(info.Catalog);
  json["AssetTag"] = static_cast<int32_t>(info.AssetTag);
}

void from_json(const Json& json, CatalogInfo& info) {
  RequireObject(json, "a catalog rule");
  // As with font rules, a fresh object takes the values; it also has no compiled expression, so
  // the assigned rule compiles its new BundleNameRegex.
  CatalogInfo read;
  JsonFields fields(json);
  fields.Read("Comment", read.Comment)
      .Read("BundleName", read.BundleName)
      .Read("BundleNameRegex", read.BundleNameRegex)
      .Read("Catalog", read.Catalog)
      .Read("AssetTag", read.AssetTag);
  Require(fields, "catalog rule");
  info = std::move(read);
}

// Writes the stored lists, not the combined results of GetCatalogs or
// AssetBundlesInStreamingAssets, so shipped names do not turn into catalog rules on a round trip.
void to_json(Json& json, const ConfigData& data) {
  json = Json::object();
  json["Fonts"] = data.Fonts();
  json["Catalogs"] = data.Catalogs();
  json["ResourcesBundleName"] = data.ResourcesBundleName;
  json["ShadersBundleDefaultName"] = data.ShadersBundleDefaultName;
  json["ShadersVariantCollectionPath"] = data.ShadersVariantCollectionPath;
  json["DefferedDownload"] = data.DefferedDownload;
  json["DefferedDownloadExceptList"] = data.DefferedDownloadExceptList();
  json["AssetBundlesInStreamingAssetsManual"] = data.AssetBundlesInStreamingAssetsManual();
  json["AssetBundlesInStreamingAssetsAuto"] = data.AssetBundlesInStreamingAssetsAuto();
  json["PackageResourcesAssetBundlePath"] = data.PackageResourcesAssetBundlePath();
}

void from_json(const Json& json, ConfigData& data) {
  RequireObject(json, "the configuration");
  ConfigData read;
  // Optionals keep null or absent apart from an empty array until the setters decide.
  std::optional<std::vector<FontInfo>> fonts;
  std::optional<std::vector<CatalogInfo>> catalogs;
  // Throws at once on a wrong type, so a fault in Fonts or Catalogs is reported before any in the
  // plain fields.
  ReadRecords(json, "Fonts", fonts);
  ReadRecords(json, "Catalogs", catalogs);
  std::optional<std::vector<std::string>> except, manual, automatic, package_paths;
  JsonFields fields(json);
  fields.Read("ResourcesBundleName", read.ResourcesBundleName)
      .Read("ShadersBundleDefaultName", read.ShadersBundleDefaultName)
      .Read("ShadersVariantCollectionPath", read.ShadersVariantCollectionPath)
      .Read("DefferedDownload", read.DefferedDownload)
      .Read("DefferedDownloadExceptList", except)
      .Read("AssetBundlesInStreamingAssetsManual", manual)
      .Read("AssetBundlesInStreamingAssetsAuto", automatic)
      .Read("PackageResourcesAssetBundlePath", package_paths);
  Require(fields, "configuration");
  // `read` is new, so a list kept because of null is an empty one, not the list `data` had.
  read.SetFonts(std::move(fonts));
  read.SetCatalogs(std::move(catalogs));
  read.SetDefferedDownloadExceptList(std::move(except));
  read.SetAssetBundlesInStreamingAssetsManual(std::move(manual));
  read.SetAssetBundlesInStreamingAssetsAuto(std::move(automatic));
  read.SetPackageResourcesAssetBundlePath(std::move(package_paths));
  // Also drops the old compiled expression, so the next DefferedDownloadMatch compiles the new
  // text.
  data = std::move(read);
}
