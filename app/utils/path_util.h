#pragma once
// Path-text operations on '/'-separated paths ('\\' is taken as '/'). Pure text: nothing here
// looks at the file system.
#include <string>
#include <string_view>

namespace Kestrune::Utilities {

class PathUtil {
 public:
  // The path with every '\\' replaced by '/'.
  static std::string GetShortFolder(std::string_view path);
  // The last name of the path, after dropping one trailing '/'; empty when no '/' remains.
  static std::string GetCurrentName(std::string_view path);
  // Everything before the last name, after dropping one trailing '/'; empty when no '/'
  // remains.
  static std::string GetParentFolder(std::string_view path);
  // The text before the last '.'; the empty text when there is none.
  static std::string RemoveFileExtension(std::string_view name);
};

}  // namespace Kestrune::Utilities
