/*
 * Turns plain source folders into what the client loads: scripts are enciphered and listed with
 * their digests, asset folders become bundle files with a JSON list, and package building is
 * handed to the patch tools. PackMain picks the job from the arguments and turns its result into
 * messages and an exit status. Both packers here work in the same order: check the names, read and
 * convert the input in memory, write the content files, then write the list naming them. That
 * order must hold, so that a refused input changes nothing and a new list does not name files
 * still to be written. Errors travel as text in PackResult, with several refusals joined by line
 * breaks.
 */
#include "client/script_pack.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <system_error>

#include "app/config/project_setting.h"
#include "app/crypto/crypt_utils.h"
#include "app/utils/common_utils.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/bundle_flags.h"
#include "bundles/bundle_settings.h"
#include "bundles/file_cache_info.h"
#include "bundles/file_digests.h"
#include "bundles/settings.h"
#include "engine/assets/bundle_file.h"
#include "engine/io/files.h"
#include "engine/io/json.h"
#include "engine/io/safe_name.h"
#include "engine/text/date_time.h"
#include "patch/tools/package_builder.h"

namespace client {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kListName = "LuaScriptPathList.txt";

// Stops at one character so that the root "/" does not become an empty path: "/a//" gives "/a" and
// "//" gives "/". The prefix lengths computed by the packers rely on this form.
std::string TrimSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Starts from a fresh result, so ok stays false and entries gathered before the failure are
// dropped.
PackResult Fail(std::string error) {
  PackResult r;
  r.error = std::move(error);
  return r;
}

const char* PackUsage() {
  return "usage: artifact-pack scripts SRC_DIR SHIPPED_DIR\n"
         "       artifact-pack bundles [--version VERSION] SRC_DIR OUT_DIR\n"
         "       artifact-pack packages BUNDLE_DIR OLD_LIST NEW_LIST OUT_DIR\n"
         "       artifact-pack --help\n"
         "  scripts: enciphers every .lua file under SRC_DIR into SHIPPED_DIR/Lua/ and writes\n"
         "  SHIPPED_DIR/LuaScriptPathList.txt; scripts in SHIPPED_DIR/Lua/ that SRC_DIR no\n"
         "  longer has are removed\n"
         "  bundles: packs each folder of SRC_DIR into the bundle OUT_DIR/<folder>.vorta3d, every\n"
         "  file below it a text asset under its lower-cased path relative to that folder, and\n"
         "  writes their list OUT_DIR/Manifest.bytes; the bundles are read in place from the\n"
         "  shipped data folder; with --version, OUT_DIR is that data version's bundle folder\n"
         "  on the content server, with the list digest OUT_DIR/ManifestCache.json\n"
         "  packages: packs the bundles of BUNDLE_DIR that NEW_LIST holds and OLD_LIST lacks\n"
         "  or holds in another version into package files and OUT_DIR/Package.json; OLD_LIST\n"
         "  \"-\" packs every bundle of NEW_LIST (a base package list)\n";
}

// Whether `inner` is `outer` or lies below it (both made absolute, links resolved).
bool IsWithin(const std::string& inner, const std::string& outer) {
  std::error_code ec;
  // weakly_canonical also takes paths that do not exist yet, such as an output folder still to be
  // created. Resolving links and ".." first means that another spelling of the same folder is
  // recognised.
  const fs::path in = fs::weakly_canonical(fs::absolute(inner, ec), ec);
  const fs::path out = fs::weakly_canonical(fs::absolute(outer, ec), ec);
  auto i = in.begin();
  for (auto o = out.begin(); o != out.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last element of a path ending in '/'
    // Whole path elements are compared, not characters, so "/a/src2" does not count as lying
    // within "/a/src".
    if (i == in.end() || *i != *o) return false;
  }
  return true;
}

// Why a script path cannot go into the list; empty when it can.
std::string NameRefusal(const std::string& rel) {
  // The list is split at line ends and at '|'; the loader takes only safe relative names.
  if (rel.find('|') != std::string::npos) return "contains '|'";
  if (rel.find_first_of("\r\n") != std::string::npos) return "contains a line break";
  if (!vorta::io::IsSafeRelativeName(rel)) return "is not a safe relative name";
  return {};
}

// Removes the .lua files below `luaFolder` that are not in `keep`, then the folders emptied.
bool RemoveStaleScripts(const std::string& luaFolder, const std::set<std::string>& keep,
                        std::string& error) {
  // Paths are matched as plain strings, so keep must hold full paths spelled as luaFolder + "/" +
  // relative path, the way PackScripts builds them. A script stored under another spelling would
  // be deleted right after it was written.
  for (const std::string& path : vorta::io::ListFiles(luaFolder, "*.lua", true, &error)) {
    if (!keep.contains(path) && !vorta::io::DeleteFile(path, &error)) return false;
  }
  // A failed deletion has already returned, so text in error at this point comes from the listing
  // itself.
  if (!error.empty()) return false;
  std::error_code ec;
  std::vector<fs::path> folders;
  // Clearing folders is best effort: an error ends the walk, but the function still returns true,
  // since the script list names files and not folders.
  for (auto it = fs::recursive_directory_iterator(luaFolder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A link to a folder is left out, so that the link itself is not removed as if it were an
    // empty folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
  }
  // Deepest first, so a folder holding only emptied folders goes too.
  for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
    // The walk visits a parent before its children, so the reverse order empties children first:
    // "Old/Deeper" goes, then "Old" is found empty. A folder that still holds another file, such
    // as a readme.txt, stays.
    if (fs::is_empty(*f, ec)) fs::remove(*f, ec);
  }
  return true;
}

// One bundle built in memory: its bytes and its assets' paths in table order.
class BuiltBundle {
 public:
  std::vector<uint8_t> bytes;
  // Lower-cased paths, in the order in which they were added to the writer.
  std::vector<std::string> assets;
};

// The list entry of a bundle file just written, its digests read back from the file.
std::shared_ptr<AssetBundleSystem::AssetBundleInfo> BundleEntry(const std::string& name,
                                                                const std::string& path,
                                                                const BuiltBundle& bundle,
                                                                vorta::DateTime time,
                                                                bool shipped) {
  auto info = std::make_shared<AssetBundleSystem::AssetBundleInfo>();
  info->SetBundleName(name);
  info->SetTag(shipped ? eAssetTag::FromStreamingAssets : eAssetTag::None);
  info->SetCatalog(static_cast<uint16_t>(AssetSystem::CatalogType::GameData));
  info->SetFileName(name + std::string(AssetSystem::Settings::BUNDLE_EXTENSION));
  info->SetCRC(artifact::bundles::FileCrc(path));
  info->SetCRCLite(artifact::bundles::FileCrcLite(path));
  info->SetMD5(artifact::bundles::FileMd5(path));
  // The file is stored as built, so its plain, compressed and total lengths are one and the same
  // number.
  const auto length = static_cast<int64_t>(bundle.bytes.size());
  info->SetFileLength(length);
  info->SetCompressedFileLength(length);
  info->SetTotalLength(length);
  info->SetFiles(vorta::List<std::string>(bundle.assets.begin(), bundle.assets.end()));
  info->SetFileTime(time);
  return info;
}

}  // namespace

