/*
 * Unpacks a pack stream entry by entry without holding a whole entry in memory. Unpack reads the
 * header and the full table first, then yields one DecompressFile per entry; that copies the
 * entry's compressed bytes to a temporary file in chunks and hands it to the caller's
 * decompressor. Data is read straight on without seeking, so entries must be processed in table
 * order. A bad header is logged and ends the run, while a bad table or a failed file operation
 * throws.
 */
#include "app/filepack/low_memory_unpack.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "app/debug_log/d.h"
#include "engine/io/files.h"

using artifact::filepack::ZPackError;

namespace Extensions {

// Clamped at both ends: a position past the end gives 0, and 3 GiB left gives 2,147,483,647
// instead of wrapping to a negative number.
int32_t LowMemoryUnpack::NotReadLength(const vorta::Stream& stream) {
  const int64_t left = std::max<int64_t>(0, stream.Length() - stream.Position());
  return static_cast<int32_t>(std::min<int64_t>(left, std::numeric_limits<int32_t>::max()));
}

void LowMemoryUnpack::Load(ZFileInfo& entry, vorta::BinaryReader& reader) {
  const uint16_t length = reader.ReadUInt16();
  const auto name = reader.ReadBytes(length);
  if (name.size() != length) throw vorta::EndOfStreamError();
  entry.name.assign(name.begin(), name.end());
  entry.cmpSize = reader.ReadInt32();
  entry.rawSize = reader.ReadInt32();
  entry.Check();
}

vorta::Enumerator LowMemoryUnpack::Unpack(std::string savePath, vorta::BinaryReader& reader,
                                          DecompressFunc decompressFunc,
                                          ProgressStatus progressStatus) {
  if (savePath.empty() || savePath.back() != '/') savePath += '/';
  auto& stream = reader.BaseStream();

  ZPackHeader head;
  bool ok = NotReadLength(stream) >= 8;
  if (ok) {
    head.infosSize = reader.ReadInt32();
    head.fileNum = reader.ReadInt32();
    // infosSize counts the 8 header bytes already read, hence the - 8. Two entries of 15 bytes
    // each make it 38.
    ok = head.fileNum > 0 && head.IsValidHead() && NotReadLength(stream) >= head.infosSize - 8;
  }
  if (!ok) {
    D::LogError("Wrong format");
    co_return;
  }

  // The table, checked as ReadInfos checks it: every entry within infosSize, ending there.
  const int64_t tableEnd = stream.Position() + head.infosSize - 8;
  std::vector<ZFileInfo> entries(static_cast<size_t>(head.fileNum));
  int64_t sum = 0;
  for (auto& entry : entries) {
    Load(entry, reader);
    if (stream.Position() > tableEnd) {
      throw ZPackError("ZPack field runs past the end of the table");
    }
    sum += entry.cmpSize;
  }
  if (stream.Position() != tableEnd) throw ZPackError("ZPack table does not end at infosSize");

  const auto report = [&progressStatus](double value) {
    if (progressStatus) progressStatus(static_cast<float>(value));
  };
  report(0.0);
  // One buffer serves all entries. The inner coroutines hold only a span of it and a reference to
  // the reader, so each must finish before the next starts, and the caller must keep the reader
  // alive until the end.
  std::vector<uint8_t> buffer(WRITE_FILE_BUFFER_SIZE);
  int64_t done = 0;
  for (const auto& entry : entries) {
    auto file = DecompressFile(entry, savePath, reader, decompressFunc, buffer);
    co_yield std::move(file);
    // Weighted by compressed size: entries of 30 and 10 bytes report 0.75, then 1.
    done += entry.cmpSize;
    // A pack of empty entries is done once its last entry is.
    report(sum > 0 ? static_cast<double>(done) / static_cast<double>(sum) : 1.0);
  }
}

vorta::Enumerator LowMemoryUnpack::DecompressFile(ZFileInfo entry, std::string savePath,
                                                  vorta::BinaryReader& reader,
                                                  DecompressFunc decompressFunc,
                                                  std::span<uint8_t> buffer) {
  const std::string outputPath = savePath + artifact::filepack::OutputFileName(entry.name);
  const std::string tempPath = outputPath + std::string(TEMP_FORMAT);
  std::string error;
  // An earlier run that threw midway leaves its temporary file behind; it is cleared here.
  if (!vorta::io::DeleteFile(tempPath, &error)) throw vorta::IoError(error);
  auto temp =
      vorta::FileStream::Open(tempPath, vorta::FileMode::Create, vorta::FileAccess::Write, &error);
  if (!temp) throw vorta::IoError(error);

  int64_t copied = 0;
  while (copied < entry.cmpSize) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(entry.cmpSize - copied, static_cast<int64_t>(buffer.size())));
    // A read may return less than asked, so the loop counts what arrived; only 0 means the pack
    // has ended.
    const size_t got = reader.Read(buffer.first(want));
    if (got == 0) {
      throw vorta::EndOfStreamError("The pack ends inside entry \"" + entry.name + "\"");
    }
    temp->Write(buffer.data(), got);
    copied += static_cast<int64_t>(got);
    co_yield nullptr;
  }
  // Closed first, because the decompressor opens the file by its path and needs all of it.
  temp->Close();

  auto decompress = decompressFunc(tempPath, outputPath);
  co_yield std::move(decompress);
  if (!vorta::io::DeleteFile(tempPath, &error)) throw vorta::IoError(error);
}

}  // namespace Extensions
