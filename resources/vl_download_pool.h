#pragma once
// VL::DownloadPool: at most MaxDownload looping downloads (vl_web_request.h) at once. Each
// download holds a slot, its token in NowDownloadList, from the start of its routine until
// just before its completion callback, or else until its routine ends, however it ends (its
// loop over, its host stopped or destroyed, a callback raising). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/tasks/enumerator.h"
#include "resources/vl_web_request.h"

namespace VL {

class DownloadPool {
 public:
  static inline int32_t MaxDownload = 20;
  static inline std::vector<Token> NowDownloadList;

  // Waits frame by frame for a free slot, then starts DownloadRoutine as a task of
  // `behaviour` (which hosts it) and ends. A token is made when state is null.
  static vorta::Enumerator Download(Token state, vorta::Ref<vorta::Behaviour> behaviour,
                                    std::string url, CompleteCallback completion,
                                    FailCallback failure, ProgressCallback progress,
                                    int32_t reTryCount = VLWebRequest::DEFAULT_TRY_COUNT);
  static vorta::Enumerator DownloadToFile(Token state, vorta::Ref<vorta::Behaviour> behaviour,
                                          std::string url, std::string savePath,
                                          CompleteCallback completion, FailCallback failure,
                                          FileProgressCallback progress,
                                          int32_t reTryCount = VLWebRequest::DEFAULT_TRY_COUNT);
  // Take the slot and run the looping request.
  static vorta::Enumerator DownloadRoutine(Token state, std::string url,
                                           CompleteCallback completion, FailCallback failure,
                                           ProgressCallback progress, int32_t reTryCount);
  static vorta::Enumerator DownloadToFileRoutine(Token state, std::string url, std::string savePath,
                                                 CompleteCallback completion, FailCallback failure,
                                                 FileProgressCallback progress, int32_t reTryCount);

  // Empties the list and puts MaxDownload back (tests).
  static void ResetStatics();

 private:
  static vorta::Enumerator WaitForSlot(Token state, vorta::Ref<vorta::Behaviour> behaviour,
                                       std::string url,
                                       std::function<vorta::Enumerator(Token)> routine);
  class Slot;
  static CompleteCallback LeavingFirst(std::shared_ptr<Slot> slot, CompleteCallback completion);
};

}  // namespace VL
