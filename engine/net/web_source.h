#pragma once
// Where a request's bytes come from: a server (http, https) or a local file. Local sources are
// "file://" URLs, plain paths and the shipped-folder form "jar:file://<dir>!/assets/<rel>" of
// the platform's shipped folder, which names <dir>/<rel>. A query part ("?...") of a local
// source is ignored.
#include <string>
#include <string_view>

namespace vorta {

struct WebSource {
  enum class Kind { Remote, Local, Invalid };
  WebSource(Kind k, std::string where) : kind(k), location(std::move(where)) {}
  Kind kind;
  // The URL for Remote, the file path for Local, an error text for Invalid.
  std::string location;
};

WebSource ResolveWebSource(std::string_view url);

// The "file://" URL that names an absolute path, every byte outside the unreserved set and
// "/" percent-encoded.
std::string FileUrlForPath(std::string_view absolutePath);

}  // namespace vorta
