// Composite patterns, number and date formats and text decoding over arbitrary bytes: patterns
// reach the formatter from scripts, so none may crash it or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/text/date_time.h"
#include "engine/text/format.h"
#include "engine/text/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorta::text;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const vorta::DateTime date = *vorta::DateTime::FromParts(2026, 1, 2, 3, 4, 5, 678);
  const FormatArg args[] = {FormatArg(-1234567), FormatArg(0.1 + 0.2), FormatArg(-0.5f),
                            FormatArg("text"),   FormatArg(date),      FormatArg(uint8_t{200}),
                            FormatArg(1e300),    FormatArg(nullptr)};
  (void)TryFormat(input, args);
  if (size <= 64) {  // as one value's format
    for (const FormatArg& a : args) (void)FormatValue(a, input);
  }
  const std::string text = SanitizeUtf8(input);
  if (!IsValidUtf8(text)) std::abort();
  if (Utf16Length(text) != Utf8ToUtf16(text).size()) std::abort();
  (void)DecodeTextWithBom(input);
  (void)vorta::DateTime::ParseIso8601(input);
  return 0;
}
