#pragma once
// Decompression of bytes from outside (server lists, wrapped files, response bodies) with a
// bound on the output, so a small input that claims to expand without end stops with an error
// instead of exhausting memory.
//
// The bound is a setting of the hub: kMaxDecompressedBytes (256 MiB) unless changed, and put
// back by RestoreHubDefaults.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/compression/compress_base.h"

namespace artifact::bundles {

inline constexpr int64_t kMaxDecompressedBytes = int64_t{256} << 20;

// The current bound, in bytes. Any thread.
int64_t DecompressedSizeLimit();
// Tests and hosts; a value below 0 counts as 0.
void SetDecompressedSizeLimit(int64_t bytes);

// The bytes decompressed by the unit's stream reader, read in pieces. None when the data does
// not decompress or the output would exceed `limit` bytes; `error` then says which. Touches
// nothing of the unit but its stream factory, so any thread may call it.
std::optional<std::vector<uint8_t>> DecompressWithin(CompressBase& unit,
                                                     std::span<const uint8_t> bytes, int64_t limit,
                                                     std::string* error = nullptr);

}  // namespace artifact::bundles
