#pragma once
// The streaming file-pack reader: reads a pack (zfile_pack.h) through a binary reader, copies
// one entry at a time, WRITE_FILE_BUFFER_SIZE bytes a frame, into a temporary file beside its
// output (output path + TEMP_FORMAT) and hands that file to a decompress routine supplied by
// the caller, so that a pack never has to be held in memory.
//
// A head that cannot describe a table (fileNum <= 0, infosSize outside 8..4,096, fewer bytes
// left than the table needs) logs "Wrong format" through D.LogError and ends the task with
// nothing written. A malformed table entry raises ZPackError before anything is written. A
// pack that ends inside an entry raises vorta::EndOfStreamError; that entry's temporary file
// stays, as it does when the decompress routine fails or the task is dropped.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "app/filepack/zfile_pack.h"
#include "engine/io/binary_reader.h"
#include "engine/io/stream.h"
#include "engine/tasks/enumerator.h"

namespace Extensions {

class LowMemoryUnpack {
 public:
  static constexpr int WRITE_FILE_BUFFER_SIZE = 524288;
  static constexpr std::string_view TEMP_FORMAT = ".tmp";
  static constexpr std::string_view RESOURCES_LIST_FILENAME =
      artifact::filepack::RESOURCES_LIST_FILENAME;
  static constexpr std::string_view RESOURCES_EXTENSION = artifact::filepack::RESOURCES_EXTENSION;
  static constexpr std::string_view TXT_FORMAT = artifact::filepack::TXT_FORMAT;

  // A routine that decompresses the file at sourcePath into targetPath.
  using DecompressFunc =
      std::function<vorta::Enumerator(std::string sourcePath, std::string targetPath)>;
  using ProgressStatus = std::function<void(float)>;

  // Unpacks every entry into savePath ("/" is appended when missing). `reader` is positioned
  // at the start of the pack and must outlive the task; the caller closes it afterwards.
  // progressStatus (may be empty) gets 0 once the table is read, then after each entry the
  // share of the compressed bytes done, 1 after the last.
  static vorta::Enumerator Unpack(std::string savePath, vorta::BinaryReader& reader,
                                  DecompressFunc decompressFunc, ProgressStatus progressStatus);
  // One entry; `buffer` is the copy buffer and outlives the task.
  static vorta::Enumerator DecompressFile(ZFileInfo entry, std::string savePath,
                                          vorta::BinaryReader& reader,
                                          DecompressFunc decompressFunc, std::span<uint8_t> buffer);
  // Reads one table entry; ZPackError when it is malformed.
  static void Load(ZFileInfo& entry, vorta::BinaryReader& reader);
  // The stream's length minus its position.
  static int32_t NotReadLength(const vorta::Stream& stream);
};

}  // namespace Extensions
