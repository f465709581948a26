/*
 * Judges a name by its text alone, without asking the file system; the plain-name check is the
 * relative-name check plus a ban on '/'.
 */
#include "engine/io/safe_name.h"

namespace vorta::io {

bool IsSafeRelativeName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return false;
  }
  const char c0 = name[0];
  if (name.size() >= 2 && name[1] == ':' &&
      ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'))) {
    return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t end = name.find('/', start);
    const auto segment =
        name.substr(start, end == std::string_view::npos ? name.size() - start : end - start);
    // Whole segments are compared, so "a..b" passes while "a/../b" fails at its second segment.
    if (segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool IsPlainFileName(std::string_view name) {
  return IsSafeRelativeName(name) && name.find('/') == std::string_view::npos;
}

}  // namespace vorta::io
