/*
 * Reads and writes the binary bundle format: a header, a table of fixed-size entries, the names
 * packed together, then the payloads, with integers stored low byte first. Parse checks the
 * header, each entry's ranges and then the table rules before it builds the lookup index, so a
 * parsed BundleFile has payloads and parents that are in range. Payload and PayloadText rely on
 * that and check no ranges themselves. BundleWriter collects entries in memory, and Build applies
 * the same table rules before laying them out.
 */
#include "engine/assets/bundle_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/io/files.h"

namespace vorta {

namespace bf = bundle_format;

const char* AssetTypeName(AssetType type) {
  switch (type) {
    case AssetType::Text: return "Text";
    case AssetType::Texture2D: return "Texture2D";
    case AssetType::Sprite: return "Sprite";
    case AssetType::Material: return "Material";
    case AssetType::Mesh: return "Mesh";
    case AssetType::AudioClip: return "AudioClip";
    case AssetType::Data: return "Data";
    case AssetType::Template: return "Template";
    case AssetType::Scene: return "Scene";
    case AssetType::Timeline: return "Timeline";
    case AssetType::AnimatorController: return "AnimatorController";
  }
  return "Unknown";
}

namespace {

// Tags run from 1 to the last one, AnimatorController.
bool KnownType(uint8_t tag) {
  // This range test holds only while the tags have no gaps and AnimatorController is the last; a
  // type added after it is refused until this line changes.
  return tag >= 1 && tag <= static_cast<uint8_t>(AssetType::AnimatorController);
}

// Assembled from single bytes, so neither the machine's byte order nor the alignment of p matters:
// bytes 34 12 (hex) give 0x1234.
uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LoadU32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t LoadU64(const uint8_t* p) {
  return uint64_t{LoadU32(p)} | (uint64_t{LoadU32(p + 4)} << 32);
}

void StoreU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void StoreU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void StoreU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool ValidName(std::string_view name) {
  return !name.empty() && name.size() <= bf::kMaxNameLength &&
         name.find('\0') == std::string_view::npos;
}

// The rules on the entry table that both the reader and the writer apply.
bool CheckEntryRules(bool sceneBundle, const std::vector<BundleEntry>& entries,
                     std::string* error) {
  std::unordered_set<std::string_view> paths;
  size_t assets = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const BundleEntry& e = entries[i];
    if (!ValidName(e.name)) {
      *error = fmt::format("entry {}: bad name", i);
      return false;
    }
    if (!KnownType(static_cast<uint8_t>(e.type))) {
      *error =
          fmt::format("entry {} '{}': unknown type tag {}", i, e.name, static_cast<int>(e.type));
      return false;
    }
    // Only asset paths must be unique; sub-object names may repeat. A parent must come before its
    // sub-object, which bounds the index before entries[e.parent] is read, and must itself be an
    // asset, which rules out nesting and cycles.
    if (e.IsAsset()) {
      ++assets;
      if (!paths.insert(e.name).second) {
        *error = fmt::format("duplicate asset path '{}'", e.name);
        return false;
      }
    } else if (e.parent >= i || !entries[e.parent].IsAsset()) {
      *error = fmt::format("entry {} '{}': parent {} is not an earlier asset", i, e.name, e.parent);
      return false;
    }
    const bool scene = e.type == AssetType::Scene;
    // Refuses mixing both ways: a scene bundle holds scenes and no sub-objects, an ordinary bundle
    // holds no scenes.
    if (scene != sceneBundle || (sceneBundle && !e.IsAsset())) {
      *error = sceneBundle
                   ? fmt::format("scene bundle holds '{}', which is not a scene", e.name)
                   : fmt::format("scene '{}' in a bundle that is not a scene bundle", e.name);
      return false;
    }
  }
  if (sceneBundle && assets == 0) {
    *error = "scene bundle without scenes";
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const BundleFile> BundleFile::Parse(std::vector<uint8_t> bytes,
                                                    std::string* error) {
  std::string scratch;
  // Lets the code below write through error without a null check at each place.
  if (error == nullptr) error = &scratch;
  auto fail = [&](std::string message) {
    *error = "bad bundle file: " + std::move(message);
    return nullptr;
  };
  const uint64_t size = bytes.size();
  // Must come before the header reads below, which index p without checks.
  if (size < bf::kHeaderSize) return fail(fmt::format("{} bytes, shorter than the header", size));
  const uint8_t* p = bytes.data();
  if (std::memcmp(p, bf::kMagic, 4) != 0) return fail("wrong magic");
  const uint16_t version = LoadU16(p + 4);
  if (version != bf::kVersion) return fail(fmt::format("unsupported version {}", version));
  const uint16_t flags = LoadU16(p + 6);
  if ((flags & ~bf::kSceneBundleFlag) != 0) return fail(fmt::format("unknown flags {:#x}", flags));
  const uint32_t count = LoadU32(p + 8);
  const uint32_t stringSize = LoadU32(p + 12);
  const uint64_t declared = LoadU64(p + 16);
  if (declared != size) {
    return fail(fmt::format("header says {} bytes, file has {} (cut or padded)", declared, size));
  }
  if (size > bf::kMaxFileSize) return fail("file too large");
  if (count > bf::kMaxEntries) return fail(fmt::format("{} entries, more than the limit", count));
  // All quantities are at most 2^32, so these sums cannot overflow 64 bits.
  const uint64_t stringStart = bf::kHeaderSize + uint64_t{count} * bf::kEntrySize;
  const uint64_t payloadStart = stringStart + stringSize;
  // Once this passes, the entry table and the string area lie inside the buffer, so the loop reads
  // entries without further bounds checks.
  if (payloadStart > size) return fail("entry table or string area beyond the end");

  std::shared_ptr<BundleFile> file(new BundleFile());
  file->sceneBundle_ = (flags & bf::kSceneBundleFlag) != 0;
  file->entries_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = p + bf::kHeaderSize + uint64_t{i} * bf::kEntrySize;
    const uint32_t nameOff = LoadU32(e);
    const uint32_t nameLen = LoadU32(e + 4);
    BundleEntry entry;
    // The raw tag is cast unchecked here; CheckEntryRules refuses unknown ones after the table is
    // read.
    entry.type = static_cast<AssetType>(e[8]);
    entry.flags = e[9];
    entry.parent = LoadU32(e + 12);
    entry.offset = LoadU64(e + 16);
    entry.size = LoadU64(e + 24);
    if (LoadU16(e + 10) != 0) return fail(fmt::format("entry {}: reserved bytes set", i));
    // Added in 64 bits, so a huge offset plus a length cannot wrap to a small sum and pass.
    if (uint64_t{nameOff} + nameLen > stringSize) {
      return fail(fmt::format("entry {}: name beyond the string area", i));
    }
    entry.name.assign(reinterpret_cast<const char*>(p + stringStart + nameOff), nameLen);
    // The entry's size is compared with what remains after its offset, because offset + size could
    // wrap; testing the offset first keeps that subtraction from wrapping too. In a 100-byte file
    // an entry at offset 90 may have 10 bytes but not 11, and an empty payload may sit at offset
    // 100.
    if (entry.offset < payloadStart || entry.offset > size || entry.size > size - entry.offset) {
      return fail(fmt::format("entry {} '{}': payload [{}, +{}) outside the payload area", i,
                              entry.name, entry.offset, entry.size));
    }
    if (entry.flags != 0 &&
        !(entry.type == AssetType::Texture2D && entry.flags == bf::kReadableFlag)) {
      return fail(fmt::format("entry {} '{}': unknown entry flags", i, entry.name));
    }
    file->entries_.push_back(std::move(entry));
  }
  if (!CheckEntryRules(file->sceneBundle_, file->entries_, error)) {
    *error = "bad bundle file: " + *error;
    return nullptr;
  }
  // The table rules have passed by now, so indexing by parent stays in range. Sub-objects are
  // listed under their asset in entry order.
  for (uint32_t i = 0; i < count; ++i) {
    BundleEntry& e = file->entries_[i];
    if (e.IsAsset()) {
      file->sorted_.emplace_back(e.name, i);
    } else {
      file->entries_[e.parent].subObjects.push_back(i);
    }
  }
  std::sort(file->sorted_.begin(), file->sorted_.end());
  // The whole buffer is kept, header included, because entry offsets count from the start of the
  // file.
  file->bytes_ = std::move(bytes);
  return file;
}

std::shared_ptr<const BundleFile> BundleFile::ReadFile(const std::filesystem::path& path,
                                                       std::string* error) {
  std::string scratch;
  if (error == nullptr) error = &scratch;
  const std::string name = path.generic_string();
  const auto length = io::FileLength(name);
  if (!length) {
    *error = "cannot open bundle file " + name;
    return nullptr;
  }
  // Tested before reading, so an oversized file is not pulled into memory just to be refused.
  if (static_cast<uint64_t>(*length) > bf::kMaxFileSize) {
    *error = "bundle file " + name + " is larger than the format allows";
    return nullptr;
  }
  auto bytes = io::ReadAllBytes(name);
  if (!bytes) {
    *error = "cannot read bundle file " + name;
    return nullptr;
  }
  auto file = Parse(std::move(*bytes), error);
  if (!file) *error = name + ": " + *error;
  return file;
}

int BundleFile::Find(std::string_view path) const {
  // Finds the first path not less than the one sought. A miss lands on a neighbour or the end,
  // which the test below tells from a hit. Sub-objects are not in sorted_, so their names are not
  // found.
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), path,
                             [](const auto& a, std::string_view b) { return a.first < b; });
  if (it == sorted_.end() || it->first != path) return -1;
  return static_cast<int>(it->second);
}

