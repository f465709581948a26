/*
 * Writes packs and parses their tables. GeneratePack compresses each source, puts its entry
 * through the same ZFileInfo::Check that Load applies on reading, and adds up the table length
 * before it opens any file. ReadInfos goes the other way, from the head to the entries, each Load
 * telling where the next one starts. Fields are read through readword, readint and readstr, which
 * call Need before they touch a byte.
 */
#include "app/filepack/zfile_pack.h"

#include <limits>
#include <memory>

#include "app/compression/codec_stream.h"
#include "app/compression/lz4_chunk_stream.h"
#include "engine/io/binary_writer.h"
#include "engine/io/files.h"
#include "engine/io/safe_name.h"

using artifact::filepack::ZPackError;

namespace {

// The name as printable ASCII, for error texts.
std::string Printable(std::string_view name) {
  std::string out;
  for (const char c : name.substr(0, 64)) {
    // Works for signed and unsigned char alike, since a byte from 0x80 up fails one of the two
    // tests. Each such byte gives its own '?', so a two-character name of 6 UTF-8 bytes shows as
    // six.
    out += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return out;
}

void Need(std::span<const uint8_t> bytes, int offset, int count) {
  // The sign is tested before the cast, which would turn a negative offset into a huge one. Adding
  // as size_t keeps the sum from overflowing int.
  if (offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > bytes.size()) {
    throw ZPackError("ZPack field runs past the end of the table");
  }
}

}  // namespace

namespace artifact::filepack {

bool IsPlainEntryName(std::string_view name) {
  // The colon is refused separately because on Windows "C:x" names a drive and "a:b" a stream of
  // file "a".
  return vorta::io::IsPlainFileName(name) && name.find(':') == std::string_view::npos;
}

std::string_view OutputExtension(std::string_view name) {
  return name == RESOURCES_LIST_FILENAME ? TXT_FORMAT : RESOURCES_EXTENSION;
}

std::string OutputFileName(std::string_view name) {
  std::string out(name);
  out += OutputExtension(name);
  return out;
}

}  // namespace artifact::filepack

// ---- fields ----

uint16_t ZlibFilesPack::readword(std::span<const uint8_t> bytes, int offset) {
  Need(bytes, offset, 2);
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

int32_t ZlibFilesPack::readint(std::span<const uint8_t> bytes, int offset) {
  Need(bytes, offset, 4);
  // Each byte is widened to unsigned first, so that shifting a high byte never reaches the sign
  // bit of an int. FF FF FF FF comes out as -1, which the callers' range checks then refuse.
  const uint32_t v = uint32_t{bytes[offset]} | (uint32_t{bytes[offset + 1]} << 8) |
                     (uint32_t{bytes[offset + 2]} << 16) | (uint32_t{bytes[offset + 3]} << 24);
  return static_cast<int32_t>(v);
}

std::string ZlibFilesPack::readstr(std::span<const uint8_t> bytes, int& offset) {
  const int length = readword(bytes, offset);
  Need(bytes, offset + 2, length);
  std::string text(reinterpret_cast<const char*>(bytes.data()) + offset + 2,
                   static_cast<size_t>(length));
  // Moved only after both bounds checks, so a failed read leaves the caller's offset unchanged.
  offset += 2 + length;
  return text;
}

void ZlibFilesPack::writeword(vorta::Stream& stream, uint16_t value) {
  vorta::BinaryWriter(stream).WriteUInt16(value);
}

void ZlibFilesPack::writeint(vorta::Stream& stream, int32_t value) {
  vorta::BinaryWriter(stream).WriteInt32(value);
}

void ZlibFilesPack::writestr(vorta::Stream& stream, std::string_view value) {
  // The cast below would wrap, writing 65,536 as length 0.
  if (value.size() > std::numeric_limits<uint16_t>::max()) {
    throw ZPackError("ZPack name longer than 65,535 bytes");
  }
  writeword(stream, static_cast<uint16_t>(value.size()));
  stream.Write(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

// ---- table ----

void ZFileInfo::Check() const {
  if (!artifact::filepack::IsPlainEntryName(name)) {
    throw ZPackError("ZPack entry name is not a plain file name: \"" + Printable(name) + "\"");
  }
  if (cmpSize < 0 || rawSize < 0) {
    throw ZPackError("ZPack entry \"" + Printable(name) + "\" has a negative size");
  }
}

int ZFileInfo::Load(std::span<const uint8_t> bytes, int offset) {
  int pos = offset;
  name = ZlibFilesPack::readstr(bytes, pos);
  cmpSize = ZlibFilesPack::readint(bytes, pos);
  rawSize = ZlibFilesPack::readint(bytes, pos + 4);
  Check();
  // The length consumed, not the new position: "big" gives 2 + 3 + 8 = 13.
  return pos + 8 - offset;
}

void ZFileInfo::Save(vorta::Stream& stream) const {
  ZlibFilesPack::writestr(stream, name);
  ZlibFilesPack::writeint(stream, cmpSize);
  ZlibFilesPack::writeint(stream, rawSize);
}

bool ZPackHeader::IsValidHead() const {
  // The range of infosSize is tested first, so the subtraction cannot go negative. With 19 bytes
  // there is room for (19 - 8) / 10 = 1 entry. This bound also limits the vector that ReadInfos
  // allocates to 408 entries.
  return infosSize >= 8 && infosSize <= ZlibFilesPack::MAX_INFO_SIZE && fileNum >= 0 &&
         fileNum <= (infosSize - 8) / 10;
}

void ZPackHeader::CheckHead() const {
  if (!IsValidHead()) throw ZPackError("ZPack head is malformed");
}

std::optional<std::vector<ZFileInfo>> ZPackHeader::ReadInfos(std::span<const uint8_t> bytes,
                                                             int64_t offset, int64_t length) {
  if (length < 8 || offset < 0 || offset + length > static_cast<int64_t>(bytes.size())) {
    return std::nullopt;
  }
  const auto area = bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
  infosSize = ZlibFilesPack::readint(area, 0);
  fileNum = ZlibFilesPack::readint(area, 4);
  CheckHead();
  // Follows CheckHead, so a bad head fails at once, while a good one with too few bytes gives none
  // and can be tried again with more.
  if (length < infosSize) return std::nullopt;

  // Cutting the view at infosSize stops an entry from reading on into the data area.
  const auto table = area.first(static_cast<size_t>(infosSize));
  std::vector<ZFileInfo> infos(static_cast<size_t>(fileNum));
  int pos = 8;
  for (auto& info : infos) pos += info.Load(table, pos);
  if (pos != infosSize) throw ZPackError("ZPack table does not end at infosSize");
  return infos;
}

// ---- writer ----

void ZSourceData::compress() {
  vorta::MemoryStream out(data.size() / 2 + 64);
  artifact::compression::Lz4ChunkWriter writer(
      std::make_unique<artifact::compression::BorrowedStream>(out));
  writer.Write(data.data(), data.size());
  // Must come before TakeBytes, so that the writer has finished with `out` when its bytes are
  // taken.
  writer.Close();
  cmpdata = out.TakeBytes();
}

// Needs compress() to have run; before that cmpSize would be 0 whatever the data.
ZFileInfo ZSourceData::getinfo() const {
  constexpr size_t kMax = std::numeric_limits<int32_t>::max();
  if (data.size() > kMax || cmpdata.size() > kMax) {
    throw ZPackError("ZPack entry \"" + Printable(name) + "\" is larger than 2 GiB");
  }
  return ZFileInfo(name, static_cast<int32_t>(cmpdata.size()), static_cast<int32_t>(data.size()));
}

int64_t ZlibFilesPack::GeneratePack(const std::string& savePath,
                                    std::vector<ZSourceData>& sources) {
  // Summed in 64 bits, so that many sources cannot wrap past the limit check below.
  int64_t infosSize = 8;
  std::vector<ZFileInfo> infos;
  infos.reserve(sources.size());
  for (auto& source : sources) {
    source.compress();
    infos.push_back(source.getinfo());
    infos.back().Check();  // what the readers would refuse is never written
    infosSize += infos.back().getsavedsize();
  }
  constexpr const char* kMismatch = "ZlibFilesPack infos size not match";
  if (infosSize > MAX_INFO_SIZE) throw ZPackError(kMismatch);

  std::string error;
  auto writer = vorta::AtomicFileWriter::Begin(savePath, &error);
  if (!writer) throw vorta::IoError(error);
  auto& stream = writer->Stream();
  writeint(stream, static_cast<int32_t>(infosSize));
  writeint(stream, static_cast<int32_t>(sources.size()));
  for (const auto& info : infos) info.Save(stream);
  // Readers look for the data at infosSize, so the table must end exactly there. A throw here
  // skips Commit, and the target stays as it was.
  if (stream.Position() != infosSize) throw ZPackError(kMismatch);
  // Same order as the table: entries store no offsets, and a reader finds each one by adding up
  // the cmpSize values before it.
  for (const auto& source : sources) stream.Write(source.cmpdata);
  const int64_t length = stream.Length();
  if (!writer->Commit(&error)) throw vorta::IoError(error);
  return length;
}
