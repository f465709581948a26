#pragma once
// AssetSystem::DownloadUtil: the HTTP downloads of the asset and patch systems, as frame tasks
// on the main thread. Class-wide only.
//
//   Download    a GET of Combine(webFolder, name) into "<savename>.temp" beside its
//               destination (vorta::FileTarget, itself written under a temporary name and
//               renamed when complete), at most DOWNLOAD_RETRY_COUNT attempts RETRY_WAIT apart
//               (one when not isHttp), then the decompression or the body as it is, the
//               optional check, and one rename over the destination. A check that fails, a
//               decompression that fails or a local file operation that fails deletes what was
//               staged and leaves the old destination untouched.
//   DownloadAs  a GET into a download target, handed to an output callable; gzip bodies are
//               inflated within the hub's DecompressedSizeLimit. A network failure is never
//               retried, an HTTP error only with `retry`.
//
// Every attempt aborts once kAttemptTimeout seconds of the engine's real-time clock have
// passed (the in-memory downloads too) and counts as a network failure. Progress is read from
// the request's live figure, reported only when it rises and never reset between attempts.
// Each task that runs to its end calls onCompleted exactly once; a task stopped earlier never
// does, and leaves its "<savename>.temp" behind.
//
// Other threads: a Download or DownloadAs task first stepped off the main thread becomes a
// pooled request record queued for the permanent CheckDownload task, which starts the download
// on the main thread; the asking task waits, step by step on its own thread, until the record
// is done (set after onCompleted returned). The queues and pools exist from first use, so a
// request made before CreateThreadListenerCoroutine waits in its queue until the listener runs.
// Every callback of a forwarded request runs on the main thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bundles/settings.h"
#include "engine/assets/texture.h"
#include "engine/core/object.h"
#include "engine/net/download_target.h"
#include "engine/net/web_types.h"
#include "engine/tasks/enumerator.h"
#include "engine/tasks/frame_task.h"

// Outcome of every download and update step.
enum class eDownloadMessage : int32_t {
  Unknown = 0,
  NetworkError = 1,
  ManifestError = 2,
  DownloadFileError = 3,
  DownloadCompleted = 4,
  UnpackFailed = 5,
  RetryCountExceededLimit = 6,
  NotSurpportedEncoding = 7,
  CheckFileFailed = 8,
  DownloadNotCompleted = 9,
};

enum class eDecompressMode : int32_t { DoNotDecompress = 0, Decompress = 1 };

namespace artifact::patch {

// An audio clip as DownloadAsAudioClip hands it over: the URL and type it was asked for, and
// the raw body once the request is done (empty while the body is still arriving). Decoding the
// bytes into samples belongs to the audio system, which is not built yet.
class AudioClipBody {
 public:
  AudioClipBody(std::string u, vorta::AudioType t) : url(std::move(u)), type(t) {}
  std::string url;
  vorta::AudioType type;
  std::string data;
  bool complete = false;
};

}  // namespace artifact::patch

namespace AssetSystem {

class DownloadUtil {
 public:
  class CompletedSignal;

  using CompletedFunc = std::function<void(eDownloadMessage)>;
  // (name, progress 0..1, bytes received so far)
  using FileProgressFunc = std::function<void(const std::string&, float, int64_t)>;
  // (url, progress 0..1)
  using ProgressFunc = std::function<void(const std::string&, float)>;
  using CheckAnswerFunc = std::function<void(bool)>;
  // (path of the file to check, answer) → the check as a frame task
  using CheckFileFunc = std::function<vorta::Enumerator(const std::string&, CheckAnswerFunc)>;
  using ActionFunc = std::function<void()>;
  using CreateHandlerFunc = std::function<std::shared_ptr<vorta::DownloadTarget>()>;
  // (target, Content-Encoding, signal) → whether the body was taken
  using OutputFunc =
      std::function<bool(vorta::DownloadTarget&, const std::string&, CompletedSignal&)>;
  using DecompressedFunc = std::function<void(const std::string&, const std::string&)>;
  using AudioClipFunc = std::function<void(const artifact::patch::AudioClipBody&)>;
  using Texture = vorta::Ref<vorta::Texture2D>;

