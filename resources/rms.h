#pragma once
// RMS: the resource facade's start-up steps. Main thread only.
#include "engine/tasks/enumerator.h"

class RMS {
 public:
  // Creates the bundle loader front and the bundle monitor (once per process) and binds the
  // hub's facade values to RMSGlobal; returns at once.
  static void OnStart();
  // Frame task: fetches the content root's "config.txt" and hands a non-empty text to
  // KRConfig.Deserilize. A failed request is logged; the configuration keeps its values.
  static vorta::Enumerator DownloadConfigTxt();

  static constexpr const char* kConfigFileName = "config.txt";
};
