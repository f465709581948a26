#pragma once
// KRResource: the resource facade component the scripts and the host call. One class over one
// source file per area: the start-up surface (kr_resource.cpp: the start-up task with its
// version check, configuration download and version dialog, configuration values, script
// update), error predicates and download sizes (kr_resource_flags.cpp), asset requests by name
// (kr_resource_load.cpp) and the file and text helpers (kr_resource_files.cpp). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/schedulers/coroutine_mgr.h"
#include "engine/assets/scene_loading.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/log/engine_log.h"
#include "engine/lua/value.h"
#include "engine/tasks/enumerator.h"

namespace vorta {
class SceneObject;
class UiText;
}  // namespace vorta

// The host callback of a load: (asset name, asset, the caller's extra arguments, or none).
class KRResourceLoadCallback {
 public:
  using Args = std::shared_ptr<std::vector<vorta::lua::Value>>;
  using Function =
      std::function<void(const std::string& assetName, vorta::Ref<vorta::Object> asset, Args args)>;

  KRResourceLoadCallback() = default;
  KRResourceLoadCallback(std::nullptr_t) {}
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, KRResourceLoadCallback> &&
           std::is_constructible_v<Function, F>) KRResourceLoadCallback(F f)
      : f_(std::move(f)) {}

  void Invoke(const std::string& assetName, vorta::Ref<vorta::Object> asset, Args args) const {
    if (f_) f_(assetName, std::move(asset), std::move(args));
  }
  void operator()(const std::string& assetName, vorta::Ref<vorta::Object> asset, Args args) const {
    Invoke(assetName, std::move(asset), std::move(args));
  }
  explicit operator bool() const { return static_cast<bool>(f_); }

 private:
  Function f_;
};

