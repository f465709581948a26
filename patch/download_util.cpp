/*
 * Fetches web bodies as routines stepped frame by frame: to disk through a temporary file, a check
 * and a rename, or into memory as text, bytes, a texture or an audio clip. A call from another
 * thread fills a pooled record, queues it and waits on its done flag, while the listener routine
 * empties the queue once a frame and makes the same call on the main thread. Hold objects on both
 * sides tie the record's done and abandoned flags to the life of the two tasks. Decompressions
 * share a running count and an epoch that stops those already started.
 */
#include "patch/download_util.h"

#include <exception>
#include <optional>

#include "bundles/decompress_limit.h"
#include "engine/io/files.h"
#include "engine/text/format.h"
#include "engine/text/utf.h"
#include "patch/download_attempt.h"
#include "patch/gzip_body.h"
#include "patch/request_queue.h"

namespace AssetSystem {

DownloadUtil::AcceptAllCertificatesSignedWithASpecificKeyPublicKey DownloadUtil::mCert;

}  // namespace AssetSystem

namespace artifact::patch {
namespace {

using AssetSystem::DownloadUtil;
using AssetSystem::Settings;
using CompletedSignal = DownloadUtil::CompletedSignal;
using QueueDownload = DownloadUtil::QueueDownload;
using QueueDownloadAs = DownloadUtil::QueueDownloadAs;

// Given to both record pools and to the signal pool.
constexpr int32_t kPoolRoom = 32;

// What a record drops when it goes back to its pool, besides `done` (its callbacks).
void ClearCallbacks(QueueDownload& r) {
  // Emptying the callables frees whatever they captured; a record idle in the pool would otherwise
  // keep the asker's objects alive.
  r.onCompleted = nullptr;
  r.onProgress = nullptr;
  r.onDecompressCompleted = nullptr;
  r.onCheckFile = nullptr;
}

// Overload for the other record kind; the reset routine in PoolOf picks between the two by the
// record's type.
void ClearCallbacks(QueueDownloadAs& r) {
  r.onCompleted = nullptr;
  r.onProgress = nullptr;
  r.onCreateDownloadHandler = nullptr;
  r.onOutput = nullptr;
}

// The pool and the queue of a record kind live from first use to the end of the process
// (records may go back to a pool from any thread, late in shutdown included), so they are never
// destroyed.
template <class Record>
LockedPool<Record>& PoolOf() {
  // The flags are reset along with the callbacks because a left-over `done` would end the next
  // asker's wait at once, and a left-over `abandoned` would silence its callbacks. Strings and
  // options stay as they were, so whoever takes a record must assign them all.
  static auto* pool = new LockedPool<Record>(kPoolRoom, [](Record& r) {
    r.done = false;
    r.abandoned = false;
    ClearCallbacks(r);
  });
  return *pool;
}

// Each record type gets a queue of its own, as the static belongs to the template instance. The
// language makes its first initialisation thread-safe, so the first caller may be on any thread.
template <class Record>
LockedQueue<Record>& QueueOf() {
  static auto* queue = new LockedQueue<Record>();
  return *queue;
}

// Main thread only.
Kestrune::Utilities::ObjectPool<CompletedSignal>& CompletedPool() {
  // The reset matters for reuse: a signal still marked Completed would let DownloadAs skip the
  // wait for an output that has not finished storing.
  static Kestrune::Utilities::ObjectPool<CompletedSignal> pool(
      kPoolRoom, [](CompletedSignal& s) { s.Completed = false; });
  return pool;
}

// A signal taken from its pool and given back when dropped.
class PooledSignal {
 public:
  PooledSignal() : signal_(CompletedPool().New()) {}
  ~PooledSignal() { CompletedPool().Store(std::move(signal_)); }
  PooledSignal(const PooledSignal&) = delete;
  PooledSignal& operator=(const PooledSignal&) = delete;
  // Const, yet it gives a mutable signal: the holder itself can be a const local while the output
  // callable still sets Completed through it.
  CompletedSignal& operator*() const { return *signal_; }

