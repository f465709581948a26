/*
 * Answers questions about one bundle entry: its name, whether it must be downloaded, which
 * catalogs it belongs to and how to label it. Most answers come straight from the stored members,
 * but two are kept once found: the joined name in mName and the file state in the shared Record.
 * The tag bits steer the download answers, and OnUpdate and OnUseCurrent change those bits when an
 * entry is replaced or kept. Labels come from GetGroupTag, which tries ever broader rules on the
 * asset paths and ends with the majority prefix of GetMaxMatchedPath.
 */
#include "bundles/asset_bundle_info.h"

#include <algorithm>
#include <utility>

#include "bundles/settings.h"
#include "engine/io/files.h"
#include "engine/text/culture.h"
#include "engine/text/format.h"
#include "engine/text/utf.h"

// Matches whole values only, so a combination of flags has no name and DumpInfo falls back to
// printing its number.
std::optional<std::string_view> AssetTagName(eAssetTag tag) {
  switch (tag) {
    case eAssetTag::None: return "None";
    case eAssetTag::DeferredDownload: return "DeferredDownload";
    case eAssetTag::FromStreamingAssets: return "FromStreamingAssets";
    case eAssetTag::ForceCopyOutStreamingAssets: return "ForceCopyOutStreamingAssets";
    case eAssetTag::ForceSyncLoad: return "ForceSyncLoad";
    case eAssetTag::UsedInSceneOnly: return "UsedInSceneOnly";
  }
  return std::nullopt;
}

namespace AssetBundleSystem {
namespace {

using AssetSystem::Settings;

// Ends with `suffix` (lower-case ASCII) with letters compared under the invariant case rules.
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  // Also keeps the subtraction below from wrapping around for a text shorter than the suffix.
  if (text.size() < suffix.size()) return false;
  const std::string tail = vorta::text::ToLowerInvariant(text.substr(text.size() - suffix.size()));
  return tail == suffix;
}

// The one path of `files` ending with `suffix`, when exactly one does.
const std::string* OnlyEndingWith(const std::vector<std::string>& files, std::string_view suffix) {
  const std::string* found = nullptr;
  for (const std::string& path : files) {
    if (!EndsWithIgnoreCase(path, suffix)) continue;
    // A second match makes the choice ambiguous, which callers see the same way as no match at
    // all.
    if (found) return nullptr;
    found = &path;
  }
  return found;
}

}  // namespace

// The name setters don't clear the cache, so both parts must be set before the first read. "ui"
// with variant "hd" gives "ui.hd".
const std::string& AssetBundleInfo::Name() const {
  if (!mName) {
    std::string name = bundle_name_.value_or("");
    if (variant_name_ && !variant_name_->empty()) name += "." + *variant_name_;
    mName = std::move(name);
  }
  return *mName;
}

bool AssetBundleInfo::NeedDownload() const {
  return (tag_ & (eAssetTag::DeferredDownload | eAssetTag::FromStreamingAssets)) == eAssetTag::None;
}

bool AssetBundleInfo::NeedDownloadOnLoading() const {
  if (!Record) {
    Settings::LogError("NeedDownloadOnLoading: bundle {0} has no record", Name());
    return true;
  }
  // The disk is asked once and the answer stays in the record. A file that appears later is not
  // noticed here unless the record's FileState is changed too.
  if (Record->FileState == ::FileState::Unknown) {
    Record->FileState =
        vorta::io::FileExists(Record->Path) ? ::FileState::Exist : ::FileState::NotExist;
  }
  return Record->FileState == ::FileState::NotExist && !LoadFromStreamingAssets();
}

// For a Catalog of 3 and a mask of 1 this is false, as bit 1 is not covered, while OverlapCatalogs
// is true. For Catalog 0 this is true and OverlapCatalogs false.
bool AssetBundleInfo::IncludeInCatalogs(uint16_t catalogs) const {
  return (catalog_ & catalogs) == catalog_;
}

bool AssetBundleInfo::OverlapCatalogs(uint16_t catalogs) const {
  return (catalog_ & catalogs) != 0;
}

std::shared_ptr<AssetSystem::IFileContent> AssetBundleInfo::OnUpdate() {
  tag_ = tag_ & ~eAssetTag::FromStreamingAssets;
  // Null when no shared_ptr owns the entry.
  return weak_from_this().lock();
}

void AssetBundleInfo::OnUseCurrent(const IFileContent& other) {
  if (const auto* info = dynamic_cast<const AssetBundleInfo*>(&other)) SetUsedInSceneOnly(*info);
}

