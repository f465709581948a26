#pragma once
// Version-text comparison, bound into the asset system's version checks.
#include <array>
#include <string_view>

namespace Kestrune::Utilities {

class VersionUtil {
 public:
  // Characters that separate version parts; empty parts are dropped when splitting.
  static constexpr std::array<char, 2> VER_COMP_SEPARATOR = {'.', ' '};
  static constexpr bool SPLIT_FLAG = true;  // drop empty parts

  // Negative, 0 or positive as first is lower than, equal to or higher than second. Parts are
  // compared in order by the culture's text comparison; parts that differ as text but both
  // parse as int32 are compared as numbers ("01" equals "1"); otherwise the text order
  // decides. When all shared parts are equal, the version with more parts is higher.
  static int VersionCompare(std::string_view first, std::string_view second);
};

}  // namespace Kestrune::Utilities
