/*
 * Keeps the error state of resource management in two static values: versionState holds the most
 * recent error, while VersionStates collects flags until something clears them. The named error
 * methods go through Raise, which updates both values and logs a warning; the transfer-related
 * ones pass through RaiseDownload first. DownloadMessage turns the downloader's outcomes into
 * calls to these methods, and OnDownloadMessage hands it out as a callback.
 */
#include <string_view>

#include "app/debug_log/d.h"
#include "resources/rms.h"

namespace {

void Raise(EVersionState last, EVersionState added, std::string_view name) {
  RMS::versionState = last;
  RMS::VersionStates = RMS::VersionStates | added;
  D::LogWarning(std::string(name));
}

// Adds DownloadError to the collected flags but not to versionState, so the last error still names
// the precise cause.
void RaiseDownload(EVersionState flag, std::string_view name) {
  Raise(flag, flag | EVersionState::DownloadError, name);
}

}  // namespace

bool RMS::ExistError(EVersionState state) {
  return (state & VersionStates) != EVersionState::Normal;
}
bool RMS::ExistUnknownError() { return ExistError(kUnknownErrorMask); }
void RMS::ClearError() { VersionStates = EVersionState::Normal; }
// Drops just the masked download flags; other collected errors and versionState stay, unlike in
// ResetVersionState, which resets both values.
void RMS::ClearDownloadError() { VersionStates = VersionStates & ~kDownloadErrorMask; }

void RMS::GameVersionError() {
  Raise(EVersionState::GameVersionError, EVersionState::GameVersionError, "GameVersionError");
}
void RMS::ResourceVersionError() {
  Raise(EVersionState::ResourceVersionError, EVersionState::ResourceVersionError,
        "ResourceVersionError");
}
void RMS::FTPCheckError() { RaiseDownload(EVersionState::FTPCheckError, "FTPCheckError"); }
void RMS::NetworkError() { RaiseDownload(EVersionState::NetworkError, "NetworkError"); }
void RMS::DownloadFileError() {
  RaiseDownload(EVersionState::DownloadFileError, "DownloadFileError");
}
void RMS::RetryCountExceededLimitError() {
  RaiseDownload(EVersionState::RetryCountExceededLimitError, "RetryCountExceededLimitError");
}
void RMS::NotSupportedHTTPContnentEncoding() {
  RaiseDownload(EVersionState::NotSupportedHTTPContnentEncoding,
                "NotSupportedHTTPContnentEncoding");
}
void RMS::LoadCheckError() {
  Raise(EVersionState::LoadCheckError, EVersionState::LoadCheckError, "LoadCheckError");
}
void RMS::LoadDataError() {
  Raise(EVersionState::LoadDataError, EVersionState::LoadDataError, "LoadDataError");
}
void RMS::SaveDataError() {
  Raise(EVersionState::SaveDataError, EVersionState::SaveDataError, "SaveDataError");
}
void RMS::BusyLoadError() {
  Raise(EVersionState::BusyLoadError, EVersionState::BusyLoadError, "BusyLoadError");
}
// Passes the current versionState back in as the last error, so a checksum failure shows up in
// VersionStates alone.
void RMS::ChecksumError() { Raise(versionState, EVersionState::ChecksumError, "ChecksumError"); }

const RMS::DownloadMessageHandler& RMS::OnDownloadMessage() {
  // Built once, so the returned reference stays valid for callers that keep it.
  static const DownloadMessageHandler handler = [](eDownloadMessage msg) { DownloadMessage(msg); };
  return handler;
}

void RMS::DownloadMessage(eDownloadMessage msg) {
  switch (msg) {
    case eDownloadMessage::Unknown:
    case eDownloadMessage::ManifestError:
    // These three count as a failed load check and leave DownloadError unset.
    case eDownloadMessage::UnpackFailed: LoadCheckError(); break;
    case eDownloadMessage::NetworkError: NetworkError(); break;
    case eDownloadMessage::DownloadFileError: DownloadFileError(); break;
    case eDownloadMessage::RetryCountExceededLimit: RetryCountExceededLimitError(); break;
    case eDownloadMessage::NotSurpportedEncoding: NotSupportedHTTPContnentEncoding(); break;
    case eDownloadMessage::CheckFileFailed:
      D::LogError("CheckFileFailed");
      ChecksumError();
      break;
    case eDownloadMessage::DownloadCompleted:
    case eDownloadMessage::DownloadNotCompleted: break;
  }
}

void RMS::ResetVersionState() {
  versionState = EVersionState::Normal;
  VersionStates = EVersionState::Normal;
}
