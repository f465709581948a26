#pragma once
// Resource bookkeeping records beside the facade: a catalogue of asset records saved and read
// as a JSON text file, a bookkeeping object with lock, loaded-bundle and web-request tables,
// and a few plain records. Nothing in the client uses them. Main thread only.
//
// Catalogue file "{dir}/{name}.txt", UTF-8, indented JSON, members in this order:
//   { "Version": text,
//     "Infos": { key: { "Name": text, "Path": text, "AssetName": text, "CRC": i64,
//                       "Size": i64 }, ... } }      (keys in the order they were added)
// Save with isCrypt writes the whole text enciphered (RMSGlobal::DEScrypt, Base64); Load reads
// plain JSON only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/assets/scene_loading.h"
#include "engine/core/object.h"
#include "engine/net/web_request.h"

class AssetsInfo {
 public:
  AssetsInfo() = default;
  AssetsInfo(std::string name, std::string respath, std::string assetName, int64_t crc,
             int64_t size)
      : Name(std::move(name)),
        Path(std::move(respath)),
        AssetName(std::move(assetName)),
        CRC(crc),
        Size(size) {}

  std::string Name;
  std::string Path;
  std::string AssetName;
  int64_t CRC = 0;
  int64_t Size = 0;

  bool operator==(const AssetsInfo&) const = default;
};

class AssetInfoList {
 public:
  // Records by key, in the order they were added.
  class InfoMap {
   public:
    using Entry = std::pair<std::string, AssetsInfo>;
    // False (and nothing changed) when the key is present.
    bool TryAdd(std::string key, AssetsInfo info);
    AssetsInfo* Find(std::string_view key);
    const AssetsInfo* Find(std::string_view key) const;
    bool ContainsKey(std::string_view key) const { return Find(key) != nullptr; }
    size_t Count() const { return entries_.size(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

   private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> index_;
  };

  std::string Version;
  InfoMap Infos;

  // A present key logs the warning "Repeat to add : " + key and keeps the old record; a
  // missing key logs the error "Add Data Error : " and adds nothing.
  void AddAssetsInfo(const std::optional<std::string>& key, AssetsInfo data);
  // The catalogue in the file; none for an empty text. A file that cannot be read raises
  // vorta::IoError, one that is not a catalogue vorta::InvalidDataError.
  static std::shared_ptr<AssetInfoList> Load(const std::string& filePath);
  // Writes "{directoryPath}/{fileName}.txt" atomically (the folder made when missing), the
  // text enciphered with isCrypt, then logs "filePath = " + path. A failure raises
  // vorta::IoError and leaves the old file.
  void Save(const std::string& directoryPath, const std::string& fileName, bool isCrypt) const;
};

enum class ELoadState : int32_t { New = 0, Loading = 1, Ok = 2 };

class UsingAssetsInfo {
 public:
  UsingAssetsInfo() {}
  ELoadState State = ELoadState::New;
  vorta::Ref<vorta::Bundle> Asset;
};

class UsingWWWInfo {
 public:
  UsingWWWInfo() {}
  ELoadState State = ELoadState::New;
  std::shared_ptr<vorta::WebRequest> www;
};

class RMSData {
 public:
  std::shared_ptr<vorta::SceneLoadOperation> loadSceneAsyncOperation;
  bool mLoadStarted = false;
  bool mLoadFinished = false;
  float totalFile = -1;
  float downloadFile = 0;
  std::set<std::string> mLockAssetsList;
  std::unordered_map<std::string, UsingWWWInfo> mUsingWWWList;
  std::unordered_map<std::string, UsingAssetsInfo> mUsingAssetsList;
  std::unordered_map<std::string, int32_t> mWaitingAssetsList;
  std::shared_ptr<AssetInfoList> assetInfoList = std::make_shared<AssetInfoList>();
  std::shared_ptr<AssetInfoList> aLocalResourceList;

  bool loadStarted() const { return mLoadStarted; }
  bool loadFinished() const { return mLoadFinished; }
  // downloadFile / totalFile while totalFile is above 0, else 0.
  float totalProgress() const { return totalFile > 0 ? downloadFile / totalFile : 0.0f; }
  void ClearLoad() {
    mLoadStarted = false;
    mLoadFinished = false;
  }

  // i = the last position of chkstr in path (UTF-16 units); a position of 0 counts as none.
  // kind < 0: path before i, or "" when none. kind >= 0: path from i + kind, or the whole path
  // when none; a start past the end raises vorta::ArgumentError.
  static std::string GetSubString(std::string_view path, std::string_view chkstr, int32_t kind);

  void AddData(const std::optional<std::string>& key, AssetsInfo data);
  void SetDataCRC(std::string_view key, int64_t crc);
  void Lock(const std::string& assetsName);
  // Unlocks and unloads a locked name; nothing otherwise.
  void UnLock(const std::string& assetsName);
  // Closes the name's live bundle keeping its loaded objects (dropping the entry), then
  // disposes the name's web request (dropping the entry).
  void UnloadAssets(const std::string& assetsName);
};

class RMSBytes {
 public:
  std::optional<std::vector<uint8_t>> data;
  void Clear() { data.reset(); }
};

class GetData {
 public:
  GetData(int32_t num, std::string name) : UseCount(num), AssetName(std::move(name)) {}
  int32_t UseCount = 0;
  std::string AssetName;
};

using EndEvent = std::function<void(vorta::Ref<vorta::Object>)>;

class TempData {
 public:
  TempData(std::string mName, std::string aName, EndEvent eEvent)
      : MainName(std::move(mName)), AstName(std::move(aName)), TempEvent(std::move(eEvent)) {}
  std::string MainName;
  std::string AstName;
  EndEvent TempEvent;
};

class UriHelper {
 public:
  // 0 to 15 for 0-9, a-f, A-F; vorta::ArgumentError for any other character.
  static int32_t FromHex(char16_t digit);
};
