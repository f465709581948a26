#pragma once
// RMS: the resource facade's start-up steps. Main thread only.
#include "engine/tasks/enumerator.h"

class RMS {
 public:
  // Creates the bundle loader front, the bundle monitor (once per process), binds the hub's
  // facade values to RMSGlobal, creates the downloader facade and starts the download
  // listener; in the first start of the process it also swaps in the in-use bundle copies a
  // package update left. Returns at once.
  static void OnStart();
  // Frame task: fetches the content root's "config.txt" and hands a non-empty text to
  // KRConfig.Deserilize. A failed request is logged; the configuration keeps its values.
  static vorta::Enumerator DownloadConfigTxt();

  static constexpr const char* kConfigFileName = "config.txt";
};
