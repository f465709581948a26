/*
 * Decompresses bytes piece by piece and stops as soon as the output passes a limit, reporting
 * failures as text instead of exceptions. The process-wide default limit is kept here, but
 * DecompressWithin uses only the limit it is given.
 */
#include "bundles/decompress_limit.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "app/compression/codec_stream.h"
#include "engine/text/format.h"

namespace artifact::bundles {
namespace {

// Relaxed access is enough: the number stands alone and guards no other data.
std::atomic<int64_t> g_limit{kMaxDecompressedBytes};

constexpr size_t kPiece = size_t{64} << 10;

}  // namespace

int64_t DecompressedSizeLimit() { return g_limit.load(std::memory_order_relaxed); }

void SetDecompressedSizeLimit(int64_t bytes) {
  g_limit.store(std::max<int64_t>(bytes, 0), std::memory_order_relaxed);
}

std::optional<std::vector<uint8_t>> DecompressWithin(CompressBase& unit,
                                                     std::span<const uint8_t> bytes, int64_t limit,
                                                     std::string* error) {
  const size_t bound = static_cast<size_t>(std::max<int64_t>(limit, 0));
  try {
    auto plain = unit.DecompressStream(std::make_unique<compression::ByteSource>(bytes));
    std::vector<uint8_t> out;
    // Reserves a guess of four times the input, at least one piece and never above the bound: 1000
    // bytes reserve 65536.
    out.reserve(std::min(bound, std::max(bytes.size() * 4, kPiece)));
    for (;;) {
      // One byte past the bound is enough to tell that the output does not fit.
      const size_t at = out.size();
      // `at` never exceeds the bound here, so the subtraction cannot wrap. With bound 10 and 10
      // bytes read, one more is asked for.
      const size_t want = std::min(kPiece, bound - at + 1);
      out.resize(at + want);
      const size_t n = plain->Read(out.data() + at, want);
      out.resize(at + n);
      if (n == 0) break;
      if (out.size() > bound) {
        if (error) *error = vorta::text::Format("the output exceeds {0} bytes", bound);
        return std::nullopt;
      }
    }
    // Inside the try, so an error raised on closing also gives none.
    plain->Close();
    return out;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

}  // namespace artifact::bundles
