#pragma once
// RMS: the resource facade's start-up steps and its accumulated error flags. Main thread only.
#include <cstdint>
#include <functional>

#include "engine/tasks/enumerator.h"
#include "patch/download_util.h"

// Start-up and download error flags; RMS keeps the last one raised and the OR of all.
enum class EVersionState : uint32_t {
  Normal = 0,
  GameVersionError = 2,
  DataVersionError = 4,
  FTPCheckError = 8,
  LoadCheckError = 16,
  LoadDataError = 32,
  SaveDataError = 64,
  NetworkError = 128,
  BusyLoadError = 256,
  RetryCountExceededLimitError = 512,
  NotSupportedHTTPContnentEncoding = 1024,
  DownloadFileError = 2048,
  DownloadError = 4096,
  ChecksumError = 8192,
  ResourceVersionError = 16384,
};

constexpr EVersionState operator|(EVersionState a, EVersionState b) {
  return static_cast<EVersionState>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr EVersionState operator&(EVersionState a, EVersionState b) {
  return static_cast<EVersionState>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr EVersionState operator~(EVersionState a) {
  return static_cast<EVersionState>(~static_cast<uint32_t>(a));
}

class RMS {
 public:
  using DownloadMessageHandler = std::function<void(eDownloadMessage)>;

  // Creates the bundle loader front, the bundle monitor (once per process), binds the hub's
  // facade values to RMSGlobal, creates the downloader facade, starts the download listener
  // and installs KRResource as the download-size sink; in the first start of the process it
  // also swaps in the in-use bundle copies a package update left. Returns at once.
  static void OnStart();
  // Frame task: the downloader facade's configuration download ("config.txt" under the data
  // version's platform folder), waited on to its end.
  static vorta::Enumerator DownloadConfigTxt();

  // ---- Error flags (rms_flags.cpp) ----
  // The flag raised last; the version check resets it to Normal when it starts.
  static inline EVersionState versionState = EVersionState::Normal;
  // The OR of every flag raised since the last clear.
  static inline EVersionState VersionStates = EVersionState::Normal;
  static EVersionState VersionState() { return versionState; }
  static void SetVersionState(EVersionState state) { versionState = state; }
  static int32_t VersionStatesCode() { return static_cast<int32_t>(VersionStates); }

  static constexpr EVersionState kUnknownErrorMask = static_cast<EVersionState>(0x176);
  static constexpr EVersionState kDownloadErrorMask = static_cast<EVersionState>(0x1E88);

  // Whether any of the given flags is set.
  static bool ExistError(EVersionState state);
  static bool ExistUnknownError();
  // Drops every flag; versionState stays.
  static void ClearError();
  // Drops the download-error flags; the version and load flags stay.
  static void ClearDownloadError();

  // Each sets versionState to its flag (ChecksumError leaves it), adds its flags to
  // VersionStates and logs its own name as a warning.
  static void GameVersionError();
  static void ResourceVersionError();
  static void FTPCheckError();
  static void NetworkError();
  static void DownloadFileError();
  static void RetryCountExceededLimitError();
  static void NotSupportedHTTPContnentEncoding();
  static void LoadCheckError();
  static void LoadDataError();
  static void SaveDataError();
  static void BusyLoadError();
  static void ChecksumError();

  // One handler forwarding to DownloadMessage, made on first use and kept.
  static const DownloadMessageHandler& OnDownloadMessage();
  // Maps a download outcome onto the flags.
  static void DownloadMessage(eDownloadMessage msg);

  // Both flag fields back to Normal (tests).
  static void ResetVersionState();
};
