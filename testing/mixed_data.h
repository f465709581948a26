#pragma once
// Deterministic sample data for compression tests and benchmarks: pieces of word text,
// little-endian records, byte runs and random bytes, mixed the way bundle files mix them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

std::vector<uint8_t> MixedData(size_t size, uint64_t seed = 1);
// Bytes no compressor can shorten.
std::vector<uint8_t> RandomBytes(size_t size, uint64_t seed = 1);

}  // namespace testing_support
