// Package files from outside: a header is read or refused; a header read describes entries
// that lie inside the file, in order, under safe names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/io/safe_name.h"
#include "engine/io/stream.h"
#include "engine/log/engine_log.h"
#include "patch/package_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    vorta::EngineLog::SetConsoleEcho(false);
    return true;
  }();
  (void)quiet;
  vorta::MemoryStream stream(std::vector<uint8_t>(data, data + size));
  const artifact::patch::PackageRead read = artifact::patch::ReadPackageHeader(stream, "fuzz");
  if (!read.header) {
    if (read.message != eDownloadMessage::UnpackFailed) std::abort();
    return 0;
  }
  int64_t next = read.header->dataOffset;
  if (next < artifact::patch::kPackageHeaderStart) std::abort();
  for (const auto& entry : read.header->entries) {
    if (entry.offset != next || entry.size < 0) std::abort();
    next = entry.offset + entry.size;
    if (next > static_cast<int64_t>(size)) std::abort();
    if (!vorta::io::IsSafeRelativeName(entry.name)) std::abort();
  }
  return 0;
}
