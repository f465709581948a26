#pragma once
// The persistent component the hub's default StartCoroutine and StopCoroutine run frame tasks
// on, made on first use on a scene object of its own that survives scene loads. Main thread.
#include "app/singletons/system_singleton.h"
#include "engine/core/object.h"

namespace artifact::bundles {

class TaskHost : public SystemSingleton<TaskHost> {
 public:
  VORTA_OBJECT_TYPE("Artifact.Bundles.TaskHost")
  bool DoDontDestroyOnLoad() const override { return true; }
};

}  // namespace artifact::bundles