// Works in three stages: refusals and enciphering in memory, writing of scripts and list, then
// removal of old scripts. If a write fails midway, scripts already written stay and the previous
// list is left untouched.
PackResult PackScripts(const std::string& sourceFolder, const std::string& shippedFolder) {
  const std::string source = TrimSlashes(sourceFolder);
  const std::string shipped = TrimSlashes(shippedFolder);
  const std::string luaFolder = shipped + "/Lua";
  if (!vorta::io::DirectoryExists(source)) return Fail("no source folder " + source);
  // Otherwise the enciphered .lua files of this run would be found as sources by the next one. An
  // output equal to the source is refused here too.
  if (IsWithin(shipped, source)) {
    return Fail("the output folder " + shipped + " lies inside the source folder " + source);
  }
  // With the source at Lua itself, each script would be overwritten by its enciphered form. With
  // the source at Lua/sub, the final clean-up would delete the sources, because Lua/sub/a.lua is
  // not among the files written.
  if (IsWithin(source, luaFolder)) {
    return Fail("the source folder " + source + " lies inside the output's " + luaFolder);
  }
  std::string error;
  const std::vector<std::string> scripts = vorta::io::ListFiles(source, "*.lua", true, &error);
  if (!error.empty()) return Fail(error);

  // Every name is checked, and every script read and enciphered, before anything is written.
  const std::size_t prefix = source.back() == '/' ? source.size() : source.size() + 1;
  // Refusals are gathered, one per line, instead of returning at the first, so a single run shows
  // all the names that need changing.
  std::string refused;
  for (const std::string& path : scripts) {
    const std::string rel = path.substr(prefix);
    if (std::string why = NameRefusal(rel); !why.empty()) {
      if (!refused.empty()) refused += '\n';
      refused.append("script name '").append(rel).append("' ").append(why);
    }
  }
  if (!refused.empty()) return Fail(refused);
  // Pairs of relative path and enciphered bytes. They keep the order of the listing, which becomes
  // the order of the lines in the list.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> packed;
  for (const std::string& path : scripts) {
    auto plain = vorta::io::ReadAllBytes(path, &error);
    if (!plain) return Fail("cannot read " + path + ": " + error);
    auto enciphered = CryptUtils::EnCrypt(*plain, ProjectSetting::Project_EnCrypt_Key(),
                                          ProjectSetting::Project_EnCrypt_IV());
    if (!enciphered) return Fail("cannot encipher " + path);
    packed.emplace_back(path.substr(prefix), std::move(*enciphered));
  }

  PackResult result;
  std::string list;
  std::set<std::string> written;
  for (const auto& [rel, bytes] : packed) {
    const std::string target = luaFolder + "/" + rel;
    // The target contains at least the slash after "Lua", so rfind finds one. For "Main.lua" the
    // folder made is Lua itself, for "UI/Bag.lua" it is Lua/UI.
    if (!vorta::io::CreateDirectories(target.substr(0, target.rfind('/')), &error) ||
        !vorta::io::WriteAllBytes(target, bytes, &error)) {
      return Fail("cannot write " + target + ": " + error);
    }
    written.insert(target);
    std::string entry = "Lua/" + rel + "|" + CommonUtils::MD5(std::span<const uint8_t>(bytes));
    list += entry + "\n";
    result.entries.push_back(std::move(entry));
  }
  const std::string listPath = shipped + "/" + std::string(kListName);
  // Needed when the source has no scripts: the loop above then made no folder, and an empty list
  // is still written.
  if (!vorta::io::CreateDirectories(shipped, &error) ||
      !vorta::io::WriteAllText(listPath, list, &error)) {
    return Fail("cannot write " + listPath + ": " + error);
  }
  // The list names only what is there; what it no longer names goes last.
  if (!RemoveStaleScripts(luaFolder, written, error)) {
    return Fail("cannot remove old scripts from " + luaFolder + ": " + error);
  }
  result.ok = true;
  return result;
}

