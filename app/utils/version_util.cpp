/*
 * Orders two version texts by splitting both into parts and walking the shared ones until one pair
 * decides. Part counts matter only when that walk finds no difference.
 */
#include "app/utils/version_util.h"

#include <algorithm>
#include <vector>

#include "app/utils/common_utils.h"
#include "engine/text/culture.h"

namespace Kestrune::Utilities {

namespace {

// The parts are views into version, so they are valid only as long as the caller's text.
std::vector<std::string_view> SplitParts(std::string_view version) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  const auto isSeparator = [](char c) {
    return std::find(VersionUtil::VER_COMP_SEPARATOR.begin(), VersionUtil::VER_COMP_SEPARATOR.end(),
                     c) != VersionUtil::VER_COMP_SEPARATOR.end();
  };
  // Running one step past the end closes the last part, which has no separator after it.
  for (std::size_t i = 0; i <= version.size(); ++i) {
    if (i == version.size() || isSeparator(version[i])) {
      if (i > start) parts.push_back(version.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

int VersionUtil::VersionCompare(std::string_view first, std::string_view second) {
  const auto a = SplitParts(first);
  const auto b = SplitParts(second);
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const int c = vorta::text::CultureCompare(a[i], b[i]);
    if (c == 0) continue;
    // "10" and "2" are ordered as numbers; "01" and "1" parse equal, so the loop moves on.
    const auto x = CommonUtils::TryParseInt(a[i]);
    const auto y = CommonUtils::TryParseInt(b[i]);
    if (!x || !y) return Sign(c);
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  // The sizes are made signed first, because an unsigned difference would wrap when b has more
  // parts.
  return Sign(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

}  // namespace Kestrune::Utilities
