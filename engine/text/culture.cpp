/*
 * Compares UTF-8 text through one shared ICU root collator and changes its case code point by code
 * point. Comparison goes straight to the collator, while both case functions run the same decode,
 * map and append loop with a different ICU mapping.
 */
#include "engine/text/culture.h"

#include <unicode/coll.h>
#include <unicode/uchar.h>

#include <memory>
#include <stdexcept>

#include "engine/text/utf.h"

namespace vorta::text {
namespace {

// Created once; const compare calls on one collator are safe from several threads.
const icu::Collator& RootCollator() {
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    // A throw here leaves the static uninitialised, so the next call tries to create the collator
    // again.
    if (U_FAILURE(status) || !c) throw std::runtime_error("ICU root collator unavailable");
    return c;
  }();
  return *collator;
}

template <typename Map>
std::string MapCodePoints(std::string_view text, Map map) {
  std::string out;
  // Only a first guess: a mapped code point may need more or fewer bytes than its source.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size())
    AppendUtf8(out, static_cast<char32_t>(map(static_cast<UChar32>(DecodeUtf8(text, pos)))));
  return out;
}

}  // namespace

int CultureCompare(std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = RootCollator().compareUTF8(
      icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
      icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  // Falls back to byte order, where "B" (0x42) comes before "a" (0x61), unlike in the collator.
  if (U_FAILURE(status)) return a.compare(b);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::string ToLowerInvariant(std::string_view text) {
  return MapCodePoints(text, [](UChar32 c) { return u_tolower(c); });
}
std::string ToUpperInvariant(std::string_view text) {
  return MapCodePoints(text, [](UChar32 c) { return u_toupper(c); });
}

}  // namespace vorta::text
