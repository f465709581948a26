/*
 * Reads package lists from JSON, indexes them by file name or bundle name, and computes the digest
 * over their bundles. The list's from_json runs the package's for each array element. Both fill a
 * local object and move it into the target as their last step, so a throw leaves the target as it
 * was. The file name map is cached in the list, while the bundle name map and the digest are
 * worked out anew at each call.
 */
#include "patch/package_list.h"

#include <algorithm>
#include <utility>

#include "bundles/gimpl.h"
#include "bundles/json_fields.h"
#include "bundles/list_digest.h"
#include "bundles/settings.h"
#include "engine/io/safe_name.h"
#include "engine/types/errors.h"

namespace AssetSystem {
namespace {

constexpr int32_t kDigestChunk = 4096;

}  // namespace

PackageList::Map& PackageList::Dictionary() {
  // Only the first call builds the map. A change to Packages after that shows here only once
  // BuildDictionary has been called again.
  if (!mDic) BuildDictionary();
  return *mDic;
}

void PackageList::BuildDictionary() {
  // emplace drops an earlier map, so packages that have left the list do not linger in it.
  mDic.emplace();
  for (const auto& package : Packages) (*mDic)[package->FileName] = package;
}

PackageList::Map PackageList::BuildBundleNameDictionary() const {
  Map map;
  for (const auto& package : Packages) {
    for (const std::string& bundle : package->Bundles) map[bundle] = package;
  }
  return map;
}

std::optional<std::string> PackageList::GetMD5() const {
  using Pair = std::pair<const std::string*, const std::string*>;
  // The pairs point into the packages' own strings, so Packages must stay unchanged until the
  // digest is finished.
  std::vector<Pair> pairs;
  for (const auto& package : Packages) {
    // A longer MD5 list passes and its surplus is ignored: with 2 bundles and 3 MD5s the first two
    // are used. RuntimePackageTools::BuildBundleToPackage is stricter and wants equal sizes.
    if (!package->MD5 || package->MD5->size() < package->Bundles.size()) {
      Settings::LogError("PackageList.GetMD5: package {0} has no MD5 for each of its bundles",
                         package->FileName);
      return std::nullopt;
    }
    for (size_t j = 0; j < package->Bundles.size(); ++j) {
      pairs.emplace_back(&package->Bundles[j], &(*package->MD5)[j]);
    }
  }
  // Sorting across all packages keeps the digest from depending on which package holds a bundle or
  // where it stands there.
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return artifact::bundles::DigestOrderLess(*a.first, *a.second, *b.first, *b.second);
  });
  artifact::bundles::ListDigestFeeder feeder(kDigestChunk, "PackageList");
  for (const Pair& pair : pairs) {
    if (feeder.Failed()) break;
    feeder.Add(*pair.first, *pair.second);
    while (feeder.HasChunk() && !feeder.Failed()) feeder.FeedChunk();
  }
  std::string digest = feeder.Finish();
  // An empty digest stands for failure and is turned into none, so callers need not test for an
  // empty text.
  if (digest.empty()) return std::nullopt;
  return digest;
}

std::optional<PackageList> PackageList::FromJson(std::string_view text) {
  return GImpl::FromJson<PackageList>(text);
}

std::optional<PackageList> PackageList::FromJsonFile(const std::string& path) {
  return GImpl::FromJsonFile<PackageList>(path);
}

void from_json(const vorta::io::OrderedJson& json, Package& package) {
  if (!json.is_object()) throw vorta::InvalidDataError("a package is not a JSON object");
  Package read;
  artifact::bundles::JsonFields fields(json);
  fields.Read("Catalog", read.Catalog)
      .Read("FileName", read.FileName)
      .Read("CRC", read.CRC)
      .Read("FileLength", read.FileLength)
      .Read("Bundles", read.Bundles)
      .Read("MD5", read.MD5)
      .Read("Flag", read.Flag);
  if (!fields.Ok()) throw vorta::InvalidDataError("package: " + fields.Problem());
  package = std::move(read);
}

void from_json(const vorta::io::OrderedJson& json, PackageList& list) {
  if (!json.is_object()) throw vorta::InvalidDataError("the package list is not a JSON object");
  PackageList read;
  artifact::bundles::JsonFields fields(json);
  fields.Read("OldVersion", read.OldVersion)
      .Read("Version", read.Version)
      .Read("BuildTime", read.BuildTime)
      .Read("MD5", read.MD5);
  if (!fields.Ok()) throw vorta::InvalidDataError("package list: " + fields.Problem());
  if (const auto* packages = vorta::io::FindMember(json, "Packages");
      packages && !packages->is_null()) {
    if (!packages->is_array()) {
      throw vorta::InvalidDataError("package list: member Packages has the wrong type");
    }
    for (size_t i = 0; i < packages->size(); ++i) {
      auto package = std::make_shared<Package>();
      from_json((*packages)[i], *package);
      // The name is later joined to the package folder, both to write the download and to delete a
      // file that fails its check, so a name leading out of that folder must not enter the list.
      if (!vorta::io::IsSafeRelativeName(package->FileName)) {
        Settings::LogError(
            "Package.json: package {0} refused, FileName \"{1}\" is not a safe "
            "relative name",
            i, package->FileName);
        continue;
      }
      read.Packages.push_back(std::move(package));
    }
  }
  list = std::move(read);
}

}  // namespace AssetSystem