void AssetBundleInfo::SetUsedInSceneOnly(const AssetBundleInfo& other) {
  // The bit is copied in both directions: it is cleared here when `other` lacks it. The remaining
  // bits keep their values.
  tag_ = (tag_ & ~eAssetTag::UsedInSceneOnly) | (other.tag_ & eAssetTag::UsedInSceneOnly);
}

std::string AssetBundleInfo::GetGroupTag() const {
  const std::string bundle = bundle_name_.value_or("");
  // Only bundles under the generated folder get a label derived from their files; the others
  // already carry a usable name.
  if (!bundle.starts_with(Settings::SYS_GEN_BUNDLE_FOLDER)) return bundle;
  if (!files_ || files_->empty()) return bundle;
  const std::vector<std::string>& files = *files_;
  if (files.size() == 1) return files[0];
  // The order sets the priority: a single prefab wins over a single controller. With two prefabs
  // this rule yields nothing and the next one is tried.
  if (const std::string* prefab = OnlyEndingWith(files, Settings::PREFAB_EXTENSION)) return *prefab;
  if (const std::string* controller = OnlyEndingWith(files, ".controller")) return *controller;
  const std::string parent = Settings::GetParentFolder(files[0]);
  const bool one_folder = std::all_of(files.begin(), files.end(), [&](const std::string& path) {
    return Settings::GetParentFolder(path) == parent;
  });
  if (one_folder) return parent;
  return GetMaxMatchedPath(files);
}

std::string AssetBundleInfo::DumpInfo() const {
  const std::optional<std::string_view> tag_name = AssetTagName(tag_);
  const std::string tag =
      tag_name ? std::string(*tag_name) : std::to_string(static_cast<int32_t>(tag_));
  const int32_t dependencies = dependencies_ ? static_cast<int32_t>(dependencies_->size()) : 0;
  return vorta::text::Format("Name:{0} File:{1} Catalog:{2} Tag:{3} DepCount:{4}", Name(),
                             file_name_.value_or(""), static_cast<int32_t>(catalog_), tag,
                             dependencies);
}

std::vector<std::shared_ptr<AssetBundleInfo>> AssetBundleInfo::GetDependenciesRef() const {
  std::vector<std::shared_ptr<AssetBundleInfo>> out;
  out.reserve(DependenciesRef.size());
  for (const std::weak_ptr<AssetBundleInfo>& dependency : DependenciesRef) {
    // Expired references are skipped, so the result can be shorter than DependenciesRef and
    // positions in the two need not match.
    if (std::shared_ptr<AssetBundleInfo> live = dependency.lock()) out.push_back(std::move(live));
  }
  return out;
}

std::string AssetBundleInfo::GetMaxMatchedPath(const std::vector<std::string>& files) {
  if (files.empty()) return {};
  if (files.size() < 3) return files[0];
  // Characters are code points, so a prefix never ends inside one.
  std::vector<std::u32string> candidates;
  candidates.reserve(files.size());
  for (const std::string& path : files) {
    std::u32string points;
    for (size_t pos = 0; pos < path.size();) points.push_back(vorta::text::DecodeUtf8(path, pos));
    candidates.push_back(std::move(points));
  }
  // Taken from the full file count and rounded down, so it doesn't shrink as candidates drop out.
  // With 5 paths, 2 that agree are enough.
  const size_t half = files.size() / 2;
  std::u32string result;
  std::vector<std::pair<char32_t, size_t>> counts;  // in order of first appearance
  for (size_t p = 0;; ++p) {
    // Paths that end before position p leave the vote, which also makes the c[p] reads below
    // valid.
    std::erase_if(candidates, [p](const std::u32string& c) { return c.size() <= p; });
    counts.clear();
    for (const std::u32string& c : candidates) {
      auto row = std::find_if(counts.begin(), counts.end(),
                              [&](const auto& r) { return r.first == c[p]; });
      if (row == counts.end()) {
        counts.emplace_back(c[p], 1);
      } else {
        ++row->second;
      }
    }
    // Stability is what gives ties to the character seen first.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (counts.empty()) break;
    const auto [c, n] = counts.front();
    // For "a/x1", "a/x2" and "b/y" half is 1. The votes for "a", "/" and "x" are 2 each, then "1"
    // and "2" get one each and the loop stops with "a/x".
    if (n < half || n == 1) break;
    // Only paths that agree with the whole prefix so far may vote on the next character.
    std::erase_if(candidates, [p, c = c](const std::u32string& s) { return s[p] != c; });
    result.push_back(c);
  }
  std::string out;
  for (const char32_t c : result) vorta::text::AppendUtf8(out, c);
  return out;
}

}  // namespace AssetBundleSystem
