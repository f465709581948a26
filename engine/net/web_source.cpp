/*
 * Sorts a request's URL into remote, local or invalid, and turns absolute paths back into file
 * URLs. ResolveWebSource tests the prefixes in order; the local forms lose their query and end in
 * Local, which makes the path absolute and normalises it. Problems come back as an Invalid source
 * whose location is the error text.
 */
#include "engine/net/web_source.h"

#include <filesystem>
#include <optional>

#include "engine/core/platform.h"

namespace vorta {
namespace {

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes well-formed %XX escapes; anything else stays as written.
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes 4 * 16 + 1 = 65, 'A', while a trailing
    // "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string_view WithoutQuery(std::string_view text) { return text.substr(0, text.find('?')); }

WebSource Local(std::string path) {
  if (path.empty()) return WebSource(WebSource::Kind::Invalid, "Empty file path");
  // A decoded "%00" can put a NUL here, and C file functions would end the path at it.
  if (path.find('\0') != std::string::npos)
    return WebSource(WebSource::Kind::Invalid, "Invalid file path");
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return WebSource(WebSource::Kind::Invalid, "Invalid file path");
  return WebSource(WebSource::Kind::Local, abs.lexically_normal().generic_string());
}

}  // namespace

WebSource ResolveWebSource(std::string_view url) {
  if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"))
    return WebSource(WebSource::Kind::Remote, std::string(url));
  if (StartsWithNoCase(url, "jar:")) {
    std::optional<std::string> path = Platform::ResolveShippedUrl(WithoutQuery(url));
    if (!path) return WebSource(WebSource::Kind::Invalid, "Cannot read file");
    return Local(*path);
  }
  if (StartsWithNoCase(url, "file://")) {
    // The query is cut before decoding, so an escaped "%3F" survives as a question mark in the
    // file name.
    std::string_view rest = WithoutQuery(url.substr(7));
    // Removes the 9 letters of the host but leaves its slash, which keeps the path absolute.
    if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
    return Local(PercentDecode(rest));
  }
  size_t colon = url.find("://");
  if (colon != std::string_view::npos && url.find('/') > colon)
    return WebSource(WebSource::Kind::Invalid, "Unsupported protocol");
  return Local(std::string(WithoutQuery(url)));
}

std::string FileUrlForPath(std::string_view absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Unsigned, so that bytes from 128 up do not give a negative index into kHex. A space, 0x20,
  // becomes "%20".
  for (unsigned char c : absolutePath) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace vorta
