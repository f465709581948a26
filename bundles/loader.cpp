/*
 * Keeps the run-time registry that ties bundle names and asset paths to records, and decides when
 * an open bundle is closed. Initialize gets a list and hands it to LoadInfo, which carries old
 * records over by name, indexes the paths, resolves dependencies and sets mListLoaded last. Path
 * and id lookups then lead to a PathToBundleData, from there to its entry and record, where the
 * counts and locks live. Counting and locking go through ForEachRecord, so a bundle and its
 * dependencies change together. Registration runs over several frames, so lookups made between its
 * pauses see a partly filled registry.
 */
#include "bundles/loader.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "bundles/gimpl.h"
#include "bundles/settings.h"

namespace AssetBundleSystem {

using AssetSystem::Settings;

namespace {

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// An entry without a file list counts as 0 files, which gives it no asset slots and makes LoadInfo
// register a bundle-only key for it.
size_t FileCount(const AssetBundleInfo& entry) { return entry.Files() ? entry.Files()->size() : 0; }

// Data and DataRefCount get the same length, one slot per file, so a path's Index addresses both.
std::shared_ptr<AssetBundleRecord> NewRecord(const AssetBundleInfo& entry) {
  auto record = std::make_shared<AssetBundleRecord>();
  record->Name = entry.Name();
  record->Data.resize(FileCount(entry));
  record->DataRefCount.assign(FileCount(entry), 0);
  return record;
}

// The record of the bundle, then those of its live resolved dependencies, in order.
template <class F>
void ForEachRecord(AssetBundleInfo& info, F&& action) {
  // The bundle comes before its dependencies, so a decrease that closes several of them closes the
  // dependent bundle first. Just the entry's own DependenciesRef is walked, not the dependencies
  // of dependencies.
  if (info.Record) action(*info.Record);
  for (const std::weak_ptr<AssetBundleInfo>& dependency : info.DependenciesRef) {
    // The locked pointer keeps the dependency alive while the action runs; one whose entry is
    // gone, or that has no record, is skipped.
    std::shared_ptr<AssetBundleInfo> live = dependency.lock();
    if (live && live->Record) action(*live->Record);
  }
}

}  // namespace

Loader::Loader()
    : mRecordListPool(std::make_unique<RecordPool>(LOAD_RECORD_LIST_POOL_ENTRY_COUNT,
                                                   LOAD_RECORD_LIST_POOL_LIST_COUNT)) {
  mAssetBundles.reserve(2048);
  // PathPosition derives its mask from the index size and reads a slot at once, so the index must
  // exist before the first lookup. 16384 paths need 24576 slots, which rounds up to 32768.
  ReservePaths(16384);
}

// ---- Registration ----

vorta::Enumerator Loader::Initialize(std::shared_ptr<AssetBundleList> assetsList,
                                     bool ignoreNewItem) {
  // Stays false through all the pauses until LoadInfo has built the id map, so ListLoaded() tells
  // when registration is complete.
  mListLoaded = false;
  mNamePool.clear();
  mLockList.clear();
  if (assetsList) {
    mAssetList = std::move(assetsList);
  } else {
    mAssetList.reset();
    try {
      const std::string path =
          Settings::Combine(Settings::Get(eVarFlag::AssetBundleFilesPath), Settings::MANIFEST_JSON);
      if (auto read = AssetSystem::GImpl::FromJsonFile<AssetBundleList>(path)) {
        mAssetList = std::make_shared<AssetBundleList>(std::move(*read));
      }
    } catch (const std::exception& e) {
      Settings::LogError(std::string(e.what()) + "\n");
      mAssetList.reset();
    }
  }
  // When no list could be read the task ends before LoadInfo, so the entries registered earlier
  // stay in the maps although mAssetList is empty.
  if (!mAssetList) co_return;
  LocalDataVersion = mAssetList->Version();
  // LoadInfo dereferences Bundles() without a test, so a list without entries gets an empty
  // container here.
  if (!mAssetList->Bundles()) mAssetList->SetBundles(AssetBundleList::Entries());
  // The entries registered now are the previous ones, whichever list they came from: their
  // records (open bundles, loaded objects, counts) carry over by name.
  const bool hasPrevious = !mAssetBundles.empty();
  vorta::Enumerator registration = LoadInfo(mAssetList, hasPrevious, ignoreNewItem);
  co_yield std::move(registration);
}

// Chooses the record for a new list entry: the old one when the content is unchanged or in use,
// otherwise a fresh one. Null tells LoadInfo to drop the entry.
std::shared_ptr<AssetBundleRecord> Loader::RecordFor(
    const std::shared_ptr<AssetBundleInfo>& entry,
    const NameMap<std::shared_ptr<AssetBundleInfo>>& oldMap, bool ignoreNewItem) {
  auto found = oldMap.find(entry->Name());
  if (found == oldMap.end() || !found->second->Record) {
    // An entry that was registered but had no record is not new, so it gets a fresh record even
    // with ignoreNewItem.
    if (found == oldMap.end() && ignoreNewItem) return nullptr;
    return NewRecord(*entry);
  }
  const std::shared_ptr<AssetBundleRecord>& old = found->second->Record;
  // The hashes are optional values: two missing ones compare equal and count as unchanged content,
  // while a missing one against a present one counts as changed.
  if (found->second->MD5() == entry->MD5()) return old;
  Settings::Log("<color=red>Update First Bundle: {0} OldState:{1}</color>", entry->Name(),
                artifact::bundles::StateName(old->State));
  if (old->State != eAssetBundleState::Unloaded || old->SerializationUnloaded) {
    // In use: the old record and its objects stay until the client restarts.
    mNeedToRestartGame = true;
    return old;
  }
  // The content changed while unloaded: a fresh record, so neither a stale file state nor
  // objects of the old content survive. The callers' references and locks carry over.
  auto fresh = NewRecord(*entry);
  // DataRefCount is not copied: its slots follow the file order of the old content, which the new
  // list need not share.
  fresh->RefCount = old->RefCount;
  fresh->LockCount = old->LockCount;
  fresh->Blocked = old->Blocked;
  return fresh;
}

// The list is taken by value so that the coroutine frame owns a reference to it through every
// pause, even if mAssetList is replaced meanwhile.
vorta::Enumerator Loader::LoadInfo(std::shared_ptr<AssetBundleList> list, bool hasPrevious,
                                   bool ignoreNewItem) {
  NameMap<std::shared_ptr<AssetBundleInfo>> oldMap;
  if (hasPrevious) {
    // The old entries must live until pass 1 has asked RecordFor about each new one. mLoadBundles
    // is kept in this case, because the carried-over records may still be open under those names.
    oldMap = std::move(mAssetBundles);
  } else {
    mLoadBundles.clear();
  }
  // Every path is unregistered first and gets its Info back in pass 1. The entries themselves
  // stay, since their position determines the id.
  for (PathToBundleData& data : mPathToBundle) data.Info.reset();
  mRegisteredPaths = 0;
  // A moved-from map has unspecified content, so it is replaced rather than assumed to be empty.
  mAssetBundles = NameMap<std::shared_ptr<AssetBundleInfo>>();
  const size_t entryCount = list->Bundles()->size();
  mAssetBundles.reserve(std::max<size_t>(2048, entryCount));
  mRecords.clear();
  mRecords.reserve(entryCount);

  const std::string bundleFolder = Settings::Get(eVarFlag::AssetBundleFilesPath);
  const std::string shippedFolder = Settings::Get(eVarFlag::StreamingAssetsPath);
  int64_t handled = 0;

  // Pass 1: records and paths.
  const std::vector<std::shared_ptr<AssetBundleInfo>> entries(list->Bundles()->begin(),
                                                              list->Bundles()->end());
  size_t pathCount = 0;
  // A bundle without files still takes one path, its bundle-only key: bundles with 3, 0 and 2
  // files need 3 + 1 + 2 = 6.
  for (const auto& entry : entries) pathCount += std::max<size_t>(1, FileCount(*entry));
  // Sizes the index once up front, so that pass 1 need not rebuild it repeatedly. Paths of former
  // lists still occupy slots, hence the larger of the two numbers.
  ReservePaths(std::max(pathCount, mPathToBundle.size()));
  for (const auto& entry : entries) {
    // Without a previous registration no entry is new, so nothing is dropped.
    std::shared_ptr<AssetBundleRecord> record =
        RecordFor(entry, oldMap, ignoreNewItem && hasPrevious);
    if (!record) continue;
    // A reused record still refers to the entry of the previous list, so it is pointed at the new
    // one; its path is also worked out again, as the file name or folder may differ.
    record->Info = entry;
    const std::optional<std::string>& fileName = entry->FileName();
    record->Path =
        Settings::CombineHash(entry->LoadFromStreamingAssets() ? shippedFolder : bundleFolder,
                              fileName ? std::string_view(*fileName) : std::string_view());
    entry->Record = record;
    mRecords.push_back(std::move(record));
    // With a repeated name the later entry replaces the earlier one here, and pass 3 rebuilds the
    // list from this map.
    mAssetBundles[entry->Name()] = entry;
    if (FileCount(*entry) == 0) {
      // Index -1 marks a key that stands for the bundle itself and has no asset slot. A bundle
      // "ui" without files is reachable as "ui.spbundle".
      SetPathToBundle(entry->Name() + std::string(NO_FILE_BUNDLE_NAME_EXTENSION), entry, -1);
      continue;
    }
    const vorta::List<std::string>& files = *entry->Files();
    for (size_t i = 0; i < files.size(); ++i) {
      SetPathToBundle(files[i], entry, static_cast<int32_t>(i));
      if (++handled % INIT_WAIT_FRAME_COUNT_STEP1 == 0) co_yield nullptr;
    }
  }
  co_yield nullptr;

  // Pass 2: paths the list no longer has are left without an Info, which unregisters them and
  // keeps their ids for when they return.
  co_yield nullptr;

  // Pass 3: the list becomes the registered entries, each with its resolved dependencies.
  std::vector<std::shared_ptr<AssetBundleInfo>> registered;
  // The entries come out in the map's iteration order, so the rebuilt list does not keep the order
  // in which it was supplied.
  registered.reserve(mAssetBundles.size());
  for (const auto& [name, entry] : mAssetBundles) registered.push_back(entry);
  list->Bundles()->clear();
  list->Bundles()->reserve(registered.size());
  for (const auto& entry : registered) {
    // The same entry objects can be registered again, so the links of the earlier run are cleared
    // to avoid counting a dependency twice.
    entry->DependenciesRef.clear();
    if (entry->Dependencies()) {
      for (const std::string& name : *entry->Dependencies()) {
        auto dependency = mAssetBundles.find(name);
        if (dependency != mAssetBundles.end()) {
          // DependenciesRef holds weak pointers, so bundles that depend on each other do not keep
          // each other alive through it.
          entry->DependenciesRef.push_back(dependency->second);
        } else {
          Settings::LogError("Asset bundle dependency not found: " + name +
                             "  BundleName:" + entry->BundleName().value_or(""));
        }
        if (++handled % INIT_WAIT_FRAME_COUNT_STEP3 == 0) co_yield nullptr;
      }
    }
    list->Bundles()->push_back(entry);
  }
  co_yield nullptr;

  // Pass 4: the id map.
  list->SetDictionaryDirty();
  // Ids start at 1, so three known paths need four places, 0 to 3. Unregistered ids stay null.
  // Until this point FindID works with the former map, whose pointers remain valid.
  mIDToPBD.assign(mPathToBundle.size() + 1, nullptr);
  for (PathToBundleData& data : mPathToBundle) {
    if (data.Info) mIDToPBD[data.ID] = &data;
  }
  mListLoaded = true;
}

void Loader::ReservePaths(size_t count) {
  // Half as many slots again as paths, rounded up to a power of two of at least 16: 100 paths need
  // 150 slots and get 256. The index does not shrink.
  const size_t needed = count + count / 2;
  if (needed <= mPathSlots.size()) return;
  size_t size = 16;
  while (size < needed) size *= 2;
  std::vector<PathSlot> slots(size);
  const size_t mask = size - 1;
  for (const PathSlot& slot : mPathSlots) {
    if (slot.Position < 0) continue;
    // The start slot comes from the stored hash, without reading the key. It matches the full-hash
    // start in PathPosition as long as the mask fits in 32 bits.
    size_t i = slot.Hash & mask;
    while (slots[i].Position >= 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
  mPathSlots = std::move(slots);
}

// A key ends where the next one starts, and the last ends with the buffer: for "a.png" and "b" the
// starts are 0 and 5, giving 0 to 5 and 5 to 6. The view is void once mPathKeys grows.
std::string_view Loader::PathKey(int32_t position) const {
  const size_t start = mPathKeyStarts[position];
  const size_t end = static_cast<size_t>(position) + 1 < mPathKeyStarts.size()
                         ? mPathKeyStarts[position + 1]
                         : mPathKeys.size();
  return std::string_view(mPathKeys).substr(start, end - start);
}

int32_t Loader::PathPosition(std::string_view path, size_t hash) const {
  const size_t mask = mPathSlots.size() - 1;
  const auto tag = static_cast<uint32_t>(hash);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const PathSlot& slot = mPathSlots[i];
    // A free slot ends the search. This relies on slots not being emptied one by one and on
    // ReservePaths leaving some free; a full index would make a miss loop forever.
    if (slot.Position < 0) return -1;
    // The stored hash rejects most other paths cheaply. Different paths can share these 32 bits,
    // so a match still needs the full key comparison below.
    if (slot.Hash != tag) continue;
    // The path data is wanted next: fetch it while the key is compared.
    __builtin_prefetch(&mPathToBundle[slot.Position]);
    if (PathKey(slot.Position) == path) return slot.Position;
  }
}

const Loader::PathToBundleData* Loader::LookupPath(std::string_view path) const {
  const int32_t position = PathPosition(path, NameHash{}(path));
  return position < 0 ? nullptr : &mPathToBundle[position];
}

void Loader::SetPathToBundle(const std::string& path, const std::shared_ptr<AssetBundleInfo>& entry,
                             int32_t index) {
  const size_t hash = NameHash{}(path);
  const int32_t position = PathPosition(path, hash);
  PathToBundleData* data = position < 0 ? nullptr : &mPathToBundle[position];
  if (!data) {
    // This may rebuild the index with a new size, so the mask and the free slot are worked out
    // afterwards.
    ReservePaths(mPathToBundle.size() + 1);
    const size_t mask = mPathSlots.size() - 1;
    size_t i = hash & mask;
    while (mPathSlots[i].Position >= 0) i = (i + 1) & mask;
    // The position is the size before the new entry is appended and the ID the size after it, so
    // the first path has position 0 and ID 1. The index, key and path data must all be extended
    // together.
    mPathSlots[i] = {static_cast<uint32_t>(hash), static_cast<int32_t>(mPathToBundle.size())};
    mPathKeyStarts.push_back(mPathKeys.size());
    mPathKeys.append(path);
    data = &mPathToBundle.emplace_back();
    data->ID = static_cast<int32_t>(mPathToBundle.size());
    data->Path = path;
  }
  // Counts a path when it goes from no Info to one. A path listed by two bundles therefore counts
  // once and belongs to the later one.
  if (!data->Info) ++mRegisteredPaths;
  data->Info = entry;
  data->Index = index;
}

std::vector<std::string> Loader::PathList() const {
  std::vector<std::string> paths;
  paths.reserve(mRegisteredPaths);
  for (const PathToBundleData& data : mPathToBundle) {
    if (data.Info) paths.push_back(data.Path);
  }
  return paths;
}

// Closes the bundles regardless of references, locks and Blocked, unlike UnloadAll. The records
// are closed before the maps and mRecords let go of them.
void Loader::ResetLoader() {
  mLoadBundles.clear();
  for (const auto& [name, entry] : mAssetBundles) {
    if (!entry->Record) continue;
    entry->Record->UnloadAssetBundle(true);
    entry->Record->Reset(true);
    entry->Record->FileState = ::FileState::Unknown;
  }
  mAssetBundles.clear();
  for (PathToBundleData& data : mPathToBundle) data.Info.reset();
  mRegisteredPaths = 0;
  mIDToPBD.clear();
  mRecords.clear();
  mAssetList.reset();
  mRetiredPools.push_back(std::move(mRecordListPool));
  mRecordListPool = std::make_unique<RecordPool>(LOAD_RECORD_LIST_POOL_ENTRY_COUNT,
                                                 LOAD_RECORD_LIST_POOL_LIST_COUNT);
  mLockedCount = 0;
  mLoadingCount = 0;
  mAllLoadingCount = 0;
  mLockMode = false;
  mLockListAsBundle = false;
  mNeedToRestartGame = false;
  Settings::GC();
}

int32_t Loader::NotLockedCount() const {
  // mLockedCount covers locked bundles whether or not they are open, so this is a plain difference
  // of two totals and can fall below 0.
  return static_cast<int32_t>(mLoadBundles.size()) - mLockedCount;
}

int32_t Loader::LoadedCount() const {
  return static_cast<int32_t>(mLoadBundles.size()) - mLoadingCount;
}

// ---- Lookups ----

const Loader::PathToBundleData* Loader::FindPath(std::string_view path) const {
  const PathToBundleData* data = LookupPath(path);
  return data && data->Info ? data : nullptr;
}

const Loader::PathToBundleData* Loader::FindID(int32_t id) const {
  if (id <= 0 || static_cast<size_t>(id) >= mIDToPBD.size()) return nullptr;
  const PathToBundleData* data = mIDToPBD[id];
  // The Info test matters during registration, when the former id map is still in place but its
  // paths have been unregistered.
  return data && data->Info ? data : nullptr;
}

AssetBundleInfo* Loader::FindBundle(const std::string& name) const {
  auto found = mAssetBundles.find(name);
  return found == mAssetBundles.end() ? nullptr : found->second.get();
}

const Loader::PathToBundleData* Loader::FindRegistered(std::string_view path) const {
  const PathToBundleData* data = FindPath(path);
  return data && data->Info && data->Info->Record ? data : nullptr;
}

// ---- Counts and unloading ----

vorta::Object* Loader::SlotObject(const PathToBundleData* data) const {
  if (!data || data->Index < 0 || !data->Info || !data->Info->Record) return nullptr;
  const AssetBundleRecord& record = *data->Info->Record;
  // A record kept because it was in use has the slots of the old content. If that had 3 files and
  // the new list has 5, index 4 has no slot and gives null.
  if (static_cast<size_t>(data->Index) >= record.Data.size()) return nullptr;
  return record.Data[data->Index].GetOrNull();
}

void Loader::CountHit(const PathToBundleData& data) {
  // TryGetFrom calls this after SlotObject has found an object, which guarantees a record and an
  // Index of at least 0.
  AssetBundleRecord& record = *data.Info->Record;
  if (static_cast<size_t>(data.Index) < record.DataRefCount.size()) {
    ++record.DataRefCount[data.Index];
  }
  AddRefCount(*data.Info);
}

void Loader::AddRefCount(AssetBundleInfo& info) {
  ForEachRecord(info, [](AssetBundleRecord& record) { ++record.RefCount; });
}

void Loader::ReleaseAsset(std::string_view path, int32_t count) { Release(FindPath(path), count); }

void Loader::ReleaseAsset(int32_t id, int32_t count) { Release(FindID(id), count); }

void Loader::Release(const PathToBundleData* data, int32_t count) {
  // Bundle-only keys are ignored here as well as unknown paths and ids, so a release through such
  // a key changes no count.
  if (!data || data->Index < 0 || !data->Info || !data->Info->Record) return;
  AssetBundleRecord& record = *data->Info->Record;
  if (static_cast<size_t>(data->Index) < record.DataRefCount.size()) {
    record.DataRefCount[data->Index] -= count;
  }
  DecreaseRefCount(*data->Info, count);
}

void Loader::DecreaseRefCount(AssetBundleInfo& info, int32_t count) {
  ForEachRecord(info, [this, count](AssetBundleRecord& record) { DecreaseOne(record, count); });
}

// A count of 0 subtracts nothing and just applies the unload test, which Unlock uses. With
// RefCount 2 and count 3 the result is -1, which is logged, set to 0 and then treated as
// unreferenced.
void Loader::DecreaseOne(AssetBundleRecord& record, int32_t count) {
  record.RefCount -= count;
  if (record.RefCount < 0) {
    if (!record.SerializationUnloaded) Settings::LogError(record.Name + " refCount < 0");
    record.RefCount = 0;
  }
  // A bundle still opening is not Loaded, so reaching 0 leaves it alone at this point.
  if (record.RefCount == 0 && record.State == eAssetBundleState::Loaded && record.LockCount <= 0) {
    record.UnloadAssetBundle(true);
    record.Reset(true);
    mLoadBundles.erase(record.Name);
    Settings::LogDebug("[Unload] Bundle {0} is unloaded.", record.Name);
  }
}

void Loader::UnloadAssetBundle(const std::string& name, bool forceUnload, bool checkRef) {
  Settings::Log("<color=red>UnloadAssetBundle(\"{0}\",{1})</color>", name, TrueFalse(forceUnload));
  AssetBundleInfo* info = FindBundle(name);
  if (!info || !info->Record) return;
  AssetBundleRecord& record = *info->Record;
  if (record.State == eAssetBundleState::Loaded) {
    // checkRef decides whether references protect the bundle; locks and Blocked do so either way.
    // The counts of its dependencies are not changed by this unload.
    if (record.LockCount > 0 || record.Blocked > 0 || (checkRef && record.RefCount > 0)) {
      Settings::LogError("UnloadAssetBundle \"{0}\" failed", name);
      return;
    }
    record.UnloadAssetBundle(forceUnload);
    record.Reset(forceUnload);
  }
  mLoadBundles.erase(name);
}

void Loader::UnloadAll(bool forceUnload, bool checkRef) {
  Settings::Log("<color=red>UnloadAll({0})</color>", TrueFalse(forceUnload));
  mNamePool.clear();
  for (const std::string& name : mLoadBundles) {
    AssetBundleInfo* info = FindBundle(name);
    if (!info || !info->Record || info->Record->State != eAssetBundleState::Loaded) continue;
    AssetBundleRecord& record = *info->Record;
    if (record.LockCount > 0 || record.Blocked > 0) {
      // Without checkRef the references of a kept bundle are cut to its number of locks: RefCount
      // 7 with LockCount 2 becomes 2.
      if (!checkRef) record.RefCount = record.LockCount;
      continue;
    }
    if (checkRef && record.RefCount > 0) continue;
    record.UnloadAssetBundle(forceUnload);
    record.Reset(forceUnload);
    // Erasing from the set while iterating over it would invalidate the iterator, so the names are
    // gathered first and erased after the loop.
    mNamePool.push_back(name);
  }
  for (const std::string& name : mNamePool) mLoadBundles.erase(name);
}

void Loader::UnloadSerialization(std::string_view path, bool withDependencies) {
  const PathToBundleData* data = FindRegistered(path);
  if (!data) return;
  // Neither counts nor locks are consulted or changed here.
  data->Info->Record->UnloadSerialization();
  if (!withDependencies) return;
  for (const auto& dependency : data->Info->GetDependenciesRef()) {
    if (dependency->Record) dependency->Record->UnloadSerialization();
  }
}

// ---- Locks ----

void Loader::LockRecord(AssetBundleRecord& record) {
  // mLockedCount counts locked bundles, not locks, so it rises just for the first lock on a
  // record. Unlock lowers it when the last one goes.
  if (record.LockCount < 1) ++mLockedCount;
  ++record.LockCount;
}

void Loader::Lock(AssetBundleInfo& info) {
  ForEachRecord(info, [this](AssetBundleRecord& record) { LockRecord(record); });
}

void Loader::Unlock(AssetBundleInfo& info, bool autoUnload) {
  auto unlockOne = [this](AssetBundleRecord& record) {
    if (record.LockCount <= 0) {
      Settings::LogError("Unlock of bundle {0} that holds no lock", record.Name);
      // Leaves this one record alone; the bundle's other records are still unlocked.
      return;
    }
    if (--record.LockCount == 0) --mLockedCount;
  };
  ForEachRecord(info, unlockOne);
  // All locks are given back before this runs. Subtracting 0 then closes each of these bundles
  // that is Loaded, unlocked and unreferenced.
  if (autoUnload) DecreaseRefCount(info, 0);
}

void Loader::LockAsset(std::string_view path) {
  if (const PathToBundleData* data = FindRegistered(path)) Lock(*data->Info);
}

void Loader::LockAssetBundle(const std::string& name) {
  if (AssetBundleInfo* info = FindBundle(name)) Lock(*info);
}

void Loader::UnlockAsset(std::string_view path, bool autoUnload) {
  if (const PathToBundleData* data = FindRegistered(path)) Unlock(*data->Info, autoUnload);
}

void Loader::UnlockAssetBundle(const std::string& name, bool autoUnload) {
  if (AssetBundleInfo* info = FindBundle(name)) Unlock(*info, autoUnload);
}

void Loader::EnableLockMode(bool asAssetBundle) {
  // A repeated call while the mode is on is ignored, so the first choice of asAssetBundle stays in
  // force.
  if (mLockMode) return;
  mLockMode = true;
  mLockListAsBundle = asAssetBundle;
}

std::vector<std::string> Loader::DisableLockMode() {
  if (!mLockMode) return {};
  mLockMode = false;
  // The caller takes over the gathered names and the member is left empty for the next use of the
  // mode.
  return std::exchange(mLockList, {});
}

// ---- Record lists ----

int32_t Loader::CreateRecordList() {
  try {
    // The pool signals that no list is free with std::length_error, which is turned into -1 here.
    return mRecordListPool->New()->ID();
  } catch (const std::length_error&) {
    Settings::LogError("CreateRecordList: all {0} record lists are in use",
                       LOAD_RECORD_LIST_POOL_LIST_COUNT);
    return -1;
  }
}

Loader::RecordList* Loader::GetRecordList(int32_t id) const { return mRecordListPool->Item(id); }

void Loader::ReleaseRecordList(RecordList* list) { mRecordListPool->Release(list); }

void Loader::ReleaseRecordedAssets(RecordList* list) {
  if (!list) return;
  // Each id gives back as many references as were recorded for it; an id no longer registered is
  // passed over. The list is emptied but stays with its holder, as returning it to the pool is
  // ReleaseRecordList's task.
  for (const auto& [id, count] : *list) ReleaseAsset(id, count);
  list->Clear();
}

bool Loader::AddRecordList(int32_t id, int32_t recordListID) {
  RecordList* list = recordListID < 0 ? nullptr : GetRecordList(recordListID);
  // This just notes the asset in the list and takes no reference; the load or counted cache hit
  // has to have done that.
  if (!list || !FindID(id)) return false;
  list->Find(
      [](int32_t& value) {
        ++value;
        return true;
      },
      id, 1);
  return true;
}

bool Loader::AddRecordList(std::string_view path, int32_t recordListID) {
  const PathToBundleData* data = FindPath(path);
  return data && AddRecordList(data->ID, recordListID);
}

bool Loader::ReleaseAssetInRecordList(int32_t id, int32_t recordListID, int32_t count) {
  RecordList* list = recordListID < 0 ? nullptr : GetRecordList(recordListID);
  if (!list || !FindID(id)) return false;
  const auto removed = list->Remove(
      [](int32_t& value, int32_t released) { return value - released <= 0; }, id, count);
  if (removed != SpecialCollection::RemoveResult::Removed) return false;
  ReleaseAsset(id, count);
  return true;
}

bool Loader::ReleaseAssetInRecordList(std::string_view path, int32_t recordListID, int32_t count) {
  const PathToBundleData* data = FindPath(path);
  return data && ReleaseAssetInRecordList(data->ID, recordListID, count);
}

int32_t Loader::GetCountInRecordList(int32_t id, int32_t recordListID) const {
  RecordList* list = recordListID < 0 ? nullptr : GetRecordList(recordListID);
  int32_t count = 0;
  if (list && FindID(id)) list->TryGet(id, count);
  return count;
}

// ---- Queries ----

uint16_t Loader::GetAssetBundleCatalogs() const {
  uint16_t catalogs = 0;
  if (mAssetList && mAssetList->Bundles()) {
    // The result is the bitwise union of the entries' catalogs: 1 and 4 give 5. Without a list it
    // is 0.
    for (const auto& entry : *mAssetList->Bundles()) catalogs |= entry->Catalog();
  }
  return catalogs;
}

std::optional<std::string> Loader::GetAssetBundleMD5(const std::string& name) const {
  const AssetBundleInfo* info = FindBundle(name);
  // No value means either an unknown bundle or an entry without a hash.
  return info ? info->MD5() : std::nullopt;
}

int64_t Loader::GetAssetBundleFileLength(const std::string& name) const {
  const AssetBundleInfo* info = FindBundle(name);
  return info ? info->FileLength() : 0;
}

eAssetBundleState Loader::GetAssetBundleState(const std::string& name) const {
  const AssetBundleInfo* info = FindBundle(name);
  // An unknown name also reads as Unloaded; the overload that returns bool tells the two apart.
  return info && info->Record ? info->Record->State : eAssetBundleState::Unloaded;
}

bool Loader::GetAssetBundleState(const std::string& name, AssetBundleState& state) const {
  // Cleared first, so a false result leaves default values rather than those of an earlier query.
  state = AssetBundleState();
  const AssetBundleInfo* info = FindBundle(name);
  if (!info || !info->Record) return false;
  state.LockCount = info->Record->LockCount;
  state.RefCount = info->Record->RefCount;
  state.State = info->Record->State;
  return true;
}

bool Loader::IsSerializationUnloaded(const std::string& name) const {
  const AssetBundleInfo* info = FindBundle(name);
  return info && info->Record && info->Record->SerializationUnloaded;
}

bool Loader::GetAssetState(std::string_view path, AssetState& state) const {
  state = AssetState();
  const PathToBundleData* data = FindRegistered(path);
  if (!data) return false;
  const AssetBundleRecord& record = *data->Info->Record;
  state.AssetBundleState.LockCount = record.LockCount;
  state.AssetBundleState.RefCount = record.RefCount;
  state.AssetBundleState.State = record.State;
  // Loaded concerns the asset's slot, so it can be false while the bundle is open, and it is false
  // for a bundle-only key.
  state.Loaded = SlotObject(data) != nullptr;
  return true;
}

int32_t Loader::GetAssetID(std::string_view path) const {
  // LookupPath also finds paths that have left the list, so their ids are still given, while
  // GetAssetPathByID returns nothing for such an id. -1 means the path has not been registered at
  // any time.
  const PathToBundleData* data = LookupPath(path);
  return data ? data->ID : -1;
}

std::optional<std::string> Loader::GetAssetPathByID(int32_t id) const {
  const PathToBundleData* data = FindID(id);
  if (!data) return std::nullopt;
  return data->Path;
}

}  // namespace AssetBundleSystem
