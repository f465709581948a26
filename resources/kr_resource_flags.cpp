/*
 * Keeps the download sizes, progress and error checks of an update in KRResource's static state.
 * The patch updater reaches the sizes through a sink, whose calls forward to the static methods
 * here. SetDownSize stores the total, clears the progress and raises check_start_download;
 * UPdateDownSize then measures received bytes against that total, so the total has to be set
 * first. The error checks ask RMS, RMSGlobal or the bundle downloader afresh on each call, and
 * ResetStatics puts the starting values back.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "patch/asset_bundle_downloader.h"
#include "patch/download_size_sink.h"
#include "resources/kr_resource.h"
#include "resources/kr_resource_flags.h"
#include "resources/rms.h"
#include "resources/rms_global.h"

namespace {

// Points at the four fields of one size group, so that StoreSize can serve the small, big and
// total groups alike. It owns nothing.
struct SizeFields {
  int64_t* bytes;
  float* kb;
  float* mb;
  float* gb;
};

// A Lua number past the 64-bit range, or not a number at all, must not reach the cast.
int64_t Truncated(double size) {
  // Casting a double outside the int64 range is undefined behaviour, so NaN and infinities become
  // 0 and larger values are pinned to the limits.
  if (!std::isfinite(size)) return 0;
  constexpr double kLimit = 9.2233720368547748e18;  // 2^63
  // The test is >= because 2^63 is one above the largest int64, which a double can't hold exactly.
  if (size >= kLimit) return std::numeric_limits<int64_t>::max();
  if (size <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(size);
}

// Each unit is derived from the one before: 3145728 bytes give 3072 KB, 3 MB and about 0.0029 GB.
void StoreSize(const SizeFields& f, double size, const char* format) {
  *f.bytes = Truncated(size);
  *f.kb = static_cast<float>(size) / 1024.0f;
  *f.mb = *f.kb / 1024.0f;
  *f.gb = *f.mb / 1024.0f;
  D::Log(format, *f.gb, *f.mb, *f.kb);
}

// The size fields of KRResource as the patch updater sees them.
class KRResourceSizeSink : public artifact::patch::DownloadSizeSink {
 public:
  void SetSmallDownSize(int64_t bytes) override {
    KRResource::SetSmallDownSize(static_cast<double>(bytes));
  }
  void SetBigDownSize(int64_t bytes) override {
    KRResource::SetBigDownSize(static_cast<double>(bytes));
  }
  void SetDownSize(int64_t bytes) override { KRResource::SetDownSize(static_cast<double>(bytes)); }
  void UPdateDownSize(uint64_t bytes) override { KRResource::UPdateDownSize(bytes); }
  // The flag means "still waiting", hence the negation: after SetDownSize this answers false until
  // the flag is cleared.
  bool StartConfirmed() const override { return !KRResource::check_start_download; }
  int32_t AssetBundleNum() const override { return KRResource::AssetBundleNum(); }
};

}  // namespace

bool KRResource::IsNetworkError() { return RMS::ExistError(EVersionState::NetworkError); }

bool KRResource::IsNetworkIndexError() { return RMSGlobal::HTTP_PATH_INDEX < 0; }

bool KRResource::IsDownloadError(bool /*exit*/, const std::function<void()>& /*action*/) {
  const bool set = RMS::ExistError(EVersionState::DownloadError);
  if (set) D::LogError("IsDownloadError");
  return set;
}

// The action runs on every call that finds the error set, so a caller polling twice triggers it
// twice.
bool KRResource::IsChecksumError(const std::function<void()>& action) {
  const bool set = RMS::ExistError(EVersionState::ChecksumError);
  if (set) {
    D::LogError("File checksum error!");
    if (action) action();
  }
  return set;
}

bool KRResource::IsServerVersionError(const std::function<void()>& /*editorAction*/) {
  const bool set = AssetBundleSystem::AssetBundleDownloader::Inst().ServerVersionError();
  if (set) D::LogError("IsServerVersionError");
  return set;
}

