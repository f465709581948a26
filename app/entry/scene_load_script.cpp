/*
 * Loads a game scene through one frame task in which each step waits for the one before.
 */
#include "app/entry/scene_load_script.h"

#include "app/resource_startup.h"
#include "app/schedulers/coroutine_mgr.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"

namespace {
constexpr int kAdditive = 1;
}  // namespace

// Load works through this object's Owner(), so its task must not outlive it.
SceneLoadScript::~SceneLoadScript() { StopAllTasks(); }

void SceneLoadScript::OnStart() { StartTask(Load()); }

vorta::Enumerator SceneLoadScript::Load() {
  Owner().SetPersistent();
  artifact::ResourceStartup* resources = artifact::ResourceStartup::Current();
  if (resources == nullptr) {
    vorta::EngineLog::Error("SceneLoadScript: no resource start-up installed");
    co_return;
  }
  // This step is a handle that is polled once a frame; the later two are enumerators, yielded to
  // be waited for.
  CoroutineMgr::CoroutineEx check =
      CoroutineMgr::StartCoroutineEx(resources->LoadResourcePath(true));
  while (check.IsRunning()) co_yield nullptr;
  vorta::Enumerator bundles = resources->InitializeBundleData(false);
  co_yield std::move(bundles);
  vorta::Enumerator scene = resources->LoadScene(kSceneName, true, -1, kAdditive, nullptr);
  co_yield std::move(scene);
}
