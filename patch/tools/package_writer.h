#pragma once
// The package writer beside the reader (patch/package_file.h, patch/package_list.h): package
// files and the package list "Package.json". Tools, tests and fuzz seeds only; the runtime
// never writes packages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/json.h"
#include "patch/package_list.h"

namespace artifact::patch_tools {

class PackageWriter {
 public:
  PackageWriter() = default;

  // One entry: `name` is the bundle's FileName without ".vorta3d"; `bytes` as stored.
  void Add(std::string name, std::vector<uint8_t> bytes);
  // Bytes of zeros between the last header and the data (fixtures of the gap case).
  void SetGap(int64_t gap) { gap_ = gap; }
  // The text of the version block; the package version by default.
  void SetVersionText(std::string text) { version_ = std::move(text); }

  size_t Count() const { return entries_.size(); }
  // The bytes the header of an entry called `name` takes.
  static int64_t EntryHeaderSize(std::string_view name);
  // The stored size of the package with its entries so far.
  int64_t Size() const;
  // The package file's bytes.
  std::vector<uint8_t> Build() const;
  // Writes the package through a temporary name renamed over `path`; false, with `error`,
  // when it cannot.
  bool WriteFile(const std::string& path, std::string* error = nullptr) const;

 private:
  class Entry {
   public:
    Entry(std::string name, std::vector<uint8_t> bytes)
        : name(std::move(name)), bytes(std::move(bytes)) {}
    std::string name;
    std::vector<uint8_t> bytes;
  };
  int64_t HeaderEnd() const;

  std::vector<Entry> entries_;
  int64_t gap_ = 0;
  std::optional<std::string> version_;
};

// The JSON form of the list (patch/package_list.h); OldVersion is written only when present.
void to_json(vorta::io::OrderedJson& json, const AssetSystem::Package& package);
void to_json(vorta::io::OrderedJson& json, const AssetSystem::PackageList& list);
// The list as indented JSON through a temporary name renamed over `path`.
bool WritePackageList(const std::string& path, const AssetSystem::PackageList& list,
                      std::string* error = nullptr);

}  // namespace artifact::patch_tools