std::vector<std::string> BundleFile::AssetPaths() const {
  std::vector<std::string> out;
  for (const BundleEntry& e : entries_) {
    if (e.IsAsset()) out.push_back(e.name);
  }
  return out;
}

// The view points into bytes_, so it is valid only while this BundleFile lives, and the entry must
// come from this same file for its range to hold.
std::span<const uint8_t> BundleFile::Payload(const BundleEntry& entry) const {
  return std::span<const uint8_t>(bytes_.data() + entry.offset, static_cast<size_t>(entry.size));
}

std::string_view BundleFile::PayloadText(const BundleEntry& entry) const {
  return std::string_view(reinterpret_cast<const char*>(bytes_.data() + entry.offset),
                          static_cast<size_t>(entry.size));
}

// Copies the payload, so the caller's buffer may go right away. The returned index is what
// AddSubObject takes as its asset; neither call checks anything, so a bad name, type or parent
// surfaces in Build.
uint32_t BundleWriter::Add(std::string path, AssetType type, std::span<const uint8_t> payload,
                           uint8_t flags) {
  entries_.push_back(Pending{std::move(path), type, flags, bf::kNoParent,
                             std::vector<uint8_t>(payload.begin(), payload.end())});
  return static_cast<uint32_t>(entries_.size() - 1);
}

