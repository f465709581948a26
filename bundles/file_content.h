#pragma once
// The views of a list entry and of a whole list that the patch updater works with. The bundle
// list (bundles/asset_bundle_list.h) implements both. Operations are declared in slot order.
//
// Texts that a list may hold as null are std::optional; entries are shared, so every map and
// list holds them by std::shared_ptr. The maps are ordered by name (ordinal), so walking one
// is deterministic.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/text/date_time.h"

namespace AssetSystem {

class IFileContent {
 public:
  virtual ~IFileContent() = default;

  virtual const std::string& Name() const = 0;                     // 0
  virtual const std::optional<std::string>& FileName() const = 0;  // 1
  virtual int64_t FileLength() const = 0;                          // 2
  virtual int64_t CRCLite() const = 0;                             // 3
  virtual int64_t CompressedFileLength() const = 0;                // 4
  virtual const std::optional<std::string>& MD5() const = 0;       // 5
  virtual vorta::DateTime FileTime() const = 0;                    // 6
  virtual void SetFileTime(vorta::DateTime value) = 0;             // 7
  virtual bool IncludeInCatalogs(uint16_t catalogs) const = 0;     // 8
  virtual bool OverlapCatalogs(uint16_t catalogs) const = 0;       // 9
  virtual bool DeferredDownload() const = 0;                       // 10
  virtual bool NeedDownload() const = 0;                           // 11
  virtual bool LoadFromStreamingAssets() const = 0;                // 12
  // The entry itself, updated for its new copy; null for an entry no shared_ptr holds.
  virtual std::shared_ptr<IFileContent> OnUpdate() = 0;      // 13
  virtual void OnUseCurrent(const IFileContent& other) = 0;  // 14
  virtual std::string GetGroupTag() const = 0;               // 15
  virtual std::string DumpInfo() const = 0;                  // 16
};

// Entries by name or by file name.
using FileContentMap = std::map<std::string, std::shared_ptr<IFileContent>, std::less<>>;

class IFileContentList {
 public:
  virtual ~IFileContentList() = default;

  // The entries in list order, as the list holds them at the call.
  virtual std::vector<std::shared_ptr<IFileContent>> ContentList() const = 0;  // 0
  virtual const std::optional<std::string>& Version() const = 0;               // 1
  virtual vorta::DateTime BuildTime() const = 0;                               // 2
  virtual void SetBuildTime(vorta::DateTime value) = 0;                        // 3
  virtual FileContentMap& Dictionary() = 0;                                    // 4
  virtual FileContentMap BuildTempDictionary() const = 0;                      // 5
  virtual bool IsPathDictionaryBuild() const = 0;                              // 6
  virtual FileContentMap& PathDictionary() = 0;                                // 7
};

}  // namespace AssetSystem
