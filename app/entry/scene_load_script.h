#pragma once
// SceneLoadScript: an alternative start-up component that loads the first game scene from
// bundles. At start it runs one frame task: mark its scene object persistent and wait for the
// version check (a CoroutineMgr task), then the bundle list load, then the additive load of
// scene "M1003". Nothing in the host refers to it; a scene may carry it. Main thread only.
#include "engine/core/component.h"
#include "engine/tasks/enumerator.h"

class SceneLoadScript : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("SceneLoadScript")

  static constexpr const char* kSceneName = "M1003";

  void OnStart() override;
  ~SceneLoadScript() override;

 private:
  vorta::Enumerator Load();
};
