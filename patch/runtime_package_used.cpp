// RuntimePackageTools: the in-use rule, the temporary patch list and the swap of in-use copies.
#include <set>
#include <string>
#include <utility>

#include "bundles/settings.h"
#include "engine/io/files.h"
#include "engine/io/json.h"
#include "engine/io/safe_name.h"
#include "patch/runtime_package_tools.h"
#include "patch/unpack_files.h"

namespace AssetSystem {

// Decides where an unpacked file may be written. A file not in use gets its own name. The first
// call for a file in use returns Used with a "_" name, so "a.vorta3d" goes to "_a.vorta3d" and the
// loaded copy stays untouched. Later calls for that file name return UsedAndChecked with both
// outputs cleared, so the caller must not write then.
RuntimePackageTools::AssetUsedResult RuntimePackageTools::CheckFileUsed(
    const IFileContent& info, const std::string& destFolder, std::string& filepath,
    std::string& filename) {
  const std::string fileName = info.FileName().value_or("");
  if (AssetUsed && AssetUsed(info.Name())) {
    // try_emplace leaves an existing entry alone. One still marked Used counts as not yet handled
    // and takes the first-call path below.
    auto [state, added] = mTempPatchList.try_emplace(fileName, AssetUsedResult::UsedAndChecked);
    if (!added && state->second != AssetUsedResult::Used) {
      filepath.clear();
      filename.clear();
      return AssetUsedResult::UsedAndChecked;
    }
    state->second = AssetUsedResult::UsedAndChecked;
    filename = "_" + fileName;
    filepath = Settings::Combine(destFolder, filename);
    return AssetUsedResult::Used;
  }
  filename = fileName;
  filepath = Settings::Combine(destFolder, fileName);
  return AssetUsedResult::NotUsed;
}

bool RuntimePackageTools::SaveRenamedPatchAssets(const std::string& assetBundleFileFolder) {
  if (mTempPatchList.empty()) return false;
  // A copy written again in this run (a later choice asked for it) is listed once: the swap
  // of a second mention would find its copy gone and delete the verified file.
  vorta::io::Json names = vorta::io::Json::array();
  std::set<std::string, std::less<>> listed;
  for (const Entry& info : *mUsedListSave) {
    // Keyed by Name, so the last of several entries for one asset wins, while its file name is
    // listed once.
    mAssetListSave->Dictionary()[info->Name()] = info;
    std::string fileName = info->FileName().value_or("");
    if (listed.insert(fileName).second) names.push_back(std::move(fileName));
  }
  const std::string path = Settings::Combine(assetBundleFileFolder, TEMP_PATCH_LIST);
  std::string error;
  if (!vorta::io::WriteJsonFile(path, names, true, &error)) {
    Settings::LogError("Cannot write " + path + ": " + error);
  }
  return true;
}

// Swaps the "_" copies in over their targets. With no usable list it returns true and found stays
// false; otherwise the result is false as soon as one name could not be swapped, though the rest
// are still tried.
bool RuntimePackageTools::RenamePatchedAssets(const std::string& assetBundleFileFolder,
                                              bool& found) {
  const std::string path = Settings::Combine(assetBundleFileFolder, TEMP_PATCH_LIST);
  found = false;
  if (!vorta::io::FileExists(path)) return true;
  std::optional<vorta::io::Json> list = vorta::io::ReadJsonFile(path);
  if (!list || !list->is_array()) return true;
  // All names are read before any file is touched, so one non-string element leaves the folder and
  // the list as they were.
  std::vector<std::string> names;
  for (const vorta::io::Json& name : *list) {
    if (!name.is_string()) return true;
    names.push_back(name.get<std::string>());
  }
  found = true;
  bool result = true;
  for (const std::string& name : names) {
    // The name comes from a file on disk and becomes part of the paths for a rename and a delete,
    // so it is checked first.
    if (!vorta::io::IsSafeRelativeName(name)) {
      Settings::LogError("TempPatch.json: refused the name \"" + name + "\"");
      result = false;
      continue;
    }
    const std::string source = Settings::CombineHash(assetBundleFileFolder, "_" + name);
    const std::string target = Settings::CombineHash(assetBundleFileFolder, name);
    if (vorta::io::FileExists(source)) {
      std::string error;
      if (!artifact::patch::unpack_io::Rename(source, target, &error)) {
        Settings::LogError("Cannot swap in " + source + ": " + error);
        result = false;
      }
    } else {
      // The saved list names the new content; the file is fetched again when needed.
      artifact::patch::unpack_io::Delete(target);
      result = false;
    }
  }
  // The list must go once the swaps are done: on a second pass the "_" copies would be gone, and
  // the branch above would delete the files just swapped in.
  artifact::patch::unpack_io::Delete(path);
  return result;
}

}  // namespace AssetSystem
