/*
 * Serialises entries into the package format and package descriptions into JSON. Add collects
 * names and bytes in memory; Build lays out the version, the data offset, the entry count, the
 * entry headers, an optional gap and then the data. The size methods predict that layout, and
 * Build relies on them for the offset it writes before the data exists, so a change to the format
 * has to be made in both.
 */
#include "patch/tools/package_writer.h"

#include "bundles/json_fields.h"
#include "bundles/settings.h"
#include "engine/io/binary_writer.h"
#include "engine/io/files.h"
#include "engine/io/stream.h"
#include "engine/text/utf.h"
#include "patch/package_file.h"

namespace artifact::patch_tools {
namespace {

using AssetSystem::Settings;

// Counts seven bits per byte, with one byte as the minimum: 127 takes 1, 128 takes 2 and 16384
// takes 3.
int64_t VarintLength(uint64_t value) {
  int64_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

}  // namespace

void PackageWriter::Add(std::string name, std::vector<uint8_t> bytes) {
  entries_.emplace_back(std::move(name), std::move(bytes));
}

// The length prefix, the name's bytes and the 8-byte data length written by Build. For "u1" that
// is 1 + 2 + 8 = 11.
int64_t PackageWriter::EntryHeaderSize(std::string_view name) {
  return VarintLength(name.size()) + static_cast<int64_t>(name.size()) + 8;
}

// Leaves the gap out; the data begins at HeaderEnd() + gap_.
int64_t PackageWriter::HeaderEnd() const {
  int64_t end = artifact::patch::kPackageHeaderStart;
  for (const Entry& entry : entries_) end += EntryHeaderSize(entry.name);
  return end;
}

// Entries "u1" of 3000 bytes and "f" of 100 add 11 + 10 header bytes and 3100 data bytes to the
// header start and the gap.
int64_t PackageWriter::Size() const {
  int64_t size = HeaderEnd() + gap_;
  for (const Entry& entry : entries_) size += static_cast<int64_t>(entry.bytes.size());
  return size;
}

std::vector<uint8_t> PackageWriter::Build() const {
  vorta::MemoryStream stream(static_cast<size_t>(Size()));
  if (version_) {
    Settings::WriteVersion(stream, *version_);
  } else {
    Settings::WriteVersion(stream, Settings::PACKAGE_VERSION);
  }
  // Moves to the end of the fixed version field however long the version text is, so the following
  // fields keep their place.
  stream.SetPosition(Settings::PACKAGE_VERSION_BUFFER_SIZE);
  vorta::BinaryWriter writer(stream);
  // kPackageHeaderStart has to cover the version field and the 12 bytes of this offset and the
  // count, or the offset would miss the data.
  writer.WriteInt64(HeaderEnd() + gap_);
  writer.WriteInt32(static_cast<int32_t>(entries_.size()));
  for (const Entry& entry : entries_) {
    writer.WriteString(entry.name);
    writer.WriteInt64(static_cast<int64_t>(entry.bytes.size()));
  }
  const std::vector<uint8_t> zeros(static_cast<size_t>(gap_), 0);
  stream.Write(zeros);
  // The headers hold lengths but no offsets, so an entry's place follows from the lengths before
  // it. The data must keep the header order.
  for (const Entry& entry : entries_) stream.Write(entry.bytes);
  return stream.TakeBytes();
}

bool PackageWriter::WriteFile(const std::string& path, std::string* error) const {
  return vorta::io::WriteAllBytes(path, Build(), error);
}

void to_json(vorta::io::OrderedJson& json, const AssetSystem::Package& package) {
  using artifact::bundles::ToJsonValue;
  json = vorta::io::OrderedJson::object();
  json["Catalog"] = package.Catalog;
  json["FileName"] = package.FileName;
  json["CRC"] = package.CRC;
  json["FileLength"] = package.FileLength;
  json["Bundles"] = package.Bundles;
  // An absent MD5 list leaves the key out instead of writing null.
  if (package.MD5) json["MD5"] = *package.MD5;
  json["Flag"] = static_cast<int32_t>(package.Flag);
}

void to_json(vorta::io::OrderedJson& json, const AssetSystem::PackageList& list) {
  using artifact::bundles::ToJsonValue;
  json = vorta::io::OrderedJson::object();
  // Made an array explicitly, so a list without packages is written as [] and not as null.
  vorta::io::OrderedJson packages = vorta::io::OrderedJson::array();
  for (const auto& package : list.Packages) {
    vorta::io::OrderedJson one;
    to_json(one, *package);
    packages.push_back(std::move(one));
  }
  json["Packages"] = std::move(packages);
  // The key is present only for a list built against an old one; the three keys after it are
  // written in every case.
  if (list.OldVersion) json["OldVersion"] = *list.OldVersion;
  json["Version"] = ToJsonValue(list.Version);
  json["BuildTime"] = ToJsonValue(list.BuildTime);
  json["MD5"] = ToJsonValue(list.MD5);
}

bool WritePackageList(const std::string& path, const AssetSystem::PackageList& list,
                      std::string* error) {
  vorta::io::OrderedJson json;
  to_json(json, list);
  return vorta::io::WriteJsonFile(path, json, true, error);
}

}  // namespace artifact::patch_tools
