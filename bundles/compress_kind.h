#pragma once
// eCompress kinds as texts: the hub names its compression kinds by their member names.
#include <optional>
#include <string>
#include <string_view>

#include "app/compression/compress_manager.h"

namespace artifact::bundles {

// The member's name ("GZip", "Dont"); the decimal number for a value outside the enumeration.
std::string CompressKindName(eCompress kind);

// The kind a text names: its exact, case-sensitive member name, or an int32 written in decimal
// (an optional sign, then digits). Nothing for any other text ("gzip", " 2", "").
std::optional<eCompress> ParseCompressKind(std::string_view text);

}  // namespace artifact::bundles