// Passes the data through maps keyed by bundle name: sources groups the files, built holds the
// finished bytes. Bundles are therefore built, written and reported in name order, whatever order
// the files were listed in.
PackResult PackBundles(const std::string& sourceFolder, const std::string& outputFolder,
                       const std::string& dataVersion) {
  const std::string source = TrimSlashes(sourceFolder);
  const std::string output = TrimSlashes(outputFolder);
  if (!vorta::io::DirectoryExists(source)) return Fail("no source folder " + source);
  // An output folder below the source would itself be packed as a bundle, or as part of one, on
  // the next run.
  if (IsWithin(output, source)) {
    return Fail("the output folder " + output + " lies inside the source folder " + source);
  }
  // The version names the version's folder on the content server.
  if (!dataVersion.empty() && !vorta::io::IsPlainFileName(dataVersion)) {
    return Fail("data version '" + dataVersion + "' is not a plain folder name");
  }
  // Decides three things below: how entries are tagged, whether the list carries a version and
  // digest, and whether the separate digest record is written.
  const bool shipped = dataVersion.empty();
  std::string error;
  const std::vector<std::string> files = vorta::io::ListFiles(source, "*", true, &error);
  if (!error.empty()) return Fail(error);

  // Every name is checked, every file read and every bundle built before anything is written.
  const std::size_t prefix = source.back() == '/' ? source.size() : source.size() + 1;
  std::string refused;
  // Collects a line and lets the checks go on, so one run reports all refused paths; the caller
  // returns once both checking loops are done.
  auto refuse = [&refused](std::string line) {
    if (!refused.empty()) refused += '\n';
    refused += line;
  };
  // Bundle name to pairs of full path and path inside the bundle. A source folder without files
  // gets no key here, and so no bundle.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sources;
  for (const std::string& path : files) {
    const std::string rel = path.substr(prefix);
    // The first slash separates bundle from asset: "FirstBundle/Assets/a.txt" gives the bundle
    // "FirstBundle" and the asset "Assets/a.txt". Without a slash the file belongs to no bundle.
    const std::size_t slash = rel.find('/');
    if (slash == std::string::npos) {
      refuse("file '" + rel + "' is not inside a bundle folder");
    } else if (!vorta::io::IsSafeRelativeName(rel)) {
      refuse("asset path '" + rel + "' is not a safe relative name");
    } else {
      sources[rel.substr(0, slash)].emplace_back(path, rel.substr(slash + 1));
    }
  }
  // The list maps each asset path to one bundle: a path in two bundles would load from either.
  std::map<std::string, std::string> owners;
  for (const auto& [name, assets] : sources) {
    for (const auto& [path, asset] : assets) {
      // emplace keeps the first owner of a path, and fresh is false for later ones. Keys are
      // lower-cased, so "A.txt" in one bundle clashes with "a.txt" in another. A key repeated
      // within one bundle is not reported here and goes on to the writer.
      const auto [owner, fresh] = owners.emplace(artifact::bundles::LowerKey(asset), name);
      if (!fresh && owner->second != name) {
        refuse("asset path '" + owner->first + "' is in bundles " + owner->second + " and " + name);
      }
    }
  }
  if (!refused.empty()) return Fail(refused);
  std::map<std::string, BuiltBundle> built;
  for (const auto& [name, assets] : sources) {
    vorta::BundleWriter writer;
    BuiltBundle bundle;
    for (const auto& [path, asset] : assets) {
      const auto bytes = vorta::io::ReadAllBytes(path, &error);
      if (!bytes) return Fail("cannot read " + path + ": " + error);
      // The same lower-cased string goes to the asset list and the writer, so the manifest names
      // assets exactly as the bundle stores them.
      bundle.assets.push_back(artifact::bundles::LowerKey(asset));
      writer.Add(bundle.assets.back(), vorta::AssetType::Text, *bytes);
    }
    bundle.bytes = writer.Build(&error);
    // Empty bytes are the writer's sign of failure, with the reason in error.
    if (bundle.bytes.empty()) return Fail("bundle " + name + ": " + error);
    built.emplace(name, std::move(bundle));
  }

  // The bundle files first, then the list that names them.
  if (!vorta::io::CreateDirectories(output, &error)) {
    return Fail("cannot make " + output + ": " + error);
  }
  AssetBundleSystem::AssetBundleList list;
  list.InitList(true);
  // One time is taken for the list and all its entries, so they agree however long the writing
  // takes.
  const vorta::DateTime now = vorta::DateTime::UtcNow();
  list.SetBuildTime(now);
  if (!shipped) list.SetVersion(dataVersion);
  PackResult result;
  // Files are only added or replaced. A bundle whose source folder has gone keeps its old file in
  // the output but is absent from the new list.
  for (const auto& [name, bundle] : built) {
    const std::string path =
        output + "/" + name + std::string(AssetSystem::Settings::BUNDLE_EXTENSION);
    if (!vorta::io::WriteAllBytes(path, bundle.bytes, &error)) {
      return Fail("cannot write " + path + ": " + error);
    }
    // Exceptions raised while the written file is read back for its digests become an ordinary
    // failure, and the list is then not written.
    try {
      auto info = BundleEntry(name, path, bundle, now, shipped);
      list.Dictionary()[info->Name()] = info;
    } catch (const std::exception& e) {
      return Fail("cannot read back " + path + ": " + e.what());
    }
    result.entries.push_back(name);
  }
  list.BuildBunldes();
  // Taken after the version, build time and entries are in place, and stored before the list is
  // serialised, so the manifest and the digest record below carry the same value.
  if (!shipped) list.SetMD5(AssetBundleSystem::FileCacheInfo::GetMD5(list));
  const std::string listPath = output + "/" + std::string(AssetSystem::Settings::MANIFEST_JSON);
  vorta::io::OrderedJson json;
  to_json(json, list);
  if (!vorta::io::WriteJsonFile(listPath, json, true, &error)) {
    return Fail("cannot write " + listPath + ": " + error);
  }
  // The record comes after the list, so it does not announce a list that failed to be written: on
  // such a failure the previous record stays.
  if (!shipped) {
    AssetBundleSystem::FileCacheInfo digest;
    digest.MD5 = list.MD5();
    digest.Version = list.Version();
    digest.BuildTime = list.BuildTime();
    const std::string digestPath =
        output + "/" + std::string(AssetSystem::Settings::MANIFEST_JSON_CACHE);
    vorta::io::OrderedJson digestJson;
    to_json(digestJson, digest);
    if (!vorta::io::WriteJsonFile(digestPath, digestJson, true, &error)) {
      return Fail("cannot write " + digestPath + ": " + error);
    }
  }
  result.ok = true;
  return result;
}

