/*
 * Turns a bundle folder and one or two bundle lists into package files and the list that names
 * them. BuildPackages reads the lists, Choose picks the new or changed bundles and checks them,
 * and a loop cuts the result into consecutive ranges that WritePackage stores one by one. Every
 * step reports failure through the same error string and ends the build. The package list is
 * written last, from the lengths and checksums of the files already on disk.
 */
#include "patch/tools/package_builder.h"

#include <memory>
#include <optional>
#include <utility>

#include "bundles/asset_bundle_list.h"
#include "bundles/file_cache_info.h"
#include "bundles/gimpl.h"
#include "bundles/settings.h"
#include "engine/io/files.h"
#include "engine/io/safe_name.h"
#include "engine/text/format.h"
#include "patch/package_file.h"
#include "patch/package_list.h"
#include "patch/tools/package_writer.h"

namespace artifact::patch_tools {
namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetSystem::Settings;

// A bundle that passed the checks, with everything needed to plan and write its entry without
// going back to the list.
class Chosen {
 public:
  Chosen(std::shared_ptr<AssetBundleInfo> info, std::string entry, std::string path, int64_t length)
      : info(std::move(info)), entry(std::move(entry)), path(std::move(path)), length(length) {}
  std::shared_ptr<AssetBundleInfo> info;
  std::string entry;  // the entry name: the file name without ".vorta3d"
  std::string path;
  // Measured on disk, not taken from the list's FileLength, so the size limit works with the real
  // bytes.
  int64_t length;
  // What the entry adds to its package file: its header and its bytes.
  int64_t Stored() const { return PackageWriter::EntryHeaderSize(entry) + length; }
};

// Two absent MD5 values compare equal, so without them the length alone decides.
bool SameVersion(const AssetBundleInfo& a, const AssetBundleInfo& b) {
  return a.FileLength() == b.FileLength() && a.MD5() == b.MD5();
}

// Tells a missing file from one that cannot be parsed, so the message names the real cause. The
// result is empty exactly when error has been set.
std::optional<AssetBundleList> ReadList(const std::string& path, std::string& error) {
  if (!vorta::io::FileExists(path)) {
    error = "no bundle list " + path;
    return std::nullopt;
  }
  std::optional<AssetBundleList> list = AssetSystem::GImpl::FromJsonFile<AssetBundleList>(path);
  if (!list) error = "not a bundle list: " + path;
  return list;
}

// The bundles to pack, every name and file checked.
std::optional<std::vector<Chosen>> Choose(const std::string& bundleFolder, AssetBundleList& next,
                                          AssetBundleList* old, std::string& error) {
  std::vector<Chosen> chosen;
  // A list without a bundle array is not an error: nothing is chosen.
  if (!next.Bundles()) return chosen;
  const std::string_view extension = Settings::BUNDLE_EXTENSION;
  for (const auto& info : *next.Bundles()) {
    // Without an old list every bundle goes on to the checks. With one, an entry found under the
    // same name in the same version is skipped before its name or file is looked at, so unchanged
    // bundles need not be in the folder.
    if (old) {
      auto& map = old->Dictionary();
      auto found = map.find(info->Name());
      if (found != map.end()) {
        const auto* before = dynamic_cast<const AssetBundleInfo*>(found->second.get());
        if (before && SameVersion(*before, *info)) continue;
      }
    }
    const std::string file = info->FileName().value_or("");
    // The name must stay inside the folder and leave something once the extension is cut off:
    // "u1.vorta3d" passes, while ".vorta3d" alone would give an empty entry name and is refused.
    if (!vorta::io::IsSafeRelativeName(file) || file.size() <= extension.size() ||
        !file.ends_with(extension)) {
      error = "bundle " + info->Name() + ": file name \"" + file + "\" cannot be packed";
      return std::nullopt;
    }
    std::string path = Settings::Combine(bundleFolder, file);
    const std::optional<int64_t> length = vorta::io::FileLength(path);
    if (!length) {
      error = "bundle " + info->Name() + ": no file " + path;
      return std::nullopt;
    }
    // The entry keeps any folder part of the name: "a/b.vorta3d" becomes "a/b".
    chosen.emplace_back(info, file.substr(0, file.size() - extension.size()), std::move(path),
                        *length);
  }
  return chosen;
}

// Package i: the chosen bundles [first, last).
bool WritePackage(const std::vector<Chosen>& chosen, size_t first, size_t last, size_t index,
                  const std::string& outputFolder, AssetSystem::PackageList& list,
                  std::string& error) {
  auto package = std::make_shared<AssetSystem::Package>();
  package->FileName = vorta::text::Format("package_{0:000}", static_cast<int32_t>(index)) +
                      std::string(Settings::PACKAGE_EXTENSION);
  package->MD5.emplace();
  PackageWriter writer;
  // Entries, Bundles and MD5 are filled in the same order, so position i means the same bundle in
  // all three. Catalog gathers the bits of all entries: 2 and 8 give 10. Where the list has no
  // MD5, it is computed from the bundle file.
  for (size_t i = first; i < last; ++i) {
    const AssetBundleInfo& info = *chosen[i].info;
    std::optional<std::vector<uint8_t>> bytes = vorta::io::ReadAllBytes(chosen[i].path);
    if (!bytes) {
      error = "cannot read " + chosen[i].path;
      return false;
    }
    writer.Add(chosen[i].entry, std::move(*bytes));
    package->Catalog = static_cast<uint16_t>(package->Catalog | info.Catalog());
    package->Bundles.push_back(info.Name());
    package->MD5->push_back(info.MD5() ? *info.MD5() : Settings::GetFileMD5(chosen[i].path));
  }
  const std::string path = Settings::Combine(outputFolder, package->FileName);
  // The file must be complete before its length and CRC are read back for the list.
  if (!writer.WriteFile(path, &error)) return false;
  package->FileLength = vorta::io::FileLength(path).value_or(0);
  package->CRC = Settings::GetFileCRC(path);
  // Added only after a successful write. The caller uses the number of packages as the next index,
  // so file names run on without gaps.
  list.Packages.push_back(std::move(package));
  return true;
}

}  // namespace

