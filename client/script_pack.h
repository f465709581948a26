#pragma once
// Packing of plain sources into a shipped data folder: Lua scripts, and assets into bundles.
//
// Scripts:
// Every ".lua" file below the source folder is enciphered with the script cipher and written
// to <shipped>/Lua/<same relative path>. The list <shipped>/LuaScriptPathList.txt is then
// written in one step (through a temporary file): one line per script, in path order, of the
// form "Lua/<relative path>|<MD5 of the enciphered file as 32 upper-case hex digits>\n".
// Last, the ".lua" files below <shipped>/Lua that the source no longer has are removed, so
// the output reflects the source exactly.
//
// Nothing is written until every script name has been checked and every script read and
// enciphered: a refused name (one holding '|' or a line break, or not a safe relative name)
// leaves the output as it was. An output folder inside the source folder, and a source folder
// inside the output's "Lua" folder, are refused.
//
// Bundles: each folder directly below the source folder is one bundle, named after the folder
// (a plain file name). Every file below it becomes a Text asset whose path is the file's path
// relative to the bundle's folder, lower-cased ("Assets/ResourcesBuild/FirstBundle/Demo/a.txt"
// holds the asset "assets/resourcesbuild/firstbundle/demo/a.txt"). Each bundle is written to
// <output>/<bundle>.vorta3d (engine/assets/bundle_file.h) and listed in <output>/Manifest.bytes
// (bundles/asset_bundle_list.h) with its digests and lengths, tagged FromStreamingAssets: the
// client reads it in place from the shipped folder. Every file is read and every bundle built
// before anything is written; the bundle files go first, the list last, each through a
// temporary name renamed over the target. A missing or unreadable source, a file directly in
// the source folder, a refused name or two assets of one path leave the output as it was (no
// list is written); so does an output folder inside the source folder. Every bundle is game
// data (catalog 2).
//
// With a data version, the output is that version's bundle folder on the content server
// instead: the list carries the version and its own digest (bundles/file_cache_info.h), its
// entries are not tagged (the client downloads them), and the digest record
// <output>/ManifestCache.json is written after the list.
#include <string>
#include <vector>

namespace client {

class PackResult {
 public:
  PackResult() {}
  bool ok = false;
  std::string error;                 // why packing stopped (one line per refused name)
  std::vector<std::string> entries;  // scripts: the list's lines, without '\n'; bundles: names
};

PackResult PackScripts(const std::string& sourceFolder, const std::string& shippedFolder);
PackResult PackBundles(const std::string& sourceFolder, const std::string& outputFolder,
                       const std::string& dataVersion = {});

// The artifact-pack command line: "scripts SRC_DIR SHIPPED_DIR",
// "bundles [--version VERSION] SRC_DIR OUT_DIR",
// "packages BUNDLE_DIR OLD_LIST NEW_LIST OUT_DIR" (patch/tools/package_builder.h; OLD_LIST "-"
// for none), or "--help" (usage on stdout). Returns the exit status (0 done, 1 packing failed, 2
// bad arguments); messages go to stdout and stderr.
int PackMain(int argc, const char* const* argv);

}  // namespace client