  // Set by an output callable once it has stored the result; a download waits on it (a wait
  // that never throws). Pooled on the main thread.
  class CompletedSignal : public vorta::CustomWait {
   public:
    CompletedSignal() = default;
    bool Completed = false;
    bool KeepWaiting() override { return !Completed; }
  };

  // A file download asked for off the main thread. Written by the asking thread before it is
  // queued, read by the main thread afterwards; `done` with full ordering both ways.
  class QueueDownload {
   public:
    QueueDownload() = default;
    std::atomic<bool> done{false};
    std::string webFolder;
    std::string fileFolder;
    std::string name;
    CompletedFunc onCompleted;
    FileProgressFunc onProgress;
    eDecompressMode decompressMode = eDecompressMode::DoNotDecompress;
    CheckFileFunc onCheckFile;
    ActionFunc onDecompressCompleted;
    std::string savename;
    bool logError = true;
    bool isHttp = true;
    // The asking task ended before `done`: the download runs on, its callbacks are not called
    // (a check it gave counts as failed, so the file is not put in place).
    std::atomic<bool> abandoned{false};
  };

  // An in-memory download asked for off the main thread (as QueueDownload).
  class QueueDownloadAs {
   public:
    QueueDownloadAs() = default;
    std::atomic<bool> done{false};
    std::string webPath;
    CreateHandlerFunc onCreateDownloadHandler;
    OutputFunc onOutput;
    CompletedFunc onCompleted;
    ProgressFunc onProgress;
    bool logError = true;
    bool causeDownloadError = true;
    bool retry = true;
    std::atomic<bool> abandoned{false};
  };

  // The server-certificate check of secure requests: the HTTP client's standard validation
  // (chain of trust, validity, host name) always applies; when the hub's PUB_KEY is not empty,
  // the server's public key must in addition have exactly that text (vorta::PublicKeyHex:
  // upper-case hexadecimal of the subjectPublicKey bytes).
  class AcceptAllCertificatesSignedWithASpecificKeyPublicKey {
   public:
    AcceptAllCertificatesSignedWithASpecificKeyPublicKey() = default;
    // Any thread.
    static bool ValidateCertificate(std::span<const uint8_t> publicKey, std::string_view pinned);
    // The hook for one request, with PUB_KEY as it is now (read on the main thread); it runs
    // on the HTTP thread.
    vorta::CertificateHook Hook() const;
  };

  // ---- Constants and class-wide settings ----
  static constexpr int32_t DOWNLOAD_RETRY_COUNT = 30;
  static constexpr int32_t DOWNLOAD_AS_RETRY_COUNT = 30;
  static constexpr float RETRY_WAIT = 2.0f;
  static inline bool ADD_TIMESTAMP = true;
  static inline bool ADD_NO_CACHE_HEADER = false;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> CACHE_HEADER{{
      {"Cache-Control", "max-age=0, no-cache, no-store"},
      {"Pragma", "no-cache"},
  }};
  static constexpr std::string_view DOWNLOAD_FAIL = "下載檔案{0}失敗! Download url:{1}";
  static constexpr std::string_view DOWNLOAD_PATH_FAIL = "下載檔案{0}失敗!";
  static constexpr std::string_view NETWORK_ERROR = "請確認網路連接是否良好. Download url:{0}";

  // ---- File download ----
  static vorta::Enumerator Download(
      std::string webFolder, std::string fileFolder, std::string name,
      CompletedFunc onCompleted = {}, FileProgressFunc onProgress = {},
      CheckFileFunc onCheckFile = {},
      eDecompressMode decompressMode = eDecompressMode::DoNotDecompress,
      ActionFunc onDecompressCompleted = {}, std::string savename = {}, bool logError = true,
      bool isHttp = true);

