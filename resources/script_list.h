#pragma once
// The Lua script list of the content server: one "path|digest" line per script.
#include <string>
#include <string_view>
#include <vector>

namespace artifact::resources {

struct ScriptListEntry {
  std::string path;    // relative to the persistent folder, '/'-separated, under "Lua/"
  std::string digest;  // trimmed; empty when the line has no "|"
  bool hasDigest = false;
};

// Splits at LF, skips empty lines, turns '\' into '/', trims the digest field. A line whose path
// is not a safe relative name under "Lua/" is left out and its text appended to `refused`.
std::vector<ScriptListEntry> ParseScriptList(std::string_view text,
                                             std::vector<std::string>* refused = nullptr);

// Hexadecimal digests compared without regard to case.
bool SameDigest(std::string_view a, std::string_view b);

}  // namespace artifact::resources
