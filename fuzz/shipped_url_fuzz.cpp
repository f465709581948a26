// Shipped-folder URLs come from bundle records; mapping one back must never leave the folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    vorta::Platform::SetShippedDataFolder("/ship");
    return true;
  }();
  (void)init;
  // The prefix is fixed, so the input controls only what follows the shipped folder.
  std::string url("jar:file:///ship!/assets");
  url.append(reinterpret_cast<const char*>(data), size);
  auto path = vorta::Platform::ResolveShippedUrl(url);
  if (path) {
    std::string_view p = *path;
    // A null result passes. The separate ending test catches "/ship/..", which has no "/../" in
    // it; its size check keeps size() - 3 from wrapping.
    if (p.substr(0, 5) != "/ship" || p.find("/../") != std::string_view::npos ||
        (p.size() >= 3 && p.substr(p.size() - 3) == "/.."))
      std::abort();
  }
  return 0;
}
