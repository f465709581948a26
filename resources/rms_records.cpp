// The resource bookkeeping records: the catalogue file, RMSData's tables and UriHelper.
#include "resources/rms_records.h"

#include <optional>
#include <string>
#include <utility>

#include "app/debug_log/d.h"
#include "engine/io/files.h"
#include "engine/io/json.h"
#include "engine/text/utf.h"
#include "engine/types/errors.h"
#include "resources/rms_global.h"

namespace {

using vorta::io::OrderedJson;

// Keeps a catalogue of asset records in memory and converts it to and from a JSON text file.
// Saving builds the JSON tree in insertion order, and loading checks each level's type before it
// fills a list. RMSData adds to and updates such a list, and keeps separate tables of locks,
// bundles and web requests that unlocking a name clears. Parse and file errors are raised as
// exceptions, while repeated or missing keys are only logged.
OrderedJson ToJson(const AssetInfoList& list) {
  OrderedJson infos = OrderedJson::object();
  for (const auto& [key, info] : list.Infos) {
    OrderedJson record = OrderedJson::object();
    record["Name"] = info.Name;
    record["Path"] = info.Path;
    record["AssetName"] = info.AssetName;
    record["CRC"] = info.CRC;
    record["Size"] = info.Size;
    infos[key] = std::move(record);
  }
  OrderedJson root = OrderedJson::object();
  root["Version"] = list.Version;
  root["Infos"] = std::move(infos);
  return root;
}

// Only a wrong type raises; any other outcome of ReadMember passes without an error. The where
// text puts the file, and for a record its key, into the message.
template <class T>
void Read(const OrderedJson& object, const char* name, T& out, const std::string& where) {
  if (vorta::io::ReadMember(object, name, out) == vorta::io::JsonRead::WrongType) {
    throw vorta::InvalidDataError(where + ": \"" + name + "\" has the wrong type");
  }
}

}  // namespace

bool AssetInfoList::InfoMap::TryAdd(std::string key, AssetsInfo info) {
  if (index_.contains(key)) return false;
  // The index holds positions, not pointers, because growth of the vector moves its entries. The
  // size is read before the append, so the first key gets 0 and the second 1. Entries are not
  // removed, which keeps the positions right.
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(info));
  return true;
}

// The pointer leads into the vector, so a later successful TryAdd may invalidate it; don't keep it
// across additions.
AssetsInfo* AssetInfoList::InfoMap::Find(std::string_view key) {
  const auto at = index_.find(std::string(key));
  return at == index_.end() ? nullptr : &entries_[at->second].second;
}

const AssetsInfo* AssetInfoList::InfoMap::Find(std::string_view key) const {
  const auto at = index_.find(std::string(key));
  return at == index_.end() ? nullptr : &entries_[at->second].second;
}

void AssetInfoList::AddAssetsInfo(const std::optional<std::string>& key, AssetsInfo data) {
  if (!key) {
    D::LogError("Add Data Error : ");
    return;
  }
  // TryAdd takes a copy of the key, which leaves the original usable in the warning.
  if (!Infos.TryAdd(*key, std::move(data))) D::LogWarning("Repeat to add : {0}", *key);
}

std::shared_ptr<AssetInfoList> AssetInfoList::Load(const std::string& filePath) {
  std::string error;
  const std::optional<std::string> text = vorta::io::ReadAllText(filePath, &error);
  if (!text) throw vorta::IoError("AssetInfoList.Load " + filePath + ": " + error);
  // An empty file gives a null pointer, unlike a catalogue without records, which gives an empty
  // list. Callers have to test for null.
  if (text->empty()) return nullptr;
  std::optional<OrderedJson> root = vorta::io::ParseJson<OrderedJson>(*text, &error);
  if (!root) throw vorta::InvalidDataError(filePath + " is not JSON: " + error);
  if (!root->is_object()) throw vorta::InvalidDataError(filePath + " is not a catalogue");
  auto list = std::make_shared<AssetInfoList>();
  Read(*root, "Version", list->Version, filePath);
  const OrderedJson* infos = vorta::io::FindMember(*root, "Infos");
  // A missing or null "Infos" is accepted and leaves a list that has only its version.
  if (infos == nullptr || infos->is_null()) return list;
  if (!infos->is_object()) throw vorta::InvalidDataError(filePath + ": \"Infos\" is not an object");
  for (const auto& [key, record] : infos->items()) {
    const std::string where = filePath + " record \"" + key + "\"";
    if (!record.is_object()) throw vorta::InvalidDataError(where + " is not an object");
    AssetsInfo info;
    Read(record, "Name", info.Name, where);
    Read(record, "Path", info.Path, where);
    Read(record, "AssetName", info.AssetName, where);
    Read(record, "CRC", info.CRC, where);
    Read(record, "Size", info.Size, where);
    list->Infos.TryAdd(key, std::move(info));
  }
  return list;
}

