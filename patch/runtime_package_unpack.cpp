// RuntimePackageTools: the unpack queue, the unpack tasks and the checks of copied entries.
#include <algorithm>
#include <exception>
#include <utility>

#include "bundles/settings.h"
#include "engine/io/binary_reader.h"
#include "engine/io/files.h"
#include "engine/log/engine_log.h"
#include "patch/download_attempt.h"
#include "patch/package_file.h"
#include "patch/runtime_package_tools.h"
#include "patch/unpack_files.h"

namespace AssetSystem {
namespace {

namespace unpack_io = artifact::patch::unpack_io;

// The handler of a worker gets its error as an exception_ptr, and rethrowing it is the way to
// reach the text. An error not derived from std::exception has no text to ask for and gets a fixed
// one.
std::string ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// True only when both digests are present and equal as text. An unreadable file (no digest), a
// record without Info and an entry without an MD5 all count as a mismatch, so such content is not
// published.
bool Matches(const std::optional<std::string>& digest, const IFileContent* info) {
  return digest && info && info->MD5() && *digest == *info->MD5();
}

// The MD5 of a file at once; none, logged, when it cannot be read.
std::optional<std::string> HashNow(const std::string& path) {
  try {
    return Settings::GetFileMD5(path);
  } catch (const std::exception& error) {
    Settings::LogError("Cannot check " + path + ": " + error.what());
    return std::nullopt;
  }
}

// The MD5 of a file across frames into `out`; none, logged, when it cannot be read.
vorta::Enumerator HashLater(std::string path, std::shared_ptr<std::optional<std::string>> out) {
  // RunGuarded records a failure of the hashing in `end` instead of letting it out, and `end` is
  // read once the child enumerator has run. Both it and `out` are shared pointers, so the child
  // can still write to them whichever frame goes first.
  auto end = std::make_shared<artifact::patch::GuardedEnd>();
  std::function<vorta::Enumerator()> start = [path, out] {
    return Settings::GetFileMD5Async(path, [out](const std::string& md5) { *out = md5; });
  };
  vorta::Enumerator guarded = artifact::patch::RunGuarded(std::move(start), end);
  co_yield std::move(guarded);
  if (end->failed) {
    Settings::LogError("Cannot check " + path + ": " + end->error);
    // The callback may have stored a digest before the failure. Clearing it makes Matches refuse
    // the file.
    out->reset();
  }
}

// The staged file renamed over the destination when its digest matches; otherwise (or when
// the rename fails) deleted. True when the destination now holds the verified content.
bool Publish(const RuntimePackageTools::DecompData& record,
             const std::optional<std::string>& digest) {
  // FilePath must be set, as it is dereferenced below without a check; the check steps skip
  // records that have none before they get here.
  const std::string& stage = record.stagePath;
  if (!Matches(digest, record.Info.get())) {
    unpack_io::Delete(stage);
    return false;
  }
  std::string error;
  if (unpack_io::Rename(stage, *record.FilePath, &error)) return true;
  Settings::LogError("Cannot replace " + *record.FilePath + ": " + error);
  unpack_io::Delete(stage);
  return false;
}

// Hashes the record's staged file (at once or across frames) and publishes it; `ok` says
// how it went.
vorta::Enumerator CheckStaged(RuntimePackageTools::DecompData* record, bool hashNow,
                              std::shared_ptr<bool> ok) {
  // Starts empty, so hashing that fails or never reports ends in Publish as a mismatch, which
  // deletes the staged file.
  auto digest = std::make_shared<std::optional<std::string>>();
  if (hashNow) {
    *digest = HashNow(record->stagePath);
  } else {
    vorta::Enumerator hashing = HashLater(record->stagePath, digest);
    co_yield std::move(hashing);
  }
  *ok = Publish(*record, *digest);
}

// Decompresses the record's ".unpack" copy into a staged file (at once or across frames) and
// deletes the copy; false, logged, when it does not decompress.
vorta::Enumerator DecompressStaged(RuntimePackageTools::DecompData* record, bool now,
                                   std::shared_ptr<bool> ok) {
  // The paths are copied out of the record, so that the asynchronous start function holds its own
  // and does not look into the record while frames pass.
  const std::string source = *record->TempPath;
  record->stagePath = vorta::io::MakeTempName(*record->FilePath);
  const std::string stage = record->stagePath;
  std::string failure;
  if (now) {
    try {
      Settings::DeCompress(source, stage);
    } catch (const std::exception& error) {
      failure = error.what();
    }
  } else {
    auto end = std::make_shared<artifact::patch::GuardedEnd>();
    std::function<vorta::Enumerator()> start = [source, stage] {
      return Settings::DeCompressAsync(source, stage);
    };
    vorta::Enumerator guarded = artifact::patch::RunGuarded(std::move(start), end);
    co_yield std::move(guarded);
    if (end->failed) failure = end->error;
  }
  // The compressed copy goes whether or not it decompressed, so a failed entry has nothing left
  // here to try again from.
  unpack_io::Delete(source);
  // A decompressor that returns without an error but wrote no file is a failure too; otherwise the
  // check that follows would hash a file that is not there.
  if (failure.empty() && !vorta::io::FileExists(stage)) failure = "no output";
  if (!failure.empty()) {
    Settings::LogError("Cannot decompress " + source + ": " + failure);
    unpack_io::Delete(stage);
  }
  *ok = failure.empty();
}

// Opens the package and reads its header: the version block and the entry count first, with
// their own error lines, then the whole header within its bounds. None, with the error line
// logged, when the package is refused.
std::optional<artifact::patch::PackageHeader> OpenPackage(
    const std::string& packagePath, const Package& pack, std::unique_ptr<vorta::FileStream>& file) {
  // Stays empty only on the way to a header. Each refusal, thrown or found by comparison, fills it
  // and falls through to the single error line at the end.
  std::string refusal;
  std::string openError;
  file = vorta::FileStream::OpenRead(packagePath, &openError);
  if (!file) {
    refusal = openError;
  } else {
    try {
      const std::optional<std::string> version = Settings::ReadVersion(*file);
      const int32_t expected = static_cast<int32_t>(pack.Bundles.size());
      // A version block that could not be read gives an empty optional, which is unequal to the
      // expected version, so it is refused here as well, with nothing after the colon in the
      // message.
      if (version != Settings::PACKAGE_VERSION) {
        refusal = "Wrong Package Format:" + version.value_or("");
      } else {
        vorta::BinaryReader reader(*file);
        // The position is set anew instead of relying on where ReadVersion stopped. The 8 bytes
        // after the version block are skipped, so the entry count is the 32-bit number at
        // PACKAGE_VERSION_BUFFER_SIZE + 8.
        reader.Seek(Settings::PACKAGE_VERSION_BUFFER_SIZE, vorta::SeekOrigin::Begin);
        reader.ReadInt64();
        if (reader.ReadInt32() != expected) {
          refusal = "Wrong Bundles Count";
        } else {
          artifact::patch::PackageRead read =
              artifact::patch::ReadPackageHeader(*file, packagePath, expected);
          // The header is a member of a local object, which a return does not move by itself;
          // without the move the whole entry table would be copied.
          if (read.header) return std::move(read.header);
          refusal = read.problem;
        }
      }
    } catch (const std::exception& error) {
      refusal = error.what();
    }
  }
  Settings::LogError("Unpack " + packagePath + " failed. (" + refusal + ")");
  return std::nullopt;
}

// Chooses between working at once and across frames by the length in the list, limit included:
// with a limit of 1048576, a file of 1048576 bytes is done at once and one of 1048577 across
// frames. A record without Info takes the slower way.
bool WithinHashNow(const RuntimePackageTools::DecompData& record, int64_t limit) {
  return record.Info && record.Info->FileLength() <= limit;
}

}  // namespace

void RuntimePackageTools::BeginUnpackProcess(std::string packTempFolder,
                                             std::string assetBundleFileFolder) {
  // The flag must be down before the queue task starts, because the task looks at it first and
  // would end at once. Packages already queued are kept.
  mProcessClosed = false;
  mQueueProcessClosed = false;
  mUnpackedPackageBytes = 0;
  mUnpackedPackageBytesLast = 0;
  // Slots are marked free whatever is running in them, so no unpack task of an earlier process may
  // still be alive at this call.
  for (UnpackSlot& slot : unpack_slots_) slot.free = true;
  mPackTempFolder = std::move(packTempFolder);
  mAssetBundleFileFolder = std::move(assetBundleFileFolder);
  vorta::io::CreateDirectories(mPackTempFolder);
  vorta::io::CreateDirectories(mAssetBundleFileFolder);
  mUnpackQueueCoroutine = Settings::StartCoroutine(UnpackQueueCoroutine());
}

void RuntimePackageTools::EnqueueUnpack(PackagePtr pack) {
  // Counted when queued, not when started, and taken back in EndUnpack. With three packages queued
  // and one of them started, the waiting count is 3 and the running count 1; a waiting count of 0
  // therefore means that nothing is queued or running.
  ++unpack_waiting_;
  mPackageQueue.push_back(std::move(pack));
}

vorta::Enumerator RuntimePackageTools::UnpackQueueCoroutine() {
  while (true) {
    if (mProcessClosed) {
      mQueueProcessClosed = true;
      co_return;
    }
    // Keeps handing out packages within one frame until the queue is empty, StartUnpack goes off
    // or the running tasks reach the limit, in which case it waits here frame by frame.
    while (!mPackageQueue.empty() && mStartUnpack) {
      while (unpack_running_ >= mUnpackMaxCoroutines) co_yield nullptr;
      ++unpack_running_;
      int32_t slot = 0;
      for (size_t i = 0; i < unpack_slots_.size(); ++i) {
        if (unpack_slots_[i].free) {
          slot = static_cast<int32_t>(i);
          break;
        }
      }
      // The slot and the count are taken before the task starts. A task that ends inside its first
      // step gives both back at once, and taking them afterwards would leave the slot occupied for
      // good.
      unpack_slots_[static_cast<size_t>(slot)].free = false;
      const int32_t id = ++mUnpackCoroutineIDGen;
      PackagePtr pack = std::move(mPackageQueue.front());
      mPackageQueue.pop_front();
      // Registered before it starts: a task that ends in its first step removes itself.
      mUnpackCoroutines[id] = vorta::FrameTask();
      vorta::FrameTask task = Settings::StartCoroutine(Unpack(slot, std::move(pack), id));
      // The id is looked up again rather than assigned through the index operator: a task that has
      // already ended removed its entry, and indexing would put back a handle that nobody erases.
      if (auto found = mUnpackCoroutines.find(id); found != mUnpackCoroutines.end()) {
        found->second = std::move(task);
      }
      // This loop does not return to the check at the top while packages remain, so a process
      // closed in the meantime is noticed here. The packages still queued are not started.
      if (mProcessClosed) {
        mQueueProcessClosed = true;
        co_return;
      }
    }
    co_yield nullptr;
  }
}

std::vector<RuntimePackageTools::DecompData>& RuntimePackageTools::Records(int32_t slot,
                                                                           int32_t count) {
  // Grows by doubling and never shrinks, so a slot reuses its array from package to package: one
  // of 256 records asked for 600 becomes 1024. Growing drops the old records, so no pointer to an
  // element may be held across this call.
  std::vector<DecompData>& records = unpack_slots_.at(static_cast<size_t>(slot)).records;
  if (records.size() < static_cast<size_t>(count)) {
    // Starting from at least 1 matters for an empty array, where doubling 0 would loop for ever.
    size_t length = std::max<size_t>(records.size(), 1);
    while (length < static_cast<size_t>(count)) length *= 2;
    records = std::vector<DecompData>(length);
  }
  return records;
}

// An in-use copy lies under another name while the bundle's own file still has its old content, so
// it must not enter the save list yet; SaveRenamedPatchAssets moves it there. A plain entry
// replaces the one of the same name.
void RuntimePackageTools::Verified(const DecompData& record) {
  if (record.Used) {
    mUsedListSave->push_back(record.Info);
  } else {
    mAssetListSave->Dictionary()[record.Info->Name()] = record.Info;
  }
}

void RuntimePackageTools::EndUnpack(int32_t slot, int32_t id, const Package& pack,
                                    bool verified) noexcept {
  if (verified) {
    // Counts the package's listed length, not the bytes written out, so entries that were skipped
    // or failed their check count too.
    mUnpackedPackageBytes += pack.FileLength;
    // The difference must exceed the limit, not just reach it. With a limit of 100 and packages of
    // 60, the totals 60, 120, 180 and 240 ask for a save at 120 and again at 240.
    if (mUnpackedPackageBytes - mUnpackedPackageBytesLast > save_manifest_size_) {
      // Moved before the callback runs, so a callback that throws is not asked again for the same
      // bytes.
      mUnpackedPackageBytesLast = mUnpackedPackageBytes;
      if (!mProcessClosed && OnSaveAssetList) {
        // This runs from a destructor and is noexcept, so an exception that got out would end the
        // program.
        try {
          OnSaveAssetList();
        } catch (const std::exception& error) {
          Settings::LogError(std::string("OnSaveAssetList: ") + error.what());
        }
      }
    }
  }
  // When no running task is counted, the slot is left as it is and the count does not drop below
  // 0.
  if (unpack_running_ > 0) {
    unpack_slots_.at(static_cast<size_t>(slot)).free = true;
    --unpack_running_;
  }
  --unpack_waiting_;
  // Close takes the whole registry away before it stops the tasks; the id is then absent and the
  // erase does nothing.
  mUnpackCoroutines.erase(id);
}

// Held by the unpack task's frame as a parameter, so the slot, the counts and the registry
// entry are released however the frame ends, also when the task never took its first step
// (a task host that refuses to start it drops it unstarted).
class RuntimePackageTools::UnpackLease {
 public:
  // The tool is held by plain pointer, which is why it must outlive its tasks. The package is
  // shared, so its length can still be read when the frame goes.
  UnpackLease(RuntimePackageTools* tools, int32_t slot, int32_t id, PackagePtr pack)
      : tools_(tools), slot_(slot), id_(id), pack_(std::move(pack)) {}
  ~UnpackLease() { tools_->EndUnpack(slot_, id_, *pack_, verified); }
  UnpackLease(const UnpackLease&) = delete;
  UnpackLease& operator=(const UnpackLease&) = delete;
  // Set at the very end of UnpackSteps. It says that the steps ran through, not that each entry
  // matched; a refused package or a stopped task leaves it false and adds no bytes.
  bool verified = false;