 private:
  std::unique_ptr<CompletedSignal> signal_;
};

// The asking thread's hold on its record: a record not done when the asking task ends (it was
// stopped) is abandoned, so the download's callbacks are no longer called for it.
template <class Record>
class AskerHold {
 public:
  explicit AskerHold(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  ~AskerHold() {
    // Runs when the asking routine's frame goes, either after its loop has ended or because the
    // task was dropped midway. Only in the second case is `done` still false, so a served request
    // is not marked abandoned.
    if (!record_->done.load()) record_->abandoned.store(true);
  }
  AskerHold(const AskerHold&) = delete;
  AskerHold& operator=(const AskerHold&) = delete;
  bool Done() const { return record_->done.load(); }

 private:
  // Shared with the queue and later with the ServedHold, so the record outlives whichever side
  // ends first.
  std::shared_ptr<Record> record_;
};

// The main thread's hold on a served record: whenever the download's task ends, completed or
// not (a task dies with its host), the record is done, so the asking task never waits forever.
template <class Record>
class ServedHold {
 public:
  explicit ServedHold(std::shared_ptr<Record> record) : record(std::move(record)) {}
  // After a normal completion the flag is already set and this store changes nothing; it counts
  // when the task was dropped before its completion callable ran.
  ~ServedHold() { record->done.store(true); }
  ServedHold(const ServedHold&) = delete;
  ServedHold& operator=(const ServedHold&) = delete;
  // Asked again before each relayed call, since the asker can stop at any moment while the
  // download goes on.
  bool Live() const { return !record->abandoned.load(); }
  std::shared_ptr<Record> record;
};

// Main thread: StopDecompressTasks moves it on; a decompression started earlier sees the change.
int32_t g_decompress_epoch = 0;

// Remembers the epoch of the moment it is called. If that is 3 and StopDecompressTasks then makes
// it 4, this predicate turns true, while one made afterwards remembers 4 and stays false.
std::function<bool()> StoppedSinceNow() {
  return [epoch = g_decompress_epoch] { return g_decompress_epoch != epoch; };
}

std::span<const TimedAttempt::Header> RequestHeaders() {
  if (!DownloadUtil::ADD_NO_CACHE_HEADER) return {};
  return DownloadUtil::CACHE_HEADER;
}

// An empty text is blank too, because nothing is found in it; so a response without the header,
// which DownloadAs passes as an empty string, counts as having no encoding.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// The bytes a memory target's body stands for under a Content-Encoding: the body as it is with
// none (plain), the inflated members with "gzip"; anything else is refused.
class DecodedBody {
 public:
  DecodedBody() = default;
  bool ok = false;
  bool plain = false;
  std::vector<uint8_t> inflated;
};

// Fills `inflated` only for "gzip"; for a plain body it stays empty and the caller reads the
// target itself, which saves a copy. An encoding such as "br" leaves `ok` false.
DecodedBody Decode(const vorta::MemoryTarget& target, const std::string& encoding) {
  DecodedBody body;
  if (IsBlank(encoding)) {
    body.ok = body.plain = true;
  } else if (encoding == "gzip") {
    const std::string& raw = target.data();
    // The size limit bounds what a small compressed body may grow to in memory. No value back
    // means the body was not accepted, and `ok` then stays false.
    std::optional<std::vector<uint8_t>> inflated =
        InflateGzipBody(std::span(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()),
                        bundles::DecompressedSizeLimit());
    if (inflated) {
      body.ok = true;
      body.inflated = std::move(*inflated);
    }
  }
  return body;
}

// An output callable over a memory target: the body as the encoding says, stored as T by
// `plain` (the body as the client decoded it) or `inflated`; false, with the holder as it was,
// for a refused encoding or target. The signal is set in every case.
template <class T, class Plain, class Inflated>
bool StoreBody(std::string_view name, vorta::DownloadTarget& target, const std::string& encoding,
               CompletedSignal& signal, AssetSystem::Output<T>& output, Plain plain,
               Inflated inflated) {
  bool ok = false;
  try {
    // The pointer form of the cast yields null for another kind of target, which ends as a plain
    // refusal instead of an exception.
    if (const auto* memory = dynamic_cast<const vorta::MemoryTarget*>(&target)) {
      DecodedBody body = Decode(*memory, encoding);
      if (body.ok) {
        if (body.plain) {
          // The new value is built completely before it is assigned, so a conversion that throws
          // leaves the holder with its old data.
          output.Data = plain(*memory);
        } else {
          output.Data = inflated(std::move(body.inflated));
        }
        ok = true;
      }
    }
  } catch (const std::exception& e) {
    Settings::LogError("DownloadUtil.{0}: {1}", name, e.what());
    ok = false;
  }
  // Placed after the catch so that failures reach it too; DownloadAs waits on this signal whenever
  // it is unset after the output returns.
  signal.Completed = true;
  return ok;
}

// A check for Download: false at once for a missing file; otherwise `hash(path, found)` runs to
// its end and the answer is whether the digest it found passes `matches`. A file the digest
// cannot read answers false, logged under `name`.
template <class Digest>
vorta::Enumerator CheckDigest(
    std::string_view name, std::string path,
    std::function<vorta::Enumerator(const std::string&, std::function<void(Digest)>)> hash,
    std::function<bool(const Digest&)> matches, DownloadUtil::CheckAnswerFunc result) {
  // `name` is only a view, kept across the suspension below, so callers must pass text that
  // outlives the routine; the ones here pass literals.
  bool passed = false;
  if (vorta::io::FileExists(path)) {
    // Shared with the callback handed to the hash routine, and empty until a digest is reported.
    // That keeps "no digest" apart from every real value, a CRC of 0 included.
    auto digest = std::make_shared<std::optional<Digest>>();
    auto end = std::make_shared<GuardedEnd>();
    // `hash` and `path` can be captured by reference because this routine's frame, which holds
    // them, stays suspended for as long as the nested run goes on.
    vorta::Enumerator run = RunGuarded(
        [&hash, &path, digest] { return hash(path, [digest](Digest d) { *digest = d; }); }, end);
    co_yield std::move(run);
    if (end->failed) Settings::LogError("DownloadUtil.{0}: {1}: {2}", name, path, end->error);
    // The order of the tests matters: has_value() must come before the digest is dereferenced for
    // `matches`.
    passed = !end->failed && digest->has_value() && matches(**digest);
  }
  if (result) result(passed);
}

// Creates `folder` when missing; false with `error` set when it cannot be made.
bool EnsureFolder(const std::string& folder, std::string* error) {
  // An empty folder counts as present: there is nothing to create, and `error` is left untouched.
  if (folder.empty() || vorta::io::DirectoryExists(folder)) return true;
  return vorta::io::CreateDirectories(folder, error);
}

// Clean-up of temporary and staged files; the outcome of the deletion is not looked at, so it does
// not change the message a download ends with.
void DeleteIfPresent(const std::string& path) {
  if (vorta::io::FileExists(path)) vorta::io::DeleteFile(path);
}

void LogLocalFailure(std::string_view what, const std::string& error) {
  Settings::LogError("DownloadUtil.Download: {0}: {1}", what, error);
}

// The asking side of a request from another thread: queues the filled record, then waits, one
// step at a time on the asking thread, until the main thread is done with it.
template <class Record>
vorta::Enumerator AskMainThread(std::shared_ptr<Record> record) {
  // The hold copies the pointer before the next line moves it into the queue; the other way round
  // it would hold null.
  const AskerHold<Record> hold(record);
  // From here on the main thread may take the record at any time, so it must already be filled
  // completely.
  QueueOf<Record>().Append(std::move(record));
  while (!hold.Done()) co_yield nullptr;
}

// The completion of a served record: the asker's onCompleted, then `done`.
template <class Record>
DownloadUtil::CompletedFunc CompletionOf(const std::shared_ptr<ServedHold<Record>>& hold) {
  // The callback runs before `done` is set, so when the asking task goes on, its onCompleted has
  // already returned. It runs on the main thread, not on the asker's.
  return [hold](eDownloadMessage msg) {
    if (hold->record->onCompleted && hold->Live()) hold->record->onCompleted(msg);
    hold->record->done.store(true);
  };
}

// One of the asker's callables, passed on while the asker waits and replaced by `otherwise`
// once it has stopped; empty when the asker gave none.
template <class Record, class R, class... A, class Otherwise>
std::function<R(A...)> Relay(const std::shared_ptr<ServedHold<Record>>& hold,
                             std::function<R(A...)> Record::*callback, Otherwise otherwise) {
  // Staying empty matters: Download and DownloadAs test their callables to decide whether to
  // report, check or hand over at all, and a wrapper around nothing would look like a given one.
  if (!((*hold->record).*callback)) return {};
  // The closure owns a share of the hold, so the record and its callables stay valid for as long
  // as the download can still call them.
  return [hold, callback, otherwise](A... args) -> R {
    if (hold->Live()) return ((*hold->record).*callback)(args...);
    return otherwise(args...);
  };
}

// For callables without a result, where a stopped asker simply means that nothing is called.
template <class Record, class... A>
std::function<void(A...)> Relay(const std::shared_ptr<ServedHold<Record>>& hold,
                                std::function<void(A...)> Record::*callback) {
  return Relay(hold, callback, [](A...) {});
}

// The check of a request whose asker has stopped: the file is not taken unchecked.
vorta::Enumerator Refuse(DownloadUtil::CheckAnswerFunc answer) {
  // Download takes this like any failed check: it deletes the staged file and leaves the
  // destination as it was.
  if (answer) answer(false);
  // Makes this function a coroutine; without a coroutine keyword in its body it could not produce
  // an Enumerator.
  co_return;
}

// Starts every queued record of a kind, oldest first, with `start(record, hold)`; no queue lock
// is held meanwhile.
template <class Record, class Start>
void Serve(Start start) {
  // TakeAll empties the queue in one go, so records queued while these are being started wait for
  // the next call.
  for (std::shared_ptr<Record>& queued : QueueOf<Record>().TakeAll()) {
    // The callables made from this hold share it and live in the download's frame. When that frame
    // goes, finished or dropped, the last share goes with it and ServedHold marks the record done.
    auto hold = std::make_shared<ServedHold<Record>>(std::move(queued));
    Settings::StartCoroutine(start(*hold->record, hold));
  }
}

void ServeQueued() {
  // Runs on the main thread, so Download takes its direct path instead of queuing again. The
  // record's strings are copied into the routine's own parameters, and only the callables go back
  // to the record.
  Serve<QueueDownload>([](const QueueDownload& r, const auto& hold) {
    return DownloadUtil::Download(
        r.webFolder, r.fileFolder, r.name, CompletionOf(hold),
        Relay(hold, &QueueDownload::onProgress),
        Relay(hold, &QueueDownload::onCheckFile,
              [](const std::string&, DownloadUtil::CheckAnswerFunc answer) {
                return Refuse(std::move(answer));
              }),
        r.decompressMode, Relay(hold, &QueueDownload::onDecompressCompleted), r.savename,
        r.logError, r.isHttp);
  });
  Serve<QueueDownloadAs>([](const QueueDownloadAs& r, const auto& hold) {
    return DownloadUtil::DownloadAs(
        r.webPath,
        Relay(hold, &QueueDownloadAs::onCreateDownloadHandler,
              [] { return std::shared_ptr<vorta::DownloadTarget>(); }),
        Relay(hold, &QueueDownloadAs::onOutput,
              [](vorta::DownloadTarget&, const std::string&, CompletedSignal& signal) {
                // Setting the signal keeps DownloadAs from waiting for an output that will not
                // come; the refusal then ends the download.
                signal.Completed = true;
                return false;
              }),
        CompletionOf(hold), Relay(hold, &QueueDownloadAs::onProgress), r.logError,
        r.causeDownloadError, r.retry);
  });
}

// Running Decompress tasks. Main thread.
int32_t mDecompressCoCount = 0;

// One running Decompress task in mDecompressCoCount: counted when made, no longer once
// released or dropped (a task stopped early).
class CountedDecompression {
 public:
  CountedDecompression() { ++mDecompressCoCount; }
  ~CountedDecompression() { Release(); }
  CountedDecompression(const CountedDecompression&) = delete;
  CountedDecompression& operator=(const CountedDecompression&) = delete;
  // Can be called repeatedly: the flag lets one object take off no more than the one it added. A
  // task that releases and is then destroyed moves the count from 1 to 0 once, not on to -1.
  void Release() {
    if (counted_) --mDecompressCoCount;
    counted_ = false;
  }

