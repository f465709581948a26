#pragma once
// The one check that a name from outside (a server list, a package entry, a Lua argument) is a
// safe relative path before it is joined to a folder.
#include <string_view>

namespace vorta::io {

// True when `name` is non-empty, relative (no leading '/'), holds no '\\' and no NUL, starts
// with no drive letter ("C:"), and has no "." or ".." segment between its '/' separators.
bool IsSafeRelativeName(std::string_view name);

// A safe relative name of one segment: a plain file name, no folders.
bool IsPlainFileName(std::string_view name);

}  // namespace vorta::io
