#pragma once
// Packing of plain Lua sources into a shipped data folder.
//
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
#include <string>
#include <vector>

namespace client {

class PackResult {
 public:
  PackResult() {}
  bool ok = false;
  std::string error;                 // why packing stopped (one line per refused name)
  std::vector<std::string> entries;  // the list's lines, without '\n'
};

PackResult PackScripts(const std::string& sourceFolder, const std::string& shippedFolder);

// The artifact-pack command line: "scripts SRC_DIR SHIPPED_DIR", "packages BUNDLE_DIR OLD_LIST
// NEW_LIST OUT_DIR" (patch/tools/package_builder.h; OLD_LIST "-" for none), or "--help" (usage
// on stdout). Returns the exit status (0 done, 1 packing failed, 2 bad arguments); messages go to
// stdout and stderr.
int PackMain(int argc, const char* const* argv);

}  // namespace client