 private:
  bool counted_ = true;
};

vorta::Enumerator DecompressTask(std::string src, std::string dest,
                                 DownloadUtil::DecompressedFunc onCompleted,
                                 std::shared_ptr<CountedDecompression> count) {
  auto end = std::make_shared<GuardedEnd>();
  // The paths are copied into the callable because both are needed again afterwards, for the log
  // and for onCompleted.
  vorta::Enumerator run = RunGuarded([src, dest] { return Settings::DeCompressAsync(src, dest); },
                                     end, StoppedSinceNow());
  co_yield std::move(run);
  // A failed or stopped run is logged and then goes on to the same completion. onCompleted
  // receives just the two paths, so a caller that must know the outcome has to look at the
  // destination.
  if (end->failed) {
    Settings::LogError("DownloadUtil.Decompress: {0} -> {1}: {2}", src, dest, end->error);
  }
  // Released before the callback, so a DecompressCoroutineCount() read inside onCompleted no
  // longer includes this task.
  count->Release();
  if (onCompleted) onCompleted(src, dest);
}

}  // namespace
}  // namespace artifact::patch

namespace AssetSystem {

using artifact::patch::AttemptEnd;
using artifact::patch::GuardedEnd;
using artifact::patch::ProgressMark;
using artifact::patch::TimedAttempt;

bool DownloadUtil::AcceptAllCertificatesSignedWithASpecificKeyPublicKey::ValidateCertificate(
    std::span<const uint8_t> publicKey, std::string_view pinned) {
  return pinned.empty() || vorta::PublicKeyHex(publicKey) == pinned;
}

vorta::CertificateHook DownloadUtil::AcceptAllCertificatesSignedWithASpecificKeyPublicKey::Hook()
    const {
  return [pinned = Settings::PUB_KEY](std::span<const uint8_t> publicKey) {
    return ValidateCertificate(publicKey, pinned);
  };
}

// Tries the request until a body sits in the temporary file, then optionally decompresses it, has
// it checked and renames it into place. Each stage runs only if `fail` is still false, and `msg`
// keeps the reason of the stage that failed. The destination is not touched before the final
// rename, so a failure on the way leaves the old file there.
vorta::Enumerator DownloadUtil::Download(std::string webFolder, std::string fileFolder,
                                         std::string name, CompletedFunc onCompleted,
                                         FileProgressFunc onProgress, CheckFileFunc onCheckFile,
                                         eDecompressMode decompressMode,
                                         ActionFunc onDecompressCompleted, std::string savename,
                                         bool logError, bool isHttp) {
  using namespace artifact::patch;
  // Off the main thread no request is made here: the arguments move into a record and this routine
  // only waits. Each option is assigned, because a reused record still carries the values of its
  // last request.
  if (!Settings::IsMainThread()) {
    std::shared_ptr<QueueDownload> record = PoolOf<QueueDownload>().Take();
    record->webFolder = std::move(webFolder);
    record->fileFolder = std::move(fileFolder);
    record->name = std::move(name);
    record->onCompleted = std::move(onCompleted);
    record->onProgress = std::move(onProgress);
    record->decompressMode = decompressMode;
    record->onCheckFile = std::move(onCheckFile);
    record->onDecompressCompleted = std::move(onDecompressCompleted);
    record->savename = std::move(savename);
    record->logError = logError;
    record->isHttp = isHttp;
    vorta::Enumerator ask = AskMainThread(std::move(record));
    co_yield std::move(ask);
    co_return;
  }

  if (savename.empty()) savename = name;
  const std::string temp =
      Settings::Combine(fileFolder, vorta::text::Format(Settings::TEMP_FILE_NAME, savename));
  const bool https = webFolder.starts_with("https");
  eDownloadMessage msg = eDownloadMessage::Unknown;
  bool fail = false;
  std::string error;
  // Comes before the request because the body is written straight into this folder; a failure here
  // ends the call without any network traffic.
  if (!EnsureFolder(fileFolder, &error)) {
    LogLocalFailure("cannot create " + fileFolder, error);
    if (onCompleted) onCompleted(eDownloadMessage::DownloadFileError);
    co_return;
  }
  // The opening 0 is reported by hand, as ProgressMark starts at 0 and lets through only values
  // above it.
  if (onProgress) onProgress(name, 0.0f, 0);
  // Kept without the cache-buster for the failure logs; `url` is what gets requested, and it stays
  // the same for every retry.
  const std::string plainUrl = Settings::Combine(webFolder, name);
  std::string url = plainUrl;
  if (ADD_TIMESTAMP) url += CacheBusterQuery();
  Settings::LogWarning("Download file:" + url);

  // One mark for all attempts, so a retry does not make the progress fall back. If the first
  // attempt broke off at 0.6, the second reports nothing until it passes 0.6.
  ProgressMark mark;
  std::function<void(float, uint64_t)> report;
  if (onProgress) {
    // The references point into this routine's frame, which outlives each nested wait that uses
    // them.
    report = [&onProgress, &name](float value, uint64_t bytes) {
      onProgress(name, value, static_cast<int64_t>(bytes));
    };
  }
  // Declared outside the loop because the response code of the successful attempt is still read
  // after it.
  std::unique_ptr<TimedAttempt> attempt;
  // `count` is the number of the attempt under way, starting at 1.
  for (int32_t count = 1;; ++count) {
    vorta::CertificateHook hook;
    if (https) hook = mCert.Hook();
    attempt = std::make_unique<TimedAttempt>(url, std::make_shared<vorta::FileTarget>(temp),
                                             RequestHeaders(), std::move(hook));
    vorta::Enumerator wait = WaitForAttempt(attempt.get(), &mark, report);
    co_yield std::move(wait);
    const AttemptEnd end = attempt->End();
    if (end == AttemptEnd::Ok) break;
    // A body that cannot be written is a local problem, so it ends the loop without a retry.
    if (end == AttemptEnd::BodyError) {
      LogLocalFailure("cannot write " + temp, attempt->Error());
      msg = eDownloadMessage::DownloadFileError;
      fail = true;
      break;
    }
    // The limit counts attempts, not repeats: with a limit of 3, attempts 1 and 2 are followed by
    // another and the third is final. Without `isHttp` the first failure is final. `logError`
    // governs the final failure alone; those followed by a retry are logged regardless.
    if (count < DOWNLOAD_RETRY_COUNT && isHttp) {
      Settings::LogError(DOWNLOAD_FAIL, name, plainUrl);
      Settings::LogError(attempt->Error());
      Settings::LogError("Retry Count:" + std::to_string(count));
      // Lets go of the ended request and its file target before the pause, so neither is held
      // through it while the next attempt waits to write the same file.
      attempt.reset();
      vorta::WaitSeconds pause(RETRY_WAIT);
      co_yield pause;
      continue;
    }
    // Also the message when `isHttp` is false and just one attempt was made.
    msg = eDownloadMessage::RetryCountExceededLimit;
    fail = true;
    if (logError) {
      Settings::LogError(DOWNLOAD_FAIL, name, plainUrl);
      Settings::LogError(attempt->Error());
    }
    break;
  }

  if (!fail) {
    // The body sits at `temp`. What replaces the destination is staged beside it and checked
    // there; only then does one rename put it in place.
    const std::string path = Settings::Combine(fileFolder, savename);
    // Without decompression the downloaded file itself is what gets checked and renamed.
    std::string staged = temp;
    // `savename` may carry a subfolder, so the destination's parent can differ from the
    // `fileFolder` created earlier.
    if (!EnsureFolder(Settings::GetParentFolder(path), &error)) {
      LogLocalFailure("cannot create the folder of " + path, error);
      msg = eDownloadMessage::DownloadFileError;
      fail = true;
    } else if (decompressMode == eDecompressMode::Decompress) {
      // Decompression reads `temp`, so its output needs a name of its own; deriving it from the
      // destination keeps the later rename beside it.
      staged = vorta::io::MakeTempName(path);
      auto end = std::make_shared<GuardedEnd>();
      vorta::Enumerator run =
          RunGuarded([temp, staged] { return Settings::DeCompressAsync(temp, staged); }, end,
                     StoppedSinceNow());
      co_yield std::move(run);
      // The compressed file is only the input and is removed whether or not decompression worked.
      DeleteIfPresent(temp);
      // Ending without an error is not enough: a run that left no file counts as failed too. A
      // stop by StopDecompressTasks arrives here as `failed`, and whatever part of the output
      // exists is deleted.
      if (end->failed || !vorta::io::FileExists(staged)) {
        LogLocalFailure("cannot decompress " + temp, end->failed ? end->error : "no output");
        DeleteIfPresent(staged);
        msg = eDownloadMessage::DownloadFileError;
        fail = true;
      }
    }
    // Called in both modes, ahead of the check and the rename, so the destination does not hold
    // the new file yet.
    if (!fail && onDecompressCompleted) onDecompressCompleted();
    if (!fail && onCheckFile) {
      // Empty until the check answers. The callback owns a share of it, so it stays valid even if
      // the check keeps the callback beyond its own end.
      auto answer = std::make_shared<std::optional<bool>>();
      auto end = std::make_shared<GuardedEnd>();
      vorta::Enumerator check = RunGuarded(
          [&onCheckFile, staged, answer] {
            return onCheckFile(staged, [answer](bool passed) { *answer = passed; });
          },
          end);
      co_yield std::move(check);
      if (end->failed)
        Settings::LogError("DownloadUtil.Download: check of {0}: {1}", path, end->error);
      // No answer counts as a no, so a check that ends or fails without calling back does not let
      // the file through.
      if (!answer->value_or(false)) {
        DeleteIfPresent(staged);
        msg = eDownloadMessage::CheckFileFailed;
        fail = true;
      }
    }
    Settings::LogDebug("responseCode:{0}", static_cast<int64_t>(attempt->Request().ResponseCode()));
    // The last step that can fail. If it does, the staged copy is removed so that no stray file
    // remains beside the destination.
    if (!fail && !vorta::io::MoveReplace(staged, path, &error)) {
      LogLocalFailure("cannot replace " + path, error);
      DeleteIfPresent(staged);
      msg = eDownloadMessage::DownloadFileError;
      fail = true;
    }
  }
  // The request is released before onCompleted runs, so a callback that starts another download
  // does not overlap with this one.
  attempt.reset();
  if (!fail) msg = eDownloadMessage::DownloadCompleted;
  if (onCompleted) onCompleted(msg);
}

// Makes attempts until one ends with a body or with an error that is not retried, then hands the
// target to `onOutput`, which decides whether the body is usable. All outcomes on the main thread
// meet at the single onCompleted call at the end.
vorta::Enumerator DownloadUtil::DownloadAs(std::string webPath,
                                           CreateHandlerFunc onCreateDownloadHandler,
                                           OutputFunc onOutput, CompletedFunc onCompleted,
                                           ProgressFunc onProgress, bool logError,
                                           bool causeDownloadError, bool retry) {
  using namespace artifact::patch;
  // Same hand-over as in Download: the record is filled completely, queued, and waited for on the
  // calling thread's own task.
  if (!Settings::IsMainThread()) {
    std::shared_ptr<QueueDownloadAs> record = PoolOf<QueueDownloadAs>().Take();
    record->webPath = std::move(webPath);
    record->onCreateDownloadHandler = std::move(onCreateDownloadHandler);
    record->onOutput = std::move(onOutput);
    record->onCompleted = std::move(onCompleted);
    record->onProgress = std::move(onProgress);
    record->logError = logError;
    record->causeDownloadError = causeDownloadError;
    record->retry = retry;
    vorta::Enumerator ask = AskMainThread(std::move(record));
    co_yield std::move(ask);
    co_return;
  }

  const bool https = webPath.starts_with("https");
  if (onProgress) onProgress(webPath, 0.0f);
  std::string url = webPath;
  // An address that already has a query is left alone, since CacheBusterQuery begins with its own
  // "?": "a/b" gets one appended, "a/b?c=1" does not.
  if (ADD_TIMESTAMP && url.find('?') == std::string::npos) url += CacheBusterQuery();
  Settings::LogDebug("<color=gray>#DownloadAs:" + url + "</color>");

  eDownloadMessage msg = eDownloadMessage::Unknown;
  ProgressMark mark;
  std::function<void(float, uint64_t)> report;
  if (onProgress) {
    report = [&onProgress, &webPath](float value, uint64_t) { onProgress(webPath, value); };
  }
  std::unique_ptr<TimedAttempt> attempt;
  for (int32_t count = 1;; ++count) {
    // Made anew for each attempt, so nothing a failed attempt received mixes with the next body.
    // Without a creator it stays null and the attempt uses a memory target.
    std::shared_ptr<vorta::DownloadTarget> target;
    if (onCreateDownloadHandler) target = onCreateDownloadHandler();
    vorta::CertificateHook hook;
    if (https) hook = mCert.Hook();
    attempt =
        std::make_unique<TimedAttempt>(url, std::move(target), RequestHeaders(), std::move(hook));
    vorta::Enumerator wait = WaitForAttempt(attempt.get(), &mark, report);
    co_yield std::move(wait);
    const AttemptEnd end = attempt->End();
    // Network failures end the call at once, even with `retry` set; the retry branch below is for
    // HTTP error statuses alone.
    if (end == AttemptEnd::NetworkFailure) {
      msg = eDownloadMessage::NetworkError;
      if (logError) {
        Settings::LogError(NETWORK_ERROR, webPath);
        Settings::LogError(attempt->Error());
      }
      break;
    }
    if (end == AttemptEnd::HttpError) {
      // The limit counts attempts here too: with a limit of 3, the third HTTP error is the final
      // one.
      if (retry && count < DOWNLOAD_AS_RETRY_COUNT) {
        attempt.reset();
        vorta::WaitSeconds pause(RETRY_WAIT);
        co_yield pause;
        continue;
      }
      // `causeDownloadError` is looked at first: when false, the result is DownloadNotCompleted
      // even after all retries are used up. When true, `retry` chooses between
      // RetryCountExceededLimit and DownloadFileError.
      if (!causeDownloadError) {
        msg = eDownloadMessage::DownloadNotCompleted;
      } else if (retry) {
        msg = eDownloadMessage::RetryCountExceededLimit;
      } else {
        msg = eDownloadMessage::DownloadFileError;
      }
      if (logError) {
        Settings::LogError(DOWNLOAD_PATH_FAIL, webPath);
        Settings::LogError(attempt->Error());
      }
      break;
    }
    if (end == AttemptEnd::BodyError) {  // the target could not take the body
      msg = eDownloadMessage::NotSurpportedEncoding;
      break;
    }
    // Lives in the routine's frame through the wait below, which only borrows it, and returns to
    // its pool when the loop body is left.
    const PooledSignal signal;
    const std::string encoding =
        attempt->Request().GetResponseHeader("Content-Encoding").value_or(std::string());
    Settings::LogDebug("responseCode:{0}", static_cast<int64_t>(attempt->Request().ResponseCode()));
    // Stays true when there is no `onOutput`: the arrival of the body is then all that success
    // requires.
    bool ok = true;
    if (onOutput) {
      try {
        ok = onOutput(attempt->Target(), encoding, *signal);
      } catch (const std::exception& e) {
        // The exception may have come before the output set its signal. Setting it here keeps the
        // wait below from going on without end.
        Settings::LogError("DownloadUtil.DownloadAs: output of {0}: {1}", webPath, e.what());
        ok = false;
        (*signal).Completed = true;
      }
      // An output that has finished on return costs no extra frame. For one that finishes later
      // the routine waits, but the verdict is the value already returned, not something read after
      // the wait.
      if (!(*signal).Completed) {
        vorta::Enumerator stored = vorta::Enumerator::Borrow(*signal);
        co_yield std::move(stored);
      }
    }
    msg = ok ? eDownloadMessage::DownloadCompleted : eDownloadMessage::NotSurpportedEncoding;
    break;
  }
  attempt.reset();
  if (onCompleted) onCompleted(msg);
}

bool DownloadUtil::HandleCompressedText(vorta::DownloadTarget& target,
                                        const std::string& content_encoding,
                                        CompletedSignal& signal,
                                        const std::shared_ptr<Output<std::string>>& output) {
  // `output` is dereferenced right here, so it must not be null, whatever the encoding turns out
  // to be.
  return artifact::patch::StoreBody(
      "HandleCompressedText", target, content_encoding, signal, *output,
      [](const vorta::MemoryTarget& memory) { return memory.text(); },
      [](std::vector<uint8_t> inflated) {
        // Inflated bytes have not been through the target's own text(), so they are made valid
        // UTF-8 here.
        return vorta::text::SanitizeUtf8(
            std::string_view(reinterpret_cast<const char*>(inflated.data()), inflated.size()));
      });
}

bool DownloadUtil::HandleCompressedBytes(
    vorta::DownloadTarget& target, const std::string& content_encoding, CompletedSignal& signal,
    const std::shared_ptr<Output<std::vector<uint8_t>>>& output) {
  return artifact::patch::StoreBody(
      "HandleCompressedBytes", target, content_encoding, signal, *output,
      [](const vorta::MemoryTarget& memory) {
        // Copied, because the target is const here and keeps its own body.
        return std::vector<uint8_t>(memory.data().begin(), memory.data().end());
      },
      [](std::vector<uint8_t> inflated) { return inflated; });
}

// Only sets up DownloadAs with a memory target and a text output. The output callable shares
// ownership of `result`, so the holder lives until the download is through even if the caller lets
// go. Read it once the task has ended with DownloadCompleted; on failure it keeps its earlier
// content.
vorta::Enumerator DownloadUtil::DownloadAsString(std::string webPath,
                                                 std::shared_ptr<Output<std::string>> result,
                                                 CompletedFunc onCompleted, ProgressFunc onProgress,
                                                 bool logError, bool causeDownloadError,
                                                 bool retry) {
  return DownloadAs(
      std::move(webPath), [] { return std::make_shared<vorta::MemoryTarget>(); },
      [result](vorta::DownloadTarget& target, const std::string& encoding,
               CompletedSignal& signal) {
        return HandleCompressedText(target, encoding, signal, result);
      },
      std::move(onCompleted), std::move(onProgress), logError, causeDownloadError, retry);
}

// Differs from DownloadAsString in the output alone: the bytes are stored as they are, with no
// clean-up of the text.
vorta::Enumerator DownloadUtil::DownloadAsBytes(
    std::string webPath, std::shared_ptr<Output<std::vector<uint8_t>>> result,
    CompletedFunc onCompleted, ProgressFunc onProgress, bool logError, bool causeDownloadError,
    bool retry) {
  return DownloadAs(
      std::move(webPath), [] { return std::make_shared<vorta::MemoryTarget>(); },
      [result](vorta::DownloadTarget& target, const std::string& encoding,
               CompletedSignal& signal) {
        return HandleCompressedBytes(target, encoding, signal, result);
      },
      std::move(onCompleted), std::move(onProgress), logError, causeDownloadError, retry);
}

// The image is decoded by the target, so the output just picks up the result and ignores the
// encoding. An image that does not decode ends the attempt as a BodyError and does not get this
// far.
vorta::Enumerator DownloadUtil::DownloadAsTexture(std::string webPath,
                                                  std::shared_ptr<Output<Texture>> result,
                                                  CompletedFunc onCompleted,
                                                  ProgressFunc onProgress, bool logError,
                                                  bool causeDownloadError, bool retry) {
  return DownloadAs(
      std::move(webPath), [] { return std::make_shared<vorta::TextureTarget>(); },
      [result](vorta::DownloadTarget& target, const std::string&, CompletedSignal& signal) {
        auto* texture = dynamic_cast<vorta::TextureTarget*>(&target);
        if (texture) result->Data = texture->texture();
        signal.Completed = true;
        return texture != nullptr;
      },
      std::move(onCompleted), std::move(onProgress), logError, causeDownloadError, retry);
}

namespace {

// An audio target that says, once the body is complete, that its bytes may be read.
class AudioBodyTarget final : public vorta::AudioClipTarget {
 public:
  using vorta::AudioClipTarget::AudioClipTarget;
  bool Finish(bool commit, std::string_view contentType) override {
    const bool kept = vorta::AudioClipTarget::Finish(commit, contentType);
    // Set after the base class has finished, with release order, so that a thread which sees
    // Complete() return true also sees the bytes written before it.
    if (commit) complete_.store(true, std::memory_order_release);
    return kept;
  }
  bool Complete() const { return complete_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> complete_{false};
};

// State shared by the four callables of one DownloadAsAudioClip call: the target of the current
// attempt, whether the download is over, and whether the last clip handed over was complete.
class AudioDownload {
 public:
  AudioDownload() = default;
  // The current attempt's clip to onProgressAudio, with its bytes once they are complete.
  void HandOver(const DownloadUtil::AudioClipFunc& onProgressAudio) {
    // `current` is still null at DownloadAs's opening report of 0, which comes before the first
    // target is made, so that report hands over no clip.
    if (ended || !current || !onProgressAudio) return;
    artifact::patch::AudioClipBody clip(current->url(), current->type());
    // The bytes are left out until the body is complete, since the transport may still be adding
    // to them.
    if (current->Complete()) {
      clip.data = current->data();
      clip.complete = true;
    }
    // Describes the latest hand-over, not any earlier one, so a partial clip from a later attempt
    // sets it back to false.
    handed_complete = clip.complete;
    onProgressAudio(clip);
  }
  std::shared_ptr<AudioBodyTarget> current;
  bool ended = false;
  bool handed_complete = false;
};

}  // namespace

vorta::Enumerator DownloadUtil::DownloadAsAudioClip(std::string webPath,
                                                    AudioClipFunc onProgressAudio,
                                                    vorta::AudioType audioType, std::string url,
                                                    CompletedFunc onCompleted,
                                                    ProgressFunc onProgress, bool logError,
                                                    bool causeDownloadError, bool retry) {
  auto state = std::make_shared<AudioDownload>();
  // Settled before `webPath` is moved into DownloadAs at the end; the clip goes by the download's
  // own address unless another is given.
  std::string clipUrl = url.empty() ? webPath : std::move(url);
  CreateHandlerFunc create = [state, clipUrl, audioType] {
    // Each attempt replaces the target, so progress reports hand over the clip of the attempt
    // under way.
    state->current = std::make_shared<AudioBodyTarget>(clipUrl, audioType);
    return state->current;
  };
  // The last progress report may come before the body is complete (all its bytes arrived, the
  // request not yet done): the finished clip then goes over once more with the body.
  OutputFunc accept = [state, onProgressAudio](vorta::DownloadTarget&, const std::string&,
                                               CompletedSignal& signal) {
    if (!state->handed_complete) state->HandOver(onProgressAudio);
    signal.Completed = true;
    return true;
  };
  // Given to DownloadAs even when `onProgress` is empty, because the clip hand-over depends on the
  // progress reports.
  ProgressFunc progress = [state, onProgress, onProgressAudio](const std::string& path,
                                                               float value) {
    if (onProgress) onProgress(path, value);
    state->HandOver(onProgressAudio);
  };
  CompletedFunc completed = [state, onCompleted](eDownloadMessage msg) {
    // Set before the caller's callback, so a hand-over after the end does nothing; dropping
    // `current` releases the state's share of the audio target.
    state->ended = true;
    state->current.reset();
    if (onCompleted) onCompleted(msg);
  };
  return DownloadAs(std::move(webPath), std::move(create), std::move(accept), std::move(completed),
                    std::move(progress), logError, causeDownloadError, retry);
}

void DownloadUtil::CreateThreadListenerCoroutine() {
  // Repeated calls leave one listener running; two would both empty the same queues.
  if (mCheckDownload.IsRunning()) return;
  // Returning here leaves `mCheckDownload` unset, so a later call can still start the listener
  // once the slot is filled.
  if (!Settings::StartCoroutine) {
    Settings::LogError("DownloadUtil.CreateThreadListenerCoroutine: no StartCoroutine slot");
    return;
  }
  mCheckDownload = Settings::StartCoroutine(CheckDownload());
}

// Has no end of its own and runs until its host drops it. While it is not running, requests from
// other threads stay queued and their tasks keep waiting.
vorta::Enumerator DownloadUtil::CheckDownload() {
  for (;;) {
    artifact::patch::ServeQueued();
    co_yield nullptr;
  }
}

// The digests are compared as text, letter case included, so `md5Cur` must be written the way
// GetFileMD5Async writes its result.
vorta::Enumerator DownloadUtil::ChecMD5(std::string path, CheckAnswerFunc result,
                                        std::string md5Cur) {
  return artifact::patch::CheckDigest<std::string>(
      "ChecMD5", std::move(path),
      [](const std::string& file, std::function<void(std::string)> found) {
        return Settings::GetFileMD5Async(file, [found](const std::string& d) { found(d); });
      },
      [md5Cur](const std::string& digest) { return digest == md5Cur; }, std::move(result));
}

// `buffer` is a view of the caller's memory, so it must stay alive until this routine has ended.
vorta::Enumerator DownloadUtil::ChecCRC(std::string path, std::span<uint8_t> buffer,
                                        CheckAnswerFunc result, int64_t crcCur) {
  return artifact::patch::CheckDigest<int64_t>(
      "ChecCRC", std::move(path),
      [buffer](const std::string& file, std::function<void(int64_t)> found) {
        // The second number the CRC routine reports is not part of the check.
        return Settings::GetFileCRCAsync(file, buffer,
                                         [found](int64_t crc, int64_t) { found(crc); });
      },
      [crcCur](const int64_t& crc) { return crc == crcCur; }, std::move(result));
}

void DownloadUtil::Decompress(std::string src, std::string dest, DecompressedFunc onCompleted) {
  // Counted here and not inside the task, so DecompressCoroutineCount() includes the new task as
  // soon as this call returns.
  auto count = std::make_shared<artifact::patch::CountedDecompression>();
  if (!Settings::StartCoroutine) {
    Settings::LogError("DownloadUtil.Decompress: no StartCoroutine slot");
    // Released by hand because `count` lives until the function returns, and the callback should
    // already see the lower number.
    count->Release();
    if (onCompleted) onCompleted(src, dest);
    return;
  }
  // The task gets its own share of `count`; if its host drops it midway, the destroyed frame lets
  // go of that share and the count still falls.
  Settings::StartCoroutine(artifact::patch::DecompressTask(std::move(src), std::move(dest),
                                                           std::move(onCompleted), count));
}

int32_t DownloadUtil::DecompressCoroutineCount() { return artifact::patch::mDecompressCoCount; }

// Takes effect when a running decompression is next stepped. Those inside Download are stopped as
// well and end with DownloadFileError; ones started after this call are not affected.
void DownloadUtil::StopDecompressTasks() { ++artifact::patch::g_decompress_epoch; }

}  // namespace AssetSystem
