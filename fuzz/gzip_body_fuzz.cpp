// Fuzzes the inflation of response bodies marked gzip with arbitrary bytes under a small
// bound: no input may crash it or give more than the bound, a refusal always says why, and the
// gzip form of any input that fits inflates back to it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/compression/compress_manager.h"
#include "engine/log/engine_log.h"
#include "patch/gzip_body.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr int64_t kBound = int64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorta::EngineLog::SetConsoleEcho(false);
  const std::span<const uint8_t> bytes(data, size);
  std::string error;
  const auto inflated = artifact::patch::InflateGzipBody(bytes, kBound, &error);
  Check(inflated ? static_cast<int64_t>(inflated->size()) <= kBound : !error.empty());

  if (static_cast<int64_t>(size) <= kBound) {
    const auto packed = CompressManager::Inst().Compress(bytes, eCompress::GZip);
    Check(packed.has_value());
    const auto back = artifact::patch::InflateGzipBody(*packed, kBound);
    Check(back && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
  }
  return 0;
}
