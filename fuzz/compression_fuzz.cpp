// Fuzzes every decompressing reader of the compression units with arbitrary bytes, reading at
// most a fixed amount of output, then checks that each unit round-trips the input. None may
// crash, and (under AddressSanitizer, which lets us watch the heap) no single allocation may
// exceed the readers' fixed bound, whatever lengths or dictionary sizes the bytes claim.
//
// The *_members and *_trailing seeds come from the system tools: members of
// `printf 'first member\n'`, of nothing and of `printf 'second member\n'` made with
// `gzip -nc`, `bzip2 -c` or `lzip -c` and joined with cat; one member followed by
// "trailing bytes"; lzip_second_huge_dictionary is a member followed by lzip_huge_dictionary.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/compression/codec_stream.h"
#include "app/compression/compress_base.h"
#include "engine/log/engine_log.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr size_t kOutputBound = size_t{4} << 20;
// The readers' own bound plus their fixed working buffers.
constexpr size_t kAllocationBound = artifact::compression::kMaxReaderAllocation + (size_t{1} << 20);

// GCC says AddressSanitizer with __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define COMPRESSION_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COMPRESSION_FUZZ_ASAN 1
#endif
#endif

#if defined(COMPRESSION_FUZZ_ASAN)
size_t largest_allocation = 0;
void OnMalloc(const volatile void*, size_t size) {
  largest_allocation = std::max(largest_allocation, size);
}
void OnFree(const volatile void*) {}
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
#endif

std::vector<std::unique_ptr<CompressBase>> MakeUnits() {
  std::vector<std::unique_ptr<CompressBase>> units;
  units.push_back(std::make_unique<LZ4Compress>());
  units.push_back(std::make_unique<GZipCompress>());
  units.push_back(std::make_unique<LZMACompress>());
  units.push_back(std::make_unique<DeflateCompress>());
  units.push_back(std::make_unique<BZip2Compress>());
  units.push_back(std::make_unique<DontCompress>());
  return units;
}

// Reads up to the output bound; errors end the read.
void ReadBounded(CompressBase& unit, std::span<const uint8_t> bytes) {
  static std::vector<uint8_t> piece(64 * 1024);
  try {
    auto reader = unit.DecompressStream(std::make_unique<artifact::compression::ByteSource>(bytes));
    size_t total = 0;
    while (total < kOutputBound) {
      const size_t n = reader->Read(piece.data(), piece.size());
      if (n == 0) break;
      total += n;
    }
    reader->Close();
  } catch (const std::exception&) {
    // Corrupt input is expected; it must only fail cleanly.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorta::EngineLog::SetConsoleEcho(false);
  static const auto units = MakeUnits();
  const std::span<const uint8_t> bytes(data, size);
#if defined(COMPRESSION_FUZZ_ASAN)
  Check(hooks_installed);
  largest_allocation = 0;
#endif
  for (const auto& unit : units) ReadBounded(*unit, bytes);
#if defined(COMPRESSION_FUZZ_ASAN)
  Check(largest_allocation <= kAllocationBound);
#else
  (void)kAllocationBound;
#endif

  std::vector<uint8_t> buffer(4096);
  for (const auto& unit : units) {
    auto packed = unit->Compress(bytes);
    Check(packed.has_value());
    auto back = unit->DecompressThreadSafe(*packed, buffer);
    Check(back.has_value() && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
  }
  return 0;
}