void AssetInfoList::Save(const std::string& directoryPath, const std::string& fileName,
                         bool isCrypt) const {
  std::string error;
  if (!vorta::io::DirectoryExists(directoryPath) &&
      !vorta::io::CreateDirectories(directoryPath, &error)) {
    throw vorta::IoError("AssetInfoList.Save: cannot create " + directoryPath + ": " + error);
  }
  const std::string path = directoryPath + "/" + fileName + ".txt";
  std::string text = vorta::io::DumpJson(ToJson(*this), true);
  if (isCrypt) text = RMSGlobal::DEScrypt(text);
  if (!vorta::io::WriteAllText(path, text, &error)) {
    throw vorta::IoError("AssetInfoList.Save " + path + ": " + error);
  }
  D::Log("filePath = {0}", path);
}

// For "a/b/c.txt" and "/", the last match is at 3: kind -1 gives "a/b", 0 gives "/c.txt" and 1
// gives "c.txt". For "/a" the match at 0 counts as none, so kind -1 gives "" and 1 gives "/a".
std::string RMSData::GetSubString(std::string_view path, std::string_view chkstr, int32_t kind) {
  const std::u16string whole = vorta::text::Utf8ToUtf16(path);
  const size_t found = whole.rfind(vorta::text::Utf8ToUtf16(chkstr));
  const bool some = found != std::u16string::npos && found > 0;
  if (kind < 0) return some ? vorta::text::Utf16ToUtf8(whole.substr(0, found)) : std::string();
  if (!some) return std::string(path);
  const size_t start = found + static_cast<size_t>(kind);
  // A start equal to the size is allowed: "a/" with kind 1 gives an empty string, while kind 2
  // raises.
  if (start > whole.size()) {
    throw vorta::ArgumentError("GetSubString: start " + std::to_string(start) +
                               " is past the end of the path");
  }
  return vorta::text::Utf16ToUtf8(whole.substr(start));
}

void RMSData::AddData(const std::optional<std::string>& key, AssetsInfo data) {
  assetInfoList->AddAssetsInfo(key, std::move(data));
}

// An unknown key is ignored without a log entry.
void RMSData::SetDataCRC(std::string_view key, int64_t crc) {
  if (AssetsInfo* info = assetInfoList->Infos.Find(key)) info->CRC = crc;
}

// Locks are not counted: locking a name twice still takes one UnLock to release and unload it.
void RMSData::Lock(const std::string& assetsName) { mLockAssetsList.insert(assetsName); }

void RMSData::UnLock(const std::string& assetsName) {
  if (mLockAssetsList.erase(assetsName) == 0) return;
  UnloadAssets(assetsName);
}

// The lock set is not consulted here, so a direct call unloads a locked name as well and leaves
// its lock in place.
void RMSData::UnloadAssets(const std::string& assetsName) {
  if (auto at = mUsingAssetsList.find(assetsName); at != mUsingAssetsList.end()) {
    if (vorta::Bundle* bundle = at->second.Asset.GetOrNull()) {
      bundle->Close(false);
      mUsingAssetsList.erase(at);
    }
  }
  if (auto at = mUsingWWWList.find(assetsName); at != mUsingWWWList.end() && at->second.www) {
    at->second.www->Dispose();
    mUsingWWWList.erase(at);
  }
}

// The letters continue from 10, so 'c' gives 2 + 10 = 12 and 'F' gives 5 + 10 = 15.
int32_t UriHelper::FromHex(char16_t digit) {
  if (digit >= u'0' && digit <= u'9') return digit - u'0';
  if (digit >= u'a' && digit <= u'f') return digit - u'a' + 10;
  if (digit >= u'A' && digit <= u'F') return digit - u'A' + 10;
  throw vorta::ArgumentError("digit: not a hexadecimal digit");
}
