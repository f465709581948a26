#pragma once
// DownloadSizeSink: where the patch updater reports download sizes and asks for the player's
// go-ahead. The resource facade (a higher layer) implements it and installs it when it starts;
// tests install fakes. Main thread only.
//
// With nothing installed the updater drops the sizes (logging that it did), takes the download
// as confirmed, so no update waits for ever, and reads a loose-download threshold of 0.
#include <cstdint>
#include <memory>
#include <utility>

namespace artifact::patch {

class DownloadSizeSink {
 public:
  virtual ~DownloadSizeSink() = default;

  // The installed implementation, or null.
  static DownloadSizeSink* Current() { return InstalledSlot().get(); }
  // Replaces the installed implementation; null uninstalls it.
  static void Install(std::unique_ptr<DownloadSizeSink> sink) { InstalledSlot() = std::move(sink); }

  // Byte sums of the changed entries of the small and the big catalog mask.
  virtual void SetSmallDownSize(int64_t bytes) = 0;
  virtual void SetBigDownSize(int64_t bytes) = 0;
  // Byte total of the coming download; asks the player to confirm it.
  virtual void SetDownSize(int64_t bytes) = 0;
  // Bytes downloaded so far.
  virtual void UPdateDownSize(uint64_t bytes) = 0;
  // Whether the player has let the download go on (no confirmation pending).
  virtual bool StartConfirmed() const = 0;
  // The start-up configuration's loose-download threshold.
  virtual int32_t AssetBundleNum() const = 0;

 private:
  static std::unique_ptr<DownloadSizeSink>& InstalledSlot() {
    static std::unique_ptr<DownloadSizeSink> installed;
    return installed;
  }
};

}  // namespace artifact::patch
