// The buffered file-pack reader of the compression units.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "app/compression/compress_base.h"
#include "app/compression/compress_manager.h"
#include "app/filepack/zfile_pack.h"
#include "app/threads/thread_application.h"

using artifact::filepack::ZPackError;

class CompressBase::PackRead {
 public:
  // Marks the unit as reading a pack for its lifetime; clears the counters at the end, also
  // when the read fails or its task is dropped.
  class Scope {
   public:
    explicit Scope(CompressBase& unit) : unit_(unit) {
      if (unit_.reading_pack_) throw ZPackError("The compression unit is already reading a pack");
      unit_.reading_pack_ = true;
    }
    ~Scope() {
      unit_.Clear();
      unit_.reading_pack_ = false;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CompressBase& unit_;
  };

  class Range {
   public:
    Range(int o, int l) : offset(o), length(l) {}
    int offset;
    int length;
  };

  static void CheckRange(std::span<const uint8_t> bytes, int offset, int length) {
    if (offset < 0 || length < 0 ||
        static_cast<size_t>(offset) + static_cast<size_t>(length) > bytes.size()) {
      throw ZPackError("ZPack read range lies outside the bytes");
    }
  }

  static int WholeLength(std::span<const uint8_t> pack) {
    if (pack.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
      throw ZPackError("ZPack larger than 2 GiB");
    }
    return static_cast<int>(pack.size());
  }

  // Adds the bytes to the head buffer and parses it. The range of the entries' data when
  // the table is complete and these bytes go on past it, else none (a piece that ends with
  // the table leaves the data to the next piece); "ReadInfos Info Error" when the full buffer
  // holds no table.
  static std::optional<Range> TakeHead(CompressBase& unit, std::span<const uint8_t> bytes,
                                       int offset, int length) {
    CheckRange(bytes, offset, length);
    if (unit.mHeadInfoBuffer.size() < HEAD_INFO_BUFFER_SIZE) {
      throw ZPackError("The compression unit has been disposed");
    }
    const int earlier = unit.mHeadInfoSize;
    const int n = std::min(length, HEAD_INFO_BUFFER_SIZE - earlier);
    if (n > 0) {
      std::memcpy(unit.mHeadInfoBuffer.data() + earlier, bytes.data() + offset,
                  static_cast<size_t>(n));
    }
    unit.mHeadInfoSize += n;
    unit.mZFileInfoAy = unit.mZPackHeader.ReadInfos(unit.mHeadInfoBuffer, 0, unit.mHeadInfoSize);
    if (unit.mZFileInfoAy) {
      // The table ends within what has been seen; the data follows it.
      const int skip = std::max(0, unit.mZPackHeader.infosSize - earlier);
      if (skip == length) return std::nullopt;
      return Range(offset + skip, length - skip);
    }
    if (unit.mHeadInfoSize == HEAD_INFO_BUFFER_SIZE) throw ZPackError("ReadInfos Info Error");
    return std::nullopt;
  }

  // Takes the current entry's bytes from the range. The entry once it is complete, its bytes
  // in `data` (a view into `bytes` when the range holds the entry whole, else collected in
  // the entry buffer) and its output path in `path`; none when every entry is done. An entry
  // whose bytes run past the range fails the read.
  static std::optional<ZFileInfo> NextEntry(CompressBase& unit, std::span<const uint8_t> bytes,
                                            Range& range, std::span<const uint8_t>& data,
                                            std::string& path) {
    const auto& table = unit.mZFileInfoAy;
    if (!table || unit.mDecompressCount >= static_cast<int>(table->size())) return std::nullopt;
    ZFileInfo info = (*table)[static_cast<size_t>(unit.mDecompressCount)];
    unit.mExtension = std::string(artifact::filepack::OutputExtension(info.name));
    path = unit.SavePath + info.name + unit.mExtension;
    const int take = std::min(range.length, info.cmpSize - unit.mfrcvsz);
    const auto piece = bytes.subspan(static_cast<size_t>(range.offset), static_cast<size_t>(take));
    range.offset += take;
    range.length -= take;
    unit.mfrcvsz += take;
    if (unit.mfrcvsz < info.cmpSize) {
      throw ZPackError("ZPack entry \"" + info.name + "\" runs past the end of the data");
    }
    if (unit.mDataWirte.empty() && take == info.cmpSize) {
      data = piece;
    } else {
      unit.mDataWirte.insert(unit.mDataWirte.end(), piece.begin(), piece.end());
      data = unit.mDataWirte;
    }
    return info;
  }