class KRResource : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("KRResource")

  using DoneHandler = std::function<void()>;
  using FailedHandler = std::function<void(const std::string& reason)>;
  using KRResourceEvent = std::function<void()>;

  ~KRResource() override;

  // True once the task of the last Initialize has ended.
  static inline bool initialized = false;
  // Counters the scripts read; nothing in the host changes them.
  static inline int32_t loadFileCount = 0;
  static inline int32_t loadFiles = 0;

  // The single component; a scene object "KRResource" carrying it is created when none exists.
  static KRResource& instance();

  // Clears initialized, stops the start-up task of an earlier call that still runs, and starts
  // a new one on CoroutineMgr; returns at once.
  static void Initialize();
  // The start-up task's body: the version check, then the configuration download, then
  // initialized is set, whatever the check found.
  static vorta::Enumerator InitializeTask();

  // Starts the version check on CoroutineMgr. luaCallback (may be empty) is called when the
  // check ends with neither a game version error nor a resource version error.
  static void CheckVersion(std::function<void()> luaCallback);
  static vorta::Enumerator CheckVersionTask(std::function<void()> luaCallback);
  // False without the GameVersionError flag; with it logs "IsGameVersionError", starts the
  // version dialog on the component and answers true.
  static bool IsGameVersionError();
  // The ResourceVersionError flag; when set logs and raises onResourceVersionError.
  static bool IsResourceVersionError();
  // Frame task: fetches the store link list, then shows the version dialog in the device's
  // language; its confirm button opens the store link (https links only).
  vorta::Enumerator CheckVersionCoroutine_Sub_OpenDownloadStore();

  // The version dialog, supplied by the scene that carries the component; empty on a component
  // made by instance().
  vorta::Ref<vorta::SceneObject> uiKRResource;
  vorta::Ref<vorta::UiText> text_Title;
  vorta::Ref<vorta::UiText> text_Content;
  // A component implementing artifact::resources::ClickHub.
  vorta::Ref<vorta::Component> event_Check;
  vorta::Ref<vorta::UiText> text_Button;
  vorta::Ref<vorta::SceneObject> text_ExtraCheck;
  vorta::Ref<vorta::SceneObject> image_False;
  vorta::Ref<vorta::SceneObject> image_Cancel;

  static bool EnableUpdateData();
  // Whether the bundle list check made a first-start copy of the shipped list (the loader
  // front's flag).
  static bool FirstDownload();
  static void SetFirstDownload(bool value);
  static int32_t AssetBundleNum();

  // Frame task: logs "Start Donwload Config", runs RMS.DownloadConfigTxt on CoroutineMgr to its
  // end, then logs the two configuration values.
  static vorta::Enumerator DownloadConfigTxt();

  // Frame task: brings the persistent scripts up to the server's list, then calls onDone once;
  // calls onFailed with the reason instead when it gives up.
  static vorta::Enumerator UpdateLuaScripts(DoneHandler onDone, FailedHandler onFailed);
  // Scripts downloaded so far over scripts to download in the last update; read-only for Lua.
  static inline float luaProgress = 0;
  // Seconds of real time between two stall checks of a script download.
  static inline int32_t cCheckDownLoadTime = 30;
  // Restarts of a stalled script download before the update gives up.
  static inline int32_t cCheckReDownLoadCount = 3;
  // Seconds of real time the script list request may take.
  static inline double luaListTimeout = 60;

  // ---- Asset requests by name (kr_resource_load.cpp) ----
  using LoadArgs = KRResourceLoadCallback::Args;

  // Starts DoLoad on CoroutineMgr through the instance and returns; the lock name is not used.
  static void Load(std::string assetName, std::string lockName, KRResourceLoadCallback callback,
                   LoadArgs args = nullptr);
  // Frame task: RMS.LoadEx as a CoroutineMgr task of its own, then, in a later frame, the
  // callback with the asset when there is one. A failed load never calls back.
  static vorta::Enumerator DoLoad(std::string assetName, KRResourceLoadCallback callback,
                                  LoadArgs args);
  // One object from the built-in resources, or none.
  static vorta::Ref<vorta::Object> ResourcesLoad(std::string_view path);
  // Gives back one reference of the asset of that name.
  static void Unload(std::string_view lockName);
  static bool CheckAsset(std::string_view assetName);
  // No effect; none.
  vorta::Ref<vorta::Object> LoadResImmediately(std::string_view assetName,
                                               std::string_view aAbFile);
  // No effect; the callback never runs.
  static void LoadResByAB(std::string_view assetName, std::string_view lockName,
                          std::string_view aAbName, KRResourceLoadCallback callback, LoadArgs args);
  // No effect; none.
  static std::shared_ptr<vorta::SceneLoadOperation> EditorLoadSceneAsync(std::string_view assetName,
                                                                         vorta::LoadSceneMode mode);
  // Writes msg to the engine log at logType, whether or not debug mode is on.
  static void Log(std::string_view msg, vorta::LogLevel logType);
  // KRConfig.Deserilize of the text.
  static void OnConfigLoaded(std::string_view configText);

  // ---- Data assets for Lua (kr_resource_data.cpp) ----
  // Loads a text asset through Load and hands its bytes to func as a Packet or a binary reader
  // (LoadDataCallback), with [func, args] as func's third argument. A missing asset reaches
  // nobody.
  static void LoadData(std::string assetName, vorta::lua::LuaFunction func, LoadArgs args);
  // The built-in text asset at path handed on at once as a binary reader, with [func] as the
  // third argument; nothing when the resource is missing.
  static void ResourcesLoadData(std::string_view path, vorta::lua::LuaFunction func);
  // The data callback: args[0] is the Lua function; args[1], when not nil, chooses the form.
  static void LoadDataCallback(const std::string& assetName, vorta::Ref<vorta::Object> asset,
                               LoadArgs args);

  // ---- File and text helpers (kr_resource_files.cpp) ----
  // Names are relative to the persistent data folder and must pass
  // vorta::io::IsSafeRelativeName after trimming; folders must resolve inside that folder (the
  // folder itself included). A refused name or path is logged as an error and nothing changes.
  //
  // The UTF-8 text of the file without its byte-order mark; "" for a missing file.
  static std::string ReadText(const std::string& fileName);
  // Replaces the file atomically with the text as UTF-8 with a byte-order mark; an empty or
  // missing text does nothing.
  static void WriteText(const std::string& fileName, const std::optional<std::string>& text);
  static void RemoveFile(const std::string& fileName);
  // Deletes every file and subfolder of the folder; the folder stays.
  static void DelDirectoryAll(const std::string& path);
  static void DelDirectorySAll(const std::vector<std::string>& paths);
  // Blocking GET of the version root's (subdir + fileName), with "ResourcesAndroid/" in front
  // when bPlotFormPath: the body with every U+FEFF removed, or none after the error lines (a
  // failed request, or DownloadTextTimeout seconds without an answer).
  static std::optional<std::string> DownloadText(const std::string& fileName, bool bPlotFormPath,
                                                 const std::string& subdir);
  static inline double DownloadTextTimeout = 10.0;

  // ---- Error predicates, download sizes and events (kr_resource_flags.cpp) ----
  static bool IsNetworkError();
  // Whether no content host is chosen (RMSGlobal.HTTP_PATH_INDEX below 0).
  static bool IsNetworkIndexError();
  // `exit` and `action` are accepted and not used.
  static bool IsDownloadError(bool exit, const std::function<void()>& action = {});
  // Calls action once per call while the flag is set.
  static bool IsChecksumError(const std::function<void()>& action = {});
  static bool IsServerVersionError(const std::function<void()>& editorAction = {});
  static bool IsGameDataError(bool loadDataSuccess) { return !loadDataSuccess; }
  static bool IsUnknownError();
  // Always false; logs when `need`.
  static bool IsNeedToRestartGame(bool need);

  // Byte sizes: the integer field takes the size truncated; KB, MB and GB are 32-bit float
  // quotients by 1,024. SetDownSize also restarts progress and asks the scripts to confirm
  // the download (check_start_download); the updater waits until they clear it.
  static void SetSmallDownSize(double aDownSize);
  static void SetBigDownSize(double aDownSize);
  static void SetDownSize(double aDownSize);
  // Bytes downloaded so far; progress is 0 while no total is known.
  static void UPdateDownSize(uint64_t aDownSize);

  static inline float loadProgress = 0;
  static inline bool check_start_download = false;
  static inline int64_t checkSize = 0;
  static inline uint64_t download_size = 0;
  static inline float download_sizeKB = 0, download_sizeMB = 0, download_sizeGB = 0;
  static inline int64_t need_download_size = 0;
  static inline float need_download_sizeKB = 0, need_download_sizeMB = 0, need_download_sizeGB = 0;
  static inline int64_t need_small_download_size = 0;
  static inline float need_small_download_sizeKB = 0, need_small_download_sizeMB = 0,
                      need_small_download_sizeGB = 0;
  static inline int64_t need_big_download_size = 0;
  static inline float need_big_download_sizeKB = 0, need_big_download_sizeMB = 0,
                      need_big_download_sizeGB = 0;

  // Skipped while empty.
  static inline KRResourceEvent onSaveDataError;
  static inline KRResourceEvent onResourceVersionError;
  static inline KRResourceEvent onLoadDataError;
  static inline KRResourceEvent onLoadCheckError;

  // ---- Bundle update drivers (kr_resource_update.cpp) ----
  // Each starts its task on CoroutineMgr for the instance and returns at once; the task sets
  // its completion flag on the instance.
  //
  // The local list read and digested; then CheckManifestCompleted, which stays set.
  static void CheckManifest();
  // The byte totals of the two catalog masks into need_small_download_size and
  // need_big_download_size; then CheckDownloadSizeCompleted, which stays set.
  static void CheckDownloadSize(uint16_t smallCatalog, uint16_t bigCatalog);
  // Brings the catalog's bundles up to the server list when its digest differs from the local
  // one, then reloads the list; DownloadAndReloadCompleted is false while it runs and set
  // only when it ends with the list reloaded. A checksum, download or unpack failure raises
  // onSaveDataError and leaves it false. A stop for CancelDownload or a server version error
  // raises nothing: scripts test IsServerVersionError beside the flag.
  static void DownloadAndLoadAssets(uint16_t catalog = 65535);

  vorta::Enumerator CheckManifestTask();
  vorta::Enumerator CheckDownloadSizeTask(uint16_t smallCatalog, uint16_t bigCatalog);
  vorta::Enumerator DownloadAndLoadAssetsTask(uint16_t catalog);

  // Status read by the scripts; FirstDownload (above) and DownloadCoroutine also written.
  bool FirstLoad = true;
  bool CheckManifestCompleted = false;
  bool CheckDownloadSizeCompleted = false;
  bool DownloadAndReloadCompleted = false;
  bool DownloadCompleted = true;
  bool DownloadProcessRunning = false;
  bool DownloadCheckFinished = false;
  bool NeedDownload = false;
  bool DownloadError = false;
  // Never written by the host: the starters do not keep their handles.
  std::shared_ptr<CoroutineMgr::CoroutineEx> DownloadCoroutine;

  // The start-up, size and event statics back to their initial values (tests).
  static void ResetStatics();

 private:
  static inline CoroutineMgr::CoroutineEx startup_task_;
  static inline vorta::Ref<KRResource> instance_;
};
