#pragma once
// KRResource: the resource facade component the scripts and the host call. This file holds its
// start-up surface: the start-up task (version check, configuration download), the
// configuration values and the script update. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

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

 private:
  static inline vorta::Ref<KRResource> instance_;
};
