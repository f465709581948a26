/*
 * Converts compression kinds to texts and back through one name table, with decimal numbers
 * standing in for values that have no name.
 */
#include "bundles/compress_kind.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

namespace artifact::bundles {
namespace {

constexpr std::array<std::pair<eCompress, std::string_view>, 7> kNames = {{
    {eCompress::None, "None"},
    {eCompress::LZ4, "LZ4"},
    {eCompress::GZip, "GZip"},
    {eCompress::LZMA, "LZMA"},
    {eCompress::Deflate, "Deflate"},
    {eCompress::BZip2, "BZip2"},
    {eCompress::Dont, "Dont"},
}};

}  // namespace

std::string CompressKindName(eCompress kind) {
  for (const auto& [value, name] : kNames) {
    if (value == kind) return std::string(name);
  }
  // ParseCompressKind reads this number back to the same value.
  return std::to_string(static_cast<int32_t>(kind));
}

std::optional<eCompress> ParseCompressKind(std::string_view text) {
  for (const auto& [value, name] : kNames) {
    if (name == text) return value;
  }
  std::string_view digits = text;
  // std::from_chars takes a leading minus but no plus, so the plus is removed here. "+-5" must be
  // refused at this point, or the rest would read as -5.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  int32_t number = 0;
  const char* end = digits.data() + digits.size();
  auto [at, error] = std::from_chars(digits.data(), end, number);
  // Refuses "12x" (stops early), "2147483648" (out of range) and a lone "+" (no digits).
  if (error != std::errc() || at != end) return std::nullopt;
  return static_cast<eCompress>(number);
}

}  // namespace artifact::bundles