bool KRResource::IsResourceVersionError() {
  const bool set = RMS::ExistError(EVersionState::ResourceVersionError);
  if (set) {
    D::LogError("IsResourceVersionError");
    // As with the checksum action, the handler runs again on each call while the error stands.
    if (onResourceVersionError) onResourceVersionError();
  }
  return set;
}

bool KRResource::IsUnknownError() { return RMS::ExistUnknownError(); }

bool KRResource::IsNeedToRestartGame(bool need) {
  if (need) D::LogError("IsNeedToRestartGame");
  return false;
}

void KRResource::SetSmallDownSize(double aDownSize) {
  StoreSize({&need_small_download_size, &need_small_download_sizeKB, &need_small_download_sizeMB,
             &need_small_download_sizeGB},
            aDownSize, "SetSmallDownSize  GB:{0}  MB:{1}  KB:{2}");
}

void KRResource::SetBigDownSize(double aDownSize) {
  StoreSize({&need_big_download_size, &need_big_download_sizeKB, &need_big_download_sizeMB,
             &need_big_download_sizeGB},
            aDownSize, "SetBigDownSize  GB:{0}  MB:{1}  KB:{2}");
}

// Unlike the small and big setters, this one also begins a new measurement: progress returns to 0
// and the start waits for confirmation.
void KRResource::SetDownSize(double aDownSize) {
  StoreSize(
      {&need_download_size, &need_download_sizeKB, &need_download_sizeMB, &need_download_sizeGB},
      aDownSize, "SetDownSize  GB:{0}  MB:{1}  KB:{2}");
  download_size = 0;
  loadProgress = 0;
  check_start_download = true;
}

// Expects the running total of received bytes, not an increment, since each call overwrites the
// fields.
void KRResource::UPdateDownSize(uint64_t aDownSize) {
  const float done = static_cast<float>(aDownSize);
  download_sizeKB = done / 1024.0f;
  download_sizeMB = download_sizeKB / 1024.0f;
  download_sizeGB = download_sizeMB / 1024.0f;
  // With no total set the progress stays 0 instead of dividing by zero. For a total of 4194304
  // bytes, 1048576 received give 0.25; the result isn't capped at 1.
  loadProgress = need_download_size == 0 ? 0.0f : done / static_cast<float>(need_download_size);
}

void KRResource::ResetStatics() {
  initialized = false;
  loadFileCount = 0;
  loadFiles = 0;
  luaProgress = 0;
  // These three return to working defaults, not zero, because UpdateLuaScripts uses them as its
  // stall window in seconds, its retry count and its list timeout.
  cCheckDownLoadTime = 30;
  cCheckReDownLoadCount = 3;
  luaListTimeout = 60;
  loadProgress = 0;
  check_start_download = false;
  checkSize = 0;
  download_size = 0;
  download_sizeKB = download_sizeMB = download_sizeGB = 0;
  need_download_size = 0;
  need_download_sizeKB = need_download_sizeMB = need_download_sizeGB = 0;
  need_small_download_size = 0;
  need_small_download_sizeKB = need_small_download_sizeMB = need_small_download_sizeGB = 0;
  need_big_download_size = 0;
  need_big_download_sizeKB = need_big_download_sizeMB = need_big_download_sizeGB = 0;
  onSaveDataError = nullptr;
  onResourceVersionError = nullptr;
  onLoadDataError = nullptr;
  onLoadCheckError = nullptr;
  // The task is stopped first, while startup_task_ still refers to it.
  if (startup_task_.IsRunning()) startup_task_.Stop();
  startup_task_ = {};
}

namespace artifact::resources {

void InstallDownloadSizeSink() {
  // The sink has no state of its own, so replacing it loses no sizes.
  patch::DownloadSizeSink::Install(std::make_unique<KRResourceSizeSink>());
}

}  // namespace artifact::resources
