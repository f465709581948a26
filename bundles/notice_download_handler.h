#pragma once
// AssetSystem::NoticeDownloadHandler: given the byte size of a coming download, logs the free
// space of the persistent data folder's storage next to the space needed, and keeps two flags:
// whether a notice is under way and whether the download may continue. It never holds a
// download back: every notice ends finished and allowing it. The hub keeps one
// (Settings::mNoticeHandler). Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace AssetSystem {

class NoticeDownloadHandler {
 public:
  // Free space in whole MiB on the file system holding a path; none when it cannot be read.
  using FreeSpaceFunc = std::function<std::optional<int64_t>(const std::string&)>;

  NoticeDownloadHandler() = default;

  void NoticeDownload(int64_t bytes) { _NoticeDownload(bytes); }
  void _NoticeDownload(int64_t bytes);
  bool NoticeDownloadContinue() const { return _NoticeDownloadContinue(); }
  bool _NoticeDownloadContinue() const { return mNoticeDownloadContinue; }
  bool NoticeDownloadFinished() const { return _NoticeDownloadFinished(); }
  bool _NoticeDownloadFinished() const { return !mOnNoticeDownload; }

  // The free-space query; vorta::io::FreeSpaceMB unless replaced (tests).
  FreeSpaceFunc FreeSpace;

 private:
  bool mNoticeDownloadContinue = false;
  bool mOnNoticeDownload = false;
};

}  // namespace AssetSystem