uint32_t BundleWriter::Add(std::string path, AssetType type, std::string_view payload,
                           uint8_t flags) {
  return Add(
      std::move(path), type,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()),
      flags);
}

uint32_t BundleWriter::AddSubObject(uint32_t asset, std::string name, AssetType type,
                                    std::span<const uint8_t> payload, uint8_t flags) {
  entries_.push_back(Pending{std::move(name), type, flags, asset,
                             std::vector<uint8_t>(payload.begin(), payload.end())});
  return static_cast<uint32_t>(entries_.size() - 1);
}

uint32_t BundleWriter::AddSubObject(uint32_t asset, std::string name, AssetType type,
                                    std::string_view payload, uint8_t flags) {
  return AddSubObject(
      asset, std::move(name), type,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()),
      flags);
}

std::vector<uint8_t> BundleWriter::Build(std::string* error) const {
  std::string scratch;
  if (error == nullptr) error = &scratch;
  std::vector<BundleEntry> check;
  check.reserve(entries_.size());
  for (const Pending& p : entries_) {
    BundleEntry e;
    e.name = p.name;
    e.type = p.type;
    e.flags = p.flags;
    e.parent = p.parent;
    check.push_back(std::move(e));
  }
  if (entries_.size() > bf::kMaxEntries) {
    *error = "too many entries";
    return {};
  }
  if (!CheckEntryRules(sceneBundle_, check, error)) return {};
  for (const Pending& p : entries_) {
    if (p.flags != 0 && !(p.type == AssetType::Texture2D && p.flags == bf::kReadableFlag)) {
      *error = fmt::format("'{}': unknown entry flags", p.name);
      return {};
    }
  }

  uint64_t stringSize = 0;
  for (const Pending& p : entries_) stringSize += p.name.size();
  const uint64_t stringStart = bf::kHeaderSize + entries_.size() * bf::kEntrySize;
  uint64_t total = stringStart + stringSize;
  for (const Pending& p : entries_) total += p.payload.size();
  // Bounding the total here also keeps the string area and the name offsets within the 32-bit
  // fields they are cast to below.
  if (total > bf::kMaxFileSize) {
    *error = "bundle larger than the format allows";
    return {};
  }

  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(total));
  // The header follows the positions Parse reads: version at byte 4, flags at 6, entry count at 8,
  // string size at 12, total size at 16.
  out.insert(out.end(), bf::kMagic, bf::kMagic + 4);
  StoreU16(out, bf::kVersion);
  StoreU16(out, sceneBundle_ ? bf::kSceneBundleFlag : 0);
  StoreU32(out, static_cast<uint32_t>(entries_.size()));
  StoreU32(out, static_cast<uint32_t>(stringSize));
  StoreU64(out, total);
  // Both offsets advance in step with the two copying loops at the end, so all three must walk the
  // entries in the same order. Name offsets count from the start of the string area, payload
  // offsets from the start of the file: names of 3 and 5 bytes get offsets 0 and 3.
  uint32_t nameOff = 0;
  uint64_t payloadOff = stringStart + stringSize;
  for (const Pending& p : entries_) {
    StoreU32(out, nameOff);
    StoreU32(out, static_cast<uint32_t>(p.name.size()));
    out.push_back(static_cast<uint8_t>(p.type));
    out.push_back(p.flags);
    StoreU16(out, 0);
    StoreU32(out, p.parent);
    StoreU64(out, payloadOff);
    StoreU64(out, p.payload.size());
    nameOff += static_cast<uint32_t>(p.name.size());
    payloadOff += p.payload.size();
  }
  for (const Pending& p : entries_) out.insert(out.end(), p.name.begin(), p.name.end());
  for (const Pending& p : entries_) out.insert(out.end(), p.payload.begin(), p.payload.end());
  return out;
}

bool BundleWriter::WriteFile(const std::filesystem::path& path, std::string* error) const {
  std::string scratch;
  if (error == nullptr) error = &scratch;
  std::vector<uint8_t> bytes = Build(error);
  // An empty result means that Build failed, since a built bundle has at least its header. Nothing
  // is written then, and a file already at the path is left as it was.
  return !bytes.empty() && io::WriteAllBytes(path.generic_string(), bytes, error);
}

}  // namespace vorta
