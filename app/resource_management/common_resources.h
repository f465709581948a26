#pragma once
// Process-wide pooled resources shared by the resource classes: the frame-task events that
// asset caches park their waiting tasks on.
#include "app/resource_management/object_pool.h"
#include "app/schedulers/coroutine_mgr.h"

namespace ResourceManagement {

class CommonResources {
 public:
  static constexpr int init_event = 32;
  static constexpr int max_event_cached = 64;

  using EventPool = ObjectPool<CoroutineMgr::CoroutineEvent>;

  static EventPool eventPool;

  // An empty event pool again (tests).
  static void ResetStatics();
};

}  // namespace ResourceManagement