// Tells the commands apart by argument count and first word. argc includes the program name, so
// "scripts SRC OUT" counts 4, while "packages" and "bundles --version" both count 6 and differ
// only in argv[1].
int PackMain(int argc, const char* const* argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf("%s", PackUsage());
    return 0;
  }
  if (argc == 6 && std::string_view(argv[1]) == "packages") {
    // BuildPackages gets an empty path in place of "-", which stands for having no old list.
    const std::string oldList = std::string_view(argv[3]) == "-" ? "" : argv[3];
    artifact::patch_tools::PackagesResult r =
        artifact::patch_tools::BuildPackages(argv[2], oldList, argv[4], argv[5]);
    if (!r.ok) {
      std::fprintf(stderr, "artifact-pack: %s\n", r.error.c_str());
      return 1;
    }
    std::printf("artifact-pack: %zu packages into %s\n", r.packages.size(), argv[5]);
    return 0;
  }
  std::string version;
  // Declared outside the block below because argv may point at it for the rest of the function.
  const char* without[4] = {};
  if (argc == 6 && std::string_view(argv[1]) == "bundles" &&
      std::string_view(argv[2]) == "--version") {
    version = argv[3];
    // PackBundles takes an empty version as a request for a shipped pack, so letting it through
    // would quietly build the wrong kind of output.
    if (version.empty()) {
      std::fprintf(stderr, "artifact-pack: --version needs a data version\n%s", PackUsage());
      return 2;
    }
    // The rest reads as "bundles SRC_DIR OUT_DIR".
    without[0] = argv[0];
    without[1] = argv[1];
    without[2] = argv[4];
    without[3] = argv[5];
    argv = without;
    argc = 4;
  }
  const bool bundles = argc == 4 && std::string_view(argv[1]) == "bundles";
  if (argc != 4 || (!bundles && std::string_view(argv[1]) != "scripts")) {
    std::fprintf(stderr, "%s", PackUsage());
    return 2;
  }
  // version is still empty unless --version was given, which selects the shipped form of a bundle
  // pack.
  PackResult r = bundles ? PackBundles(argv[2], argv[3], version) : PackScripts(argv[2], argv[3]);
  if (!r.ok) {
    // Prints each line of the error with its own program prefix. For "a\nb" the first turn covers
    // 0 to 1 and the second 2 to 3; min turns the missing last line break into the end of the
    // text.
    for (std::size_t start = 0; start < r.error.size();) {
      const std::size_t end = std::min(r.error.find('\n', start), r.error.size());
      std::fprintf(stderr, "artifact-pack: %s\n", r.error.substr(start, end - start).c_str());
      start = end + 1;
    }
    return 1;
  }
  // argv[3] is the output folder here even with --version, because the arguments were rearranged
  // above.
  std::printf("artifact-pack: %zu %s into %s\n", r.entries.size(), bundles ? "bundles" : "scripts",
              argv[3]);
  return 0;
}

}  // namespace client
