// Lua script lists from the content server through the list parser the update uses. Every
// entry that comes out must be a safe relative name under "Lua/" with no '\' left.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/safe_name.h"
#include "resources/script_list.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> refused;
  for (const auto& entry : artifact::resources::ParseScriptList(text, &refused)) {
    Check(entry.path.rfind("Lua/", 0) == 0);
    Check(vorta::io::IsSafeRelativeName(entry.path));
    Check(entry.path.find('\\') == std::string::npos);
    Check(entry.digest.find('|') == std::string::npos);
    Check(entry.hasDigest || entry.digest.empty());
  }
  return 0;
}
