#pragma once
// The file pack (".zfp"): many files in one download, each compressed as an LZ4 chunk stream
// (app/compression/lz4_chunk_stream.h). The writer is ZlibFilesPack::GeneratePack; the readers
// are the buffered one of every compression unit (CompressBase::DataReadAndDeCompress and its
// Test form, in app/compression/pack_reader.cpp) and the streaming Extensions::LowMemoryUnpack.
//
// Layout, integers little-endian, offsets from the start of the pack:
//   0          int32   infosSize  length of head plus table: 8 + the sum of the entry lengths,
//                                 8..4,096 (MAX_INFO_SIZE)
//   4          int32   fileNum    number of entries, >= 0
//   8          table   fileNum entries back to back, ending exactly at infosSize
//   infosSize  data    each entry's compressed bytes, in table order, nothing between
// Entry (ZFileInfo), name length + 10 bytes:
//   uint16  name length (UTF-8 bytes)
//   bytes   name: UTF-8, no terminator; the output file name without its extension
//   int32   cmpSize  length of the entry's LZ4 chunk stream in the data area, >= 0
//   int32   rawSize  length once decompressed, >= 0 (not verified by the readers)
// The empty pack is the 8 bytes 08 00 00 00 00 00 00 00.
//
// Entry "ResourceList" is written as "ResourceList.txt", every other entry as name + ".vorta3d",
// inside the output folder. Names come from downloaded packs, so a name must be a plain file
// name (vorta::io::IsSafeRelativeName, and no '/' or ':'); a table with any other name, a
// negative size, or entries that do not end exactly at infosSize is malformed (ZPackError)
// and nothing of the pack is written.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/io/stream.h"

namespace artifact::filepack {

// Malformed pack or failed pack operation; the message says which.
class ZPackError : public vorta::InvalidDataError {
 public:
  explicit ZPackError(const std::string& what) : vorta::InvalidDataError(what) {}
};

// The output names of the entries, shared by both readers (CompressBase and
// Extensions::LowMemoryUnpack publish them under the same names).
inline constexpr std::string_view RESOURCES_LIST_FILENAME = "ResourceList";
inline constexpr std::string_view RESOURCES_EXTENSION = ".vorta3d";
inline constexpr std::string_view TXT_FORMAT = ".txt";

// A name that may become a file inside the output folder.
bool IsPlainEntryName(std::string_view name);
// The extension of an entry's output file.
std::string_view OutputExtension(std::string_view name);
// The output file name of an entry: its name and extension.
std::string OutputFileName(std::string_view name);
}  // namespace artifact::filepack

class ZFileInfo {
 public:
  ZFileInfo() = default;
  ZFileInfo(std::string n, int32_t cmp, int32_t raw)
      : name(std::move(n)), cmpSize(cmp), rawSize(raw) {}

  // Reads the entry at `offset` of the table bytes (which end where the table ends); the
  // number of bytes it occupies. ZPackError when it runs past the end or is malformed.
  int Load(std::span<const uint8_t> bytes, int offset);
  void Save(vorta::Stream& stream) const;
  // Bytes the entry occupies in the table.
  int getsavedsize() const { return static_cast<int>(name.size()) + 10; }
  // ZPackError unless the name is plain and both sizes are non-negative.
  void Check() const;

  std::string name;
  int32_t cmpSize = 0;
  int32_t rawSize = 0;
};

class ZPackHeader {
 public:
  // Parses head and table from bytes[offset, offset + length). None when the range is
  // shorter than 8 bytes or than infosSize, or lies outside the bytes; ZPackError when the
  // head or the table is malformed. Sets infosSize and fileNum once the head is read.
  std::optional<std::vector<ZFileInfo>> ReadInfos(std::span<const uint8_t> bytes, int64_t offset,
                                                  int64_t length);
  // Whether infosSize and fileNum can describe a table (every entry takes at least 10 bytes).
  bool IsValidHead() const;
  // ZPackError unless IsValidHead.
  void CheckHead() const;

  int32_t infosSize = 0;
  int32_t fileNum = 0;
};

// One file to pack.
class ZSourceData {
 public:
  ZSourceData() = default;
  ZSourceData(std::string n, std::vector<uint8_t> d) : name(std::move(n)), data(std::move(d)) {}

  // Fills cmpdata with the LZ4 chunk stream of data.
  void compress();
  ZFileInfo getinfo() const;

  std::string name;
  std::vector<uint8_t> data;
  std::vector<uint8_t> cmpdata;
};

class ZlibFilesPack {
 public:
  static constexpr int MAX_INFO_SIZE = 4096;

  // Writes a pack of the sources, in their order, to savePath (through a temporary file that
  // replaces the target once whole) and returns its length. Compresses every source first.
  // ZPackError "ZlibFilesPack infos size not match" when head and table exceed MAX_INFO_SIZE,
  // and ZPackError for a name the readers refuse (ZFileInfo::Check); vorta::IoError when the
  // file cannot be written. On failure the target is left as it was.
  static int64_t GeneratePack(const std::string& savePath, std::vector<ZSourceData>& sources);

  // Little-endian fields. The reads raise ZPackError past the end of the bytes; readstr
  // advances `offset` past the length and the text.
  static uint16_t readword(std::span<const uint8_t> bytes, int offset);
  static int32_t readint(std::span<const uint8_t> bytes, int offset);
  static std::string readstr(std::span<const uint8_t> bytes, int& offset);
  static void writeword(vorta::Stream& stream, uint16_t value);
  static void writeint(vorta::Stream& stream, int32_t value);
  // The UTF-8 byte length, then the bytes.
  static void writestr(vorta::Stream& stream, std::string_view value);
};