// Stops at the first failure with ok still false and the reason in error. Package files already
// written then stay in the output folder, but no new package list is written.
PackagesResult BuildPackages(const std::string& bundleFolder, const std::string& oldList,
                             const std::string& newList, const std::string& outputFolder) {
  PackagesResult result;
  std::optional<AssetBundleList> next = ReadList(newList, result.error);
  if (!next) return result;
  std::optional<AssetBundleList> old;
  // An empty path means no old list; a path that cannot be read ends the build instead of packing
  // everything.
  if (!oldList.empty()) {
    old = ReadList(oldList, result.error);
    if (!old) return result;
  }
  std::optional<std::vector<Chosen>> chosen =
      Choose(bundleFolder, *next, old ? &*old : nullptr, result.error);
  if (!chosen) return result;
  if (!vorta::io::CreateDirectories(outputFolder, &result.error)) return result;

  AssetSystem::PackageList list;
  list.Version = next->Version();
  list.BuildTime = next->BuildTime();
  // Computed from the entries just read, not copied from the MD5 stored in the list.
  list.MD5 = AssetBundleSystem::FileCacheInfo::GetMD5(*next);
  // An old list without a version still sets OldVersion, to "", so its presence alone marks a
  // package list built against an older one.
  if (old) list.OldVersion = old->Version().value_or("");
  size_t first = 0;
  // With nothing chosen the loop does not run, and a package list without packages is still
  // written as a success.
  while (first < chosen->size()) {
    size_t last = first;
    // The limit is on the whole file, headers included.
    int64_t size = artifact::patch::kPackageHeaderStart;
    // Fills each package greedily in list order. With a limit of 100, a start of 10 and entries
    // storing 50, 30 and 20, the first two reach 90; the third would make 110 and opens the next
    // package. The test last == first accepts a bundle over the limit on its own, and without it
    // such a bundle would leave the range empty and the outer loop would never advance.
    while (last < chosen->size() &&
           static_cast<int32_t>(last - first) < Settings::MAX_PACKAGE_FILE_COUNT &&
           (last == first || size + (*chosen)[last].Stored() <= Settings::MAX_PACKAGE_SIZE)) {
      size += (*chosen)[last].Stored();
      ++last;
    }
    if (!WritePackage(*chosen, first, last, list.Packages.size(), outputFolder, list,
                      result.error)) {
      return result;
    }
    first = last;
  }
  const std::string listPath =
      Settings::Combine(outputFolder, std::string(Settings::PACKAGE_LIST_NAME));
  if (!WritePackageList(listPath, list, &result.error)) return result;
  // Filled only now, so a failed build reports no packages even if some files were written.
  for (const auto& package : list.Packages) result.packages.push_back(package->FileName);
  result.ok = true;
  return result;
}

}  // namespace artifact::patch_tools