 private:
  RuntimePackageTools* tools_;
  int32_t slot_;
  int32_t id_;
  PackagePtr pack_;
};

// An ordinary function, not a coroutine: its body runs at the call, so the lease exists before the
// task's first step. Inside a coroutine body it would be created only once that body began to run.
vorta::Enumerator RuntimePackageTools::Unpack(int32_t coroutineID, PackagePtr pack, int32_t id) {
  auto lease = std::make_unique<UnpackLease>(this, coroutineID, id, pack);
  return UnpackSteps(std::move(lease), coroutineID, std::move(pack));
}

vorta::Enumerator RuntimePackageTools::UnpackSteps(std::unique_ptr<UnpackLease> lease,
                                                   int32_t coroutineID, PackagePtr pack) {
  const std::string packagePath = Settings::Combine(mPackTempFolder, pack->FileName);
  const std::string destination = mAssetBundleFileFolder;
  // The dictionaries by file name are fetched here for the sake of building them, and the frame
  // wait keeps that cost apart from reading the package.
  if (!mAssetList->IsPathDictionaryBuild() || !mAssetListOld->IsPathDictionaryBuild()) {
    mAssetList->PathDictionary();
    mAssetListOld->PathDictionary();
    co_yield nullptr;
  }
  if (OnUnpackProgress) OnUnpackProgress(pack->FileName, 0);

  std::unique_ptr<vorta::FileStream> file;
  std::optional<artifact::patch::PackageHeader> header = OpenPackage(packagePath, *pack, file);
  if (!header) {
    if (OnMessage) OnMessage(eDownloadMessage::UnpackFailed);
    co_return;
  }

  const int32_t count = static_cast<int32_t>(header->entries.size());
  // The array belongs to the slot and may be longer than this package needs, with leftovers of an
  // earlier one behind. Only the first `count` records are valid, so the steps below go by `count`
  // and not by its size.
  std::vector<DecompData>& records = Records(coroutineID, count);
  // Ends up as the end of the last entry: offsets 100 and 150 with sizes 50 and 30 leave 180. A
  // package without entries keeps the start of the data.
  int64_t pos = header->dataOffset;
  for (int32_t i = 0; i < count; ++i) {
    const artifact::patch::PackageEntry& entry = header->entries[static_cast<size_t>(i)];
    DecompData& record = records[static_cast<size_t>(i)];
    record.Reset();
    record.Used = false;
    record.Name = entry.name;
    // Set for wanted and unwanted entries alike, because the copy step takes the next record's
    // Position as the end of the current one. Reset leaves Position alone, so a record dropped
    // below still bounds the one before it.
    record.Position = entry.offset;
    pos = entry.offset + entry.size;
  }

  FileContentMap& byFile = mAssetList->PathDictionary();
  for (int32_t i = 0; i < count; ++i) {
    DecompData& record = records[static_cast<size_t>(i)];
    const auto found = byFile.find(record.Name);
    if (found == byFile.end()) {
      Settings::LogDebug("##Removed Bundle## " + record.Name);
      record.Reset();
      continue;
    }
    Entry info = found->second;
    const auto target = mUnpackTarget.find(info->Name());
    if (target == mUnpackTarget.end()) {
      Settings::LogDebug("##Checked Bundle## " + info->Name());
      record.Reset();
      continue;
    }
    // Taken off the targets at once, with no frame wait since the lookup, so of two packages
    // holding the same entry only the first to get here unpacks it. A failed check does not put it
    // back.
    mUnpackTarget.erase(target);
    std::string path, name;
    const AssetUsedResult used = CheckFileUsed(*info, destination, path, name);
    if (used == AssetUsedResult::UsedAndChecked) {
      record.Reset();
      continue;
    }
    std::optional<std::string> temp;
    if (mDecompressFile) {
      temp = Settings::CombineHash(destination, info->FileName().value_or("") + ".unpack");
    }
    record.SetContent(std::move(temp), std::move(path), std::move(info),
                      used == AssetUsedResult::Used);
  }

  // Copying fills the first half of the bar and checking the second. With 4 entries, copied
  // records report 0.125 to 0.5 and checked ones 0.625 to 1. Skipped records report nothing, so
  // the value can jump.
  std::function<void(int32_t)> progress = [this, pack, count](int32_t i) {
    if (OnUnpackProgress) {
      OnUnpackProgress(pack->FileName, static_cast<float>(i + 1) / static_cast<float>(2 * count));
    }
  };
  UnpackSlot& slot = unpack_slots_.at(static_cast<size_t>(coroutineID));
  if (mUseMultiThreadUnpack && slot.worker && !slot.stopped) {
    // The threaded copy variant: the whole copy step at once on the slot's worker, which
    // publishes the record it is at; progress follows on the main thread.
    slot.unpackIndex.Value = -1;
    VolatileInt* index = &slot.unpackIndex;
    std::function<void(int32_t)> publish = [index](int32_t i) { index->Value = i; };
    Kestrune::Common::SingleThreadWorker::Signal signal = slot.worker->StartEnumTask(
        UnpackInternal(file.get(), slot.buffer, pos, count, &records, publish, mDecompressFile));
    int32_t seen = -1;
    while (!(signal->Done() || signal->Failed())) {
      if (slot.stopped) {
        Settings::LogError("Unpack: the worker of slot " + std::to_string(coroutineID) +
                           " was stopped");
        co_return;
      }
      if (const int32_t now = index->Value; now > seen) progress(seen = now);
      co_yield nullptr;
    }
    if (const int32_t now = index->Value; now > seen) progress(now);
  } else {
    // The child borrows the open file and the slot's buffer and records. They stay valid because
    // this frame owns or holds them and waits until the child has ended.
    vorta::Enumerator copy =
        UnpackInternal(file.get(), slot.buffer, pos, count, &records, progress, mDecompressFile);
    co_yield std::move(copy);
  }
  // Closed before the delete, since some systems refuse to delete an open file. From here on the
  // copied temporary files are the only source of the entries.
  file->Close();
  file.reset();
  unpack_io::Delete(packagePath);

  FinishedFunc finished = [this, pack, count](bool ok, int32_t i, const DecompData& record) {
    if (ok) Verified(record);
    if (OnUnpackProgress) {
      OnUnpackProgress(pack->FileName,
                       static_cast<float>(i + count + 1) / static_cast<float>(2 * count));
    }
  };
  if (!mDecompressFile) {
    vorta::Enumerator check = NotDecompressInternal(count, &records, finished);
    co_yield std::move(check);
  } else if (mUseMultiThread && slot.worker) {
    // Takes no `finished`: it enters the verified entries into the lists itself and reports no
    // progress per record.
    vorta::Enumerator check = DecompressMultiThread(count, &records, coroutineID);
    co_yield std::move(check);
  } else {
    vorta::Enumerator check = DecompressInternal(count, &records, finished);
    co_yield std::move(check);
  }
  lease->verified = true;
}

vorta::Enumerator RuntimePackageTools::UnpackInternal(vorta::Stream* reader,
                                                      std::span<uint8_t> buffer, int64_t pos,
                                                      int32_t count,
                                                      std::vector<DecompData>* tempList,
                                                      std::function<void(int32_t)> onProgress,
                                                      bool decompressFile) {
  for (int32_t i = 0; i < count; ++i) {
    DecompData& record = (*tempList)[static_cast<size_t>(i)];
    // Unwanted entries are passed over without reading them; the next wanted one seeks to its own
    // start.
    if (!record.FilePath || (decompressFile && !record.TempPath)) continue;
    std::string dest;
    if (decompressFile) {
      dest = *record.TempPath;
    } else {
      record.stagePath = vorta::io::MakeTempName(*record.FilePath);
      dest = record.stagePath;
    }
    // Entries are taken to lie one after another: with Position 100 here and 150 in the next
    // record, bytes 100 to 149 belong to this one.
    const int64_t end = i == count - 1 ? pos : (*tempList)[static_cast<size_t>(i) + 1].Position;
    bool copied = false;
    std::unique_ptr<vorta::FileStream> out;
    try {
      reader->SetPosition(record.Position);
      out = unpack_io::Create(dest);
      while (true) {
        // Never below 0, so an entry of no length leaves the loop at once and still gets its empty
        // file, which then goes through the check.
        const int64_t left = std::max<int64_t>(end - reader->Position(), 0);
        // With a buffer of 1 MiB, an entry of 2.5 MiB takes reads of 1, 1 and 0.5 MiB and two
        // frame waits. A read may return less than asked; the loop goes by the reader's position,
        // so the rest follows in the next round.
        const size_t n = static_cast<size_t>(std::min<int64_t>(buffer.size(), left));
        if (n == 0) break;
        const size_t read = reader->Read(buffer.data(), n);
        // The short file is still finished and counted as copied; it is the MD5 check that turns
        // it down.
        if (read == 0) {
          Settings::LogError("Unpack " + record.Name + ": the package ends before the entry");
          break;
        }
        unpack_io::Write(*out, buffer.first(read));
        // Tested before the frame wait, so an entry that fits the buffer costs no frame.
        if (reader->Position() >= end) break;
        co_yield nullptr;
      }
      // A ".unpack" copy is only read back: its decompressed output is what must be durable.
      unpack_io::Finish(*out, !decompressFile);
      copied = true;
    } catch (const std::exception& error) {
      Settings::LogError("Unpack " + record.Name + " failed: " + error.what());
    }
    if (!copied) {
      // Not wanted any more: nothing of it is checked or recorded.
      out.reset();
      // Uses the local path, because Reset clears both paths of the record. The file was closed
      // just before.
      unpack_io::Delete(dest);
      record.Reset();
      continue;
    }
    if (onProgress) onProgress(i);
  }
}

vorta::Enumerator RuntimePackageTools::NotDecompressInternal(int32_t count,
                                                             std::vector<DecompData>* tempList,
                                                             FinishedFunc finished) {
  for (int32_t i = 0; i < count; ++i) {
    DecompData& record = (*tempList)[static_cast<size_t>(i)];
    // No destination means that the entry was not wanted or that its copy failed; neither is
    // reported to `finished`.
    if (!record.FilePath) continue;
    auto ok = std::make_shared<bool>(false);
    if (record.stagePath.empty()) {
      // Nothing was staged for it (its copy was never made).
      *ok = false;
    } else {
      vorta::Enumerator check =
          CheckStaged(&record, WithinHashNow(record, CHECK_MD5_DELAY_FRAME_FILESIZE_UNPACK), ok);
      co_yield std::move(check);
    }
    // The record is emptied before `finished` runs, so the slot keeps nothing of this entry. The
    // callback works on the copy, which still has the destination and the Info it needs.
    const DecompData copy = record;
    record.Reset();
    if (finished) finished(*ok, i, copy);
  }
}

vorta::Enumerator RuntimePackageTools::DecompressInternal(int32_t count,
                                                          std::vector<DecompData>* tempList,
                                                          FinishedFunc finished) {
  for (int32_t i = 0; i < count; ++i) {
    DecompData& record = (*tempList)[static_cast<size_t>(i)];
    if (!record.TempPath || !record.FilePath) continue;
    auto ok = std::make_shared<bool>(false);
    vorta::Enumerator decompress = DecompressStaged(
        &record, WithinHashNow(record, CHECK_MD5_DELAY_FRAME_FILESIZE_DECOMPRESS), ok);
    co_yield std::move(decompress);
    // The check runs only on decompressed output and overwrites the same flag, so at the end `ok`
    // means decompressed, matched and renamed.
    if (*ok) {
      vorta::Enumerator check = CheckStaged(
          &record, WithinHashNow(record, CHECK_MD5_DELAY_FRAME_FILESIZE_DECOMPRESS), ok);
      co_yield std::move(check);
    }
    const DecompData copy = record;
    record.Reset();
    if (finished) finished(*ok, i, copy);
  }
}

namespace {

// What the worker of a slot hands back: the verified entries and the errors it met, read by
// the main thread once Done or Failed is set.
class HandOver {
 public:
  HandOver() = default;
  // The flags are stored after the last write to the vectors, and every access to them is
  // sequentially consistent, so once this is true the main thread sees the vectors complete.
  bool Ended() const { return done.Value || failed.Value; }
  RuntimePackageTools::VolatileBoolean done;
  RuntimePackageTools::VolatileBoolean failed;
  std::vector<RuntimePackageTools::Entry> plain;
  std::vector<RuntimePackageTools::Entry> used;
  std::vector<std::string> errors;
};

}  // namespace

vorta::Enumerator RuntimePackageTools::DecompressMultiThread(int32_t count,
                                                             std::vector<DecompData>* tempList,
                                                             int32_t coroutineID) {
  UnpackSlot& slot = unpack_slots_.at(static_cast<size_t>(coroutineID));
  // A task given to a stopped worker would never signal its end, so none is handed over. The
  // records keep their state and nothing enters the lists.
  if (!slot.worker || slot.stopped) {
    Settings::LogError("Unpack: the worker of slot " + std::to_string(coroutineID) + " is stopped");
    co_return;
  }
  // Shared between this frame and the functions given to the worker, so the worker can still write
  // its results if the frame is dropped first.
  auto hand = std::make_shared<HandOver>();
  slot.done.Value = false;
  std::span<uint8_t> buffer = slot.threadBuffer;
  VolatileBoolean* done = &slot.done;
  // Worker thread: touches only the slot's records and buffer, the hand-over and the files.
  std::function<bool()> work = [tempList, count, buffer, hand] {
    for (int32_t i = 0; i < count; ++i) {
      DecompData& record = (*tempList)[static_cast<size_t>(i)];
      if (!record.TempPath || !record.FilePath) continue;
      record.stagePath = vorta::io::MakeTempName(*record.FilePath);
      // Caught per record, so one broken entry costs only itself and the worker goes on with the
      // next. The temporary name is set before the try, which lets the handler delete a
      // half-written file.
      try {
        Settings::DeCompressThreadSafe(*record.TempPath, record.stagePath, buffer);
        unpack_io::Delete(*record.TempPath);
        std::optional<std::string> digest = Settings::GetFileMD5(record.stagePath);
        // A mismatch deletes the output without an error line; the entry simply is missing from
        // the lists handed back.
        if (Matches(digest, record.Info.get())) {
          std::string error;
          if (unpack_io::Rename(record.stagePath, *record.FilePath, &error)) {
            (record.Used ? hand->used : hand->plain).push_back(record.Info);
          } else {
            hand->errors.push_back("Cannot replace " + *record.FilePath + ": " + error);
            unpack_io::Delete(record.stagePath);
          }
        } else {
          unpack_io::Delete(record.stagePath);
        }
      } catch (const std::exception& error) {
        hand->errors.push_back("Cannot decompress " + *record.TempPath + ": " + error.what());
        unpack_io::Delete(*record.TempPath);
        unpack_io::Delete(record.stagePath);
      }
      record.Reset();
    }
    return true;
  };
  std::function<void(bool)> onFinish = [hand, done](bool) {
    // The hand-over's flag is set last, since it is the one the main thread waits for.
    done->Value = true;
    hand->done.Value = true;
  };
  Kestrune::Common::SingleThreadWorker::ErrorHandler onError = [hand,
                                                                done](std::exception_ptr error) {
    // Reached for what the handler per record does not catch. The texts are stored before the
    // flags, as the main thread reads them once it sees `failed`.
    hand->errors.push_back(ErrorText(std::move(error)));
    hand->errors.push_back(vorta::EngineLog::StackTrace());
    done->Value = true;
    hand->failed.Value = true;
  };
  slot.worker->StartTaskWithCallback<bool>(std::move(work), std::move(onFinish),
                                           std::move(onError));
  while (!hand->Ended()) {
    if (slot.stopped) {
      // A stopped worker drops what it had not taken and never signals.
      Settings::LogError("Unpack: the worker of slot " + std::to_string(coroutineID) +
                         " was stopped");
      co_return;
    }
    co_yield nullptr;
  }
  // The lists of the tool are changed only here, on the main thread. After a failure too, the
  // entries verified before it are entered, by the same rule as in Verified.
  for (const std::string& error : hand->errors) Settings::LogError(error);
  for (const Entry& info : hand->plain) mAssetListSave->Dictionary()[info->Name()] = info;
  for (const Entry& info : hand->used) mUsedListSave->push_back(info);
}

vorta::Enumerator RuntimePackageTools::UnpackDeffered(
    Package pack, std::string packagePath, std::string outputFolder, std::span<uint8_t> buffer,
    std::vector<Entry> toDownloadFiles, std::function<void(eDownloadMessage)> onMessage,
    bool decompressFile) {
  std::unique_ptr<vorta::FileStream> file;
  std::optional<artifact::patch::PackageHeader> header = OpenPackage(packagePath, pack, file);
  // A refused package is logged by OpenPackage but sends no message to onMessage.
  if (!header) co_return;

  const int32_t count = static_cast<int32_t>(header->entries.size());
  std::vector<DecompData> records(static_cast<size_t>(count));
  int64_t pos = header->dataOffset;
  for (int32_t j = 0; j < count; ++j) {
    const artifact::patch::PackageEntry& entry = header->entries[static_cast<size_t>(j)];
    DecompData& record = records[static_cast<size_t>(j)];
    // Set before the entry is known to be wanted, because it marks the end of the record before
    // it.
    record.Position = entry.offset;
    pos = entry.offset + entry.size;
    // The first entry with this FileName is taken and null entries are passed over. Records not
    // asked for keep no FilePath, which makes the copy and check steps skip them.
    const auto content =
        std::find_if(toDownloadFiles.begin(), toDownloadFiles.end(),
                     [&](const Entry& e) { return e && e->FileName() == entry.name; });
    if (content == toDownloadFiles.end()) continue;
    std::optional<std::string> temp;
    if (decompressFile) temp = Settings::Combine(outputFolder, entry.name + ".unpack");
    record.SetContent(std::move(temp), Settings::Combine(outputFolder, entry.name), *content,
                      false);
    record.Name = entry.name;
  }
  vorta::Enumerator copy =
      UnpackInternal(file.get(), buffer, pos, count, &records, {}, decompressFile);
  co_yield std::move(copy);
  // A failed entry leaves no file behind, not even an older one: the loader takes what the
  // folder holds as present.
  FinishedFunc finished = [onMessage](bool ok, int32_t, const DecompData& record) {
    if (ok) return;
    if (record.FilePath) unpack_io::Delete(*record.FilePath);
    if (onMessage) onMessage(eDownloadMessage::CheckFileFailed);
  };
  if (decompressFile) {
    vorta::Enumerator check = DecompressInternal(count, &records, finished);
    co_yield std::move(check);
  } else {
    vorta::Enumerator check = NotDecompressInternal(count, &records, finished);
    co_yield std::move(check);
  }
  file->Close();
}

void RuntimePackageTools::Close(bool onQuit) {
  // Comes first, so that the leases released below do not ask for a save while the tool is being
  // closed.
  mProcessClosed = true;
  for (UnpackSlot& slot : unpack_slots_) {
    if (!slot.worker) continue;
    slot.worker->Stop();
    // Ends the wait loops that look for this flag, as a stopped worker gives no signal. The worker
    // is stopped before its buffer is released because it decompresses through a span over that
    // memory.
    slot.stopped = true;
    if (!onQuit) std::vector<uint8_t>().swap(slot.threadBuffer);
  }
  std::map<int32_t, vorta::FrameTask> tasks;
  // Stopping a task destroys its lease, and that erases the id from mUnpackCoroutines. Walking a
  // map of our own keeps those erasures from disturbing the loop.
  tasks.swap(mUnpackCoroutines);
  for (auto& [id, task] : tasks) {
    if (!task.IsEmpty()) Settings::StopCoroutine(task);
  }
  if (!mUnpackQueueCoroutine.IsEmpty()) {
    Settings::StopCoroutine(mUnpackQueueCoroutine);
    mUnpackQueueCoroutine = vorta::FrameTask();
    // A stopped queue task does not reach the place where it sets this flag itself, so anyone
    // waiting for it would wait for ever.
    mQueueProcessClosed = true;
  }
}

}  // namespace AssetSystem