  static void EntryDone(CompressBase& unit) {
    unit.mDataWirte = {};
    unit.mfrcvsz = 0;
    ++unit.mDecompressCount;
  }

  static void CheckTable(const CompressBase& unit) {
    if (!unit.mZFileInfoAy) throw ZPackError("ReadInfos Info Error");
  }

  // Entries not yet written once the whole pack has been read (a pack that ends with its
  // table: its entries must be empty, else the read fails).
  static bool EntriesLeft(const CompressBase& unit) {
    return unit.mDecompressCount < static_cast<int>(unit.mZFileInfoAy->size());
  }
};

float CompressBase::GetDecompressProgress() const {
  if (!mZFileInfoAy || mZFileInfoAy->empty()) return 0.0f;
  return static_cast<float>(mDecompressCount) / static_cast<float>(mZFileInfoAy->size());
}

vorta::Enumerator CompressBase::DataReadAndDeCompress(std::vector<uint8_t> pack) {
  PackRead::Scope scope(*this);
  SavePath = Kestrune::Utilities::ThreadApplication::persistentDataPath() + "/";
  const int length = PackRead::WholeLength(pack);
  auto info = ReadInfo(pack, 0, length);
  co_yield std::move(info);
  // The whole pack was given: a head that never completed is a truncated pack.
  PackRead::CheckTable(*this);
  if (PackRead::EntriesLeft(*this)) {
    auto rest = ReadFile(pack, length, 0);
    co_yield std::move(rest);
  }
}

void CompressBase::DataReadAndDeCompressTest(std::span<const uint8_t> pack,
                                             const std::string& folder) {
  PackRead::Scope scope(*this);
  SavePath = folder;
  const int length = PackRead::WholeLength(pack);
  ReadInfoTest(pack, 0, length);
  PackRead::CheckTable(*this);
  if (PackRead::EntriesLeft(*this)) ReadFileTest(pack, length, 0);
}

vorta::Enumerator CompressBase::ReadInfo(std::span<const uint8_t> bytes, int offset, int length) {
  const auto data = PackRead::TakeHead(*this, bytes, offset, length);
  if (data) {
    auto file = ReadFile(bytes, data->offset, data->length);
    co_yield std::move(file);
  }
}

void CompressBase::ReadInfoTest(std::span<const uint8_t> bytes, int offset, int length) {
  if (const auto data = PackRead::TakeHead(*this, bytes, offset, length)) {
    ReadFileTest(bytes, data->offset, data->length);
  }
}

vorta::Enumerator CompressBase::ReadFile(std::span<const uint8_t> bytes, int offset, int length) {
  PackRead::CheckRange(bytes, offset, length);
  PackRead::Range range(offset, length);
  std::span<const uint8_t> data;
  std::string path;
  while (auto info = PackRead::NextEntry(*this, bytes, range, data, path)) {
    std::vector<uint8_t> entry(data.begin(), data.end());
    auto task = Decompress(std::move(entry), path);
    co_yield std::move(task);
    PackRead::EntryDone(*this);
  }
}

void CompressBase::ReadFileTest(std::span<const uint8_t> bytes, int offset, int length) {
  PackRead::CheckRange(bytes, offset, length);
  PackRead::Range range(offset, length);
  std::span<const uint8_t> data;
  std::string path;
  while (auto info = PackRead::NextEntry(*this, bytes, range, data, path)) {
    if (!DecompressCheck(data, path)) throw ZPackError("Decompress Error : " + info->name);
    PackRead::EntryDone(*this);
  }
}

vorta::Enumerator CompressManager::DataReadAndDeCompress(std::vector<uint8_t> bytes,
                                                         eCompress kind) {
  auto* unit = Switched(kind);
  if (unit == nullptr) co_return;
  auto read = unit->DataReadAndDeCompress(std::move(bytes));
  co_yield std::move(read);
}

void CompressManager::DataReadAndDeCompressTest(std::span<const uint8_t> bytes,
                                                const std::string& folder, eCompress kind) {
  if (auto* unit = Switched(kind)) unit->DataReadAndDeCompressTest(bytes, folder);
}
