#pragma once
// KRResource: the resource facade component the scripts and the host call. This file holds its
// start-up surface: the start-up task (version check, configuration download), the
// configuration values and the script update. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/tasks/enumerator.h"

class KRResource : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("KRResource")

  using DoneHandler = std::function<void()>;
  using FailedHandler = std::function<void(const std::string& reason)>;

  // False until the task Initialize starts has ended; never cleared again.
  static inline bool initialized = false;

  // The single component; a scene object "KRResource" carrying it is created when none exists.
  static KRResource& instance();

  // Starts the start-up task on CoroutineMgr and returns at once.
  static void Initialize();
  // The start-up task's body.
  static vorta::Enumerator InitializeTask();

  static bool EnableUpdateData();
  // Whether the bundle list check made a first-start copy of the shipped list.
  static bool FirstDownload();
  static int32_t AssetBundleNum();

  // Frame task: logs "Start Donwload Config", runs RMS.DownloadConfigTxt on CoroutineMgr to its
  // end, then logs the two configuration values.
  static vorta::Enumerator DownloadConfigTxt();

  // Frame task: brings the persistent scripts up to the server's list, then calls onDone once;
  // calls onFailed with the reason instead when it gives up.
  static vorta::Enumerator UpdateLuaScripts(DoneHandler onDone, FailedHandler onFailed);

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

 private:
  static inline vorta::Ref<KRResource> instance_;
};
