#pragma once
// VL::VortaPath: absolute paths under the application data folder.
#include <optional>
#include <string>
#include <vector>

namespace VL {

class VortaPath {
 public:
  // The application data folder followed by the parts of every element: each element is
  // trimmed and split at '/' and '\\', and the parts that are blank dropped. Ends with the
  // directory separator when the last element holds a separator. No list raises
  // vorta::ArgumentError naming "ApplicationDataPathCombine", and so does a ".." part (the path
  // would leave the folder); an empty list gives the folder itself.
  static std::string ApplicationDataPathCombine(
      const std::optional<std::vector<std::string>>& paths);
};

}  // namespace VL
