#pragma once
// Packing of plain Lua sources into a shipped data folder.
//
// Every ".lua" file below the source folder is enciphered with the script cipher and written
// to <shipped>/Lua/<same relative path>. The list <shipped>/LuaScriptPathList.txt is then
// written in one step (through a temporary file): one line per script, in path order, of the
// form "Lua/<relative path>|<MD5 of the enciphered file as 32 upper-case hex digits>\n".
#include <string>
#include <vector>

namespace client {

class PackResult {
 public:
  PackResult() {}
  bool ok = false;
  std::string error;                 // why packing stopped
  std::vector<std::string> entries;  // the list's lines, without '\n'
};

PackResult PackScripts(const std::string& sourceFolder, const std::string& shippedFolder);

// The artifact-pack command line: "scripts SRC_DIR SHIPPED_DIR". Returns the exit status
// (0 done, 1 packing failed, 2 bad arguments); messages go to stdout and stderr.
int PackMain(int argc, const char* const* argv);

}  // namespace client
