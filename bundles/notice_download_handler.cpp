/*
 * A notice runs start to finish inside one call, so both flags hold their final values once it
 * returns.
 */
#include "bundles/notice_download_handler.h"

#include <exception>

#include "bundles/settings.h"
#include "engine/io/files.h"

namespace AssetSystem {

void NoticeDownloadHandler::_NoticeDownload(int64_t bytes) {
  // A size of zero or less skips the query and the log but still allows the download.
  if (bytes > 0) {
    mOnNoticeDownload = true;
    // A failed query or log line only skips the line.
    try {
      const std::optional<int64_t> free =
          FreeSpace ? FreeSpace(Settings::persistentDataPath())
                    : vorta::io::FreeSpaceMB(Settings::persistentDataPath());
      if (free) {
        Settings::Log("Avalible: {0} MB Need: {1} MB", *free,
                      bytes / Settings::ONE_MEGABYTES_TO_BYTES);
      }
    } catch (const std::exception&) {
    }
  }
  mNoticeDownloadContinue = true;
  mOnNoticeDownload = false;
}

}  // namespace AssetSystem
