/*
 * Looks up the shared GZip unit and hands it the body and the output limit, failing early with a
 * message when no such unit is registered.
 */
#include "patch/gzip_body.h"

#include "app/compression/compress_manager.h"
#include "bundles/decompress_limit.h"

namespace artifact::patch {

std::optional<std::vector<uint8_t>> InflateGzipBody(std::span<const uint8_t> body, int64_t limit,
                                                    std::string* error) {
  CompressBase* unit = CompressManager::Inst().UnitOf(eCompress::GZip);
  if (unit == nullptr) {
    if (error) *error = "no GZip unit";
    return std::nullopt;
  }
  return bundles::DecompressWithin(*unit, body, limit, error);
}

}  // namespace artifact::patch
