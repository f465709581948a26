#pragma once
// AssetBundleSystem::AssetBundleDownloader: the one entry point through which the rest of the
// client reaches the update driver. A persistent singleton component whose Init makes the
// driver, binds the hub's CopyFromShipped slot to DownloadUtil::Download and installs the
// on-demand package source; everything else
// forwards to the driver, hands out its frame tasks (the caller runs them; the facade starts
// nothing) and passes the pause and quit callbacks on. Members marked guarded do nothing, or
// give an empty value, while no driver exists; the others need it. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/singletons/mono_singleton.h"
#include "engine/tasks/enumerator.h"
#include "patch/downloader.h"

namespace AssetBundleSystem {

// Constants of the bundle build pipeline.
class AssetBundleBuildPipelineSettings {
 public:
  // The bundle the build puts the engine's built-in shaders into.
  static constexpr std::string_view BUILT_IN_SHADER_NAME = "built_in_shaders";
};

class AssetBundleDownloader : public MonoSingleton<AssetBundleDownloader> {
 public:
  VORTA_OBJECT_TYPE("AssetBundleSystem.AssetBundleDownloader")

  static constexpr double ONE_MB = 1048576.0;

  void Init() override;

  // Whether the driver exists.
  bool Ready() const { return mDownloader != nullptr; }
  // The driver; null before Init.
  Downloader* GetDownloader() const { return mDownloader.get(); }

  bool AutoSaveFile() const { return mDownloader->AutoSaveFile; }
  void SetAutoSaveFile(bool value) { mDownloader->AutoSaveFile = value; }
  int32_t UnpackCoroutineCount() const { return mDownloader->UnpackCoroutineCount(); }
  int32_t WaitingUnpackCoroutineCount() const { return mDownloader->WaitingUnpackCoroutineCount(); }
  int32_t VerifyFilesCount() const { return mDownloader->VerifyFilesCount(); }
  int32_t MaxVerifyFilesCount() const { return mDownloader->MaxVerifyFilesCount(); }
  DownloaderState State() const { return mDownloader->State; }
  ::AssetBundleSystem::PatchState PatchState() const { return mDownloader->PatchState; }
  bool NeedToRestartGame() const { return mDownloader->NeedToRestartGame; }
  bool Error() const { return mDownloader->Error(); }
  const std::optional<::AssetBundleSystem::FileCacheInfo>& FileCacheInfo() const {
    return mDownloader->FileCacheInfo();
  }
  bool StartUnpack() const { return mDownloader->StartUnpack(); }
  void SetStartUnpack(bool value) { mDownloader->SetStartUnpack(value); }
  bool ServerVersionError() const { return mDownloader->ServerVersionError; }
  bool ListOnDownloading() const { return mDownloader->ListOnDownloading; }
  bool CancelDownload() const { return mDownloader->CancelDownload; }
  bool CancelDownloadChecked() const { return mDownloader->CancelDownloadChecked; }
  void SetCancelDownloadChecked(bool value) { mDownloader->CancelDownloadChecked = value; }
  void SetNormalUnpackSpeed() { mDownloader->SetNormalUnpackSpeed(); }

  // Guarded; writing none keeps the driver's callback.
  Downloader::ProgressFunc OnProgress() const;
  void SetOnProgress(Downloader::ProgressFunc callback);
  Downloader::ProgressFunc OnUnpackProgress() const;
  void SetOnUnpackProgress(Downloader::ProgressFunc callback);
  Downloader::MessageFunc OnMessage() const;
  void SetOnMessage(Downloader::MessageFunc callback);

  int64_t DownloadBytesAll() const { return mDownloader->DownloadBytesAll(); }
  int64_t DownloadBytes() const { return mDownloader->DownloadBytes(); }
  double DownloadMBAll() const { return static_cast<double>(DownloadBytesAll()) / ONE_MB; }
  double DownloadMB() const { return static_cast<double>(DownloadBytes()) / ONE_MB; }

  // Guarded.
  void SetDownalodTitle(std::string title);
  void SetUnpackTitle(std::string title);

  // The driver's swap of in-use files, then NeedToRestartGame cleared, whatever the result.
  // Guarded (false).
  bool CheckTempPatchedList();
  void CloseUnpackTool() { mDownloader->CloseUnpackTool(); }

  // The tasks below are guarded: without a driver each logs an error and ends at once.
  vorta::Enumerator CheckDownloadSize(uint16_t smallCatalog, uint16_t bigCatalog);
  vorta::Enumerator DownloadFileCacheInfo();
  // Runs the driver's DownloadConfigTxt to its end.
  vorta::Enumerator DownloadConfigTxt();
  // Runs the driver's catalog update to its end.
  vorta::Enumerator DownloadAsset(uint16_t catalog);
  // Runs the driver's package update to its end, then sets CancelDownloadChecked.
  vorta::Enumerator DownloadPackage(std::function<bool(const std::string&)> assetBunldeUsed,
                                    std::string localListMD5, uint16_t catalog, bool slowMode,
                                    bool startUnpack, int32_t threadCount);

  // Guarded: a pause reaches the driver's pause handler; quit closes the package tool.
  void OnPause(bool paused) override;
  void OnQuit() override;

 private:
  std::unique_ptr<Downloader> mDownloader;
};

}  // namespace AssetBundleSystem