  // ---- In-memory downloads ----
  // A null target from onCreateDownloadHandler means a memory target; an empty onOutput takes
  // every body.
  static vorta::Enumerator DownloadAs(std::string webPath,
                                      CreateHandlerFunc onCreateDownloadHandler,
                                      OutputFunc onOutput, CompletedFunc onCompleted = {},
                                      ProgressFunc onProgress = {}, bool logError = true,
                                      bool causeDownloadError = true, bool retry = true);
  // The holders must not be null; they keep their Data when a download fails.
  static vorta::Enumerator DownloadAsString(std::string webPath,
                                            std::shared_ptr<Output<std::string>> result,
                                            CompletedFunc onCompleted = {},
                                            ProgressFunc onProgress = {}, bool logError = true,
                                            bool causeDownloadError = true, bool retry = true);
  static vorta::Enumerator DownloadAsBytes(std::string webPath,
                                           std::shared_ptr<Output<std::vector<uint8_t>>> result,
                                           CompletedFunc onCompleted = {},
                                           ProgressFunc onProgress = {}, bool logError = true,
                                           bool causeDownloadError = true, bool retry = true);
  // The body decoded as an image (vorta::TextureTarget); one that does not decode ends with
  // NotSurpportedEncoding.
  static vorta::Enumerator DownloadAsTexture(std::string webPath,
                                             std::shared_ptr<Output<Texture>> result,
                                             CompletedFunc onCompleted = {},
                                             ProgressFunc onProgress = {}, bool logError = true,
                                             bool causeDownloadError = true, bool retry = true);
  // Each progress report after the first also hands the current attempt's clip to
  // onProgressAudio, and a download that succeeds hands over the finished clip (its bytes in
  // full) exactly once; `url` (or webPath when empty) names the clip.
  static vorta::Enumerator DownloadAsAudioClip(std::string webPath, AudioClipFunc onProgressAudio,
                                               vorta::AudioType audioType, std::string url = {},
                                               CompletedFunc onCompleted = {},
                                               ProgressFunc onProgress = {}, bool logError = true,
                                               bool causeDownloadError = true, bool retry = true);

  // The output callables of DownloadAsString and DownloadAsBytes: with no (or a blank)
  // Content-Encoding the body as the HTTP client decoded it (text by its declared charset, a
  // byte-order mark kept); with exactly "gzip" the inflated body (text as UTF-8); anything
  // else, a body that does not inflate, or a target that is not a memory target answers false
  // and leaves output->Data as it was. The signal is set in every case.
  static bool HandleCompressedText(vorta::DownloadTarget& target,
                                   const std::string& content_encoding, CompletedSignal& signal,
                                   const std::shared_ptr<Output<std::string>>& output);
  static bool HandleCompressedBytes(vorta::DownloadTarget& target,
                                    const std::string& content_encoding, CompletedSignal& signal,
                                    const std::shared_ptr<Output<std::vector<uint8_t>>>& output);

  // ---- Requests from other threads ----
  // Starts CheckDownload through the hub's StartCoroutine unless it already runs. Main thread.
  static void CreateThreadListenerCoroutine();
  // Each frame, forever: starts every queued request on the main thread, oldest first.
  static vorta::Enumerator CheckDownload();

  // ---- Checks for Download ----
  // False at once for a missing file; otherwise whether the hub's MD5 text of the file equals
  // md5Cur exactly (letter case counts). A file that cannot be read answers false.
  static vorta::Enumerator ChecMD5(std::string path, CheckAnswerFunc result, std::string md5Cur);
  // The same with the hub's CRC-32 across frames, read with `buffer` (which must outlive the
  // task).
  static vorta::Enumerator ChecCRC(std::string path, std::span<uint8_t> buffer,
                                   CheckAnswerFunc result, int64_t crcCur);

  // ---- Decompression ----
  // Runs the hub's DeCompressAsync(src, dest) as a task of its own through StartCoroutine,
  // then calls onCompleted(src, dest) once, whatever the outcome (a failure is logged; the
  // destination exists only when it succeeded). Main thread.
  static void Decompress(std::string src, std::string dest, DecompressedFunc onCompleted);
  static int32_t DecompressCoroutineCount();
  // Ends every decompression this utility runs (Decompress tasks, and the decompression step of
  // file downloads, which then report DownloadFileError) before its next step, so that
  // CompressManager, whose units they read, may be destroyed. Main thread.
  static void StopDecompressTasks();

  static std::string EscapeSpecialCharacter(std::string url) { return url; }

 private:
  static AcceptAllCertificatesSignedWithASpecificKeyPublicKey mCert;
  static inline vorta::FrameTask mCheckDownload;
};

}  // namespace AssetSystem
