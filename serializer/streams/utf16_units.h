#pragma once
// UTF-8 text to and from UTF-16LE units stored in a byte buffer, without intermediate strings.
// Invalid UTF-8 and unpaired surrogates become U+FFFD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Kestrune::Serializer {

// UTF-16 units of the text.
size_t Utf16UnitCount(std::string_view text);
// Stores the first `maxUnits` units of the text at `out` (2 bytes each); returns how many.
size_t StoreUtf16LE(std::string_view text, uint8_t* out, size_t maxUnits);
// Appends `units` UTF-16LE units from `in` to `out`, skipping U+0000 units when `dropNul`.
void AppendUtf16LE(const uint8_t* in, size_t units, std::string& out, bool dropNul);

}  // namespace Kestrune::Serializer
