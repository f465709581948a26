#pragma once
// Scenes from open scene bundles: asynchronous loads with held activation, the current-scene
// switch, and the loaded and unloaded events.
//
// A scene is named by its path in the bundle ("assets/scenes/town.vorta") or by its file name
// without extension ("town"), which is also the name of the loaded Scene. While a scene
// bundle is open its scenes are in the scene library under both names, so the Player's own
// scene loads find them too.
#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/asset_operation.h"
#include "engine/core/event.h"
#include "engine/core/scene.h"

namespace vorta {

// Progress rises to 0.9 and stays there while activation is not allowed; once allowed, the
// scene is built at the end of that frame and the operation completes.
class SceneLoadOperation : public AssetOperation {
 public:
  VORTA_OBJECT_TYPE("Vorta.SceneLoadOperation")
  SceneLoadOperation(std::string path, LoadSceneMode mode);

  bool AllowActivation() const { return allow_activation_; }
  void SetAllowActivation(bool allow) { allow_activation_ = allow; }
  // The loaded scene once done (null on failure or once unloaded again).
  Scene* LoadedScene() const { return scene_.GetOrNull(); }
  const std::string& Path() const { return path_; }
  LoadSceneMode Mode() const { return mode_; }

 private:
  bool Finish() override;
  bool ReadyToFinish() const override { return allow_activation_; }
  std::string path_;
  LoadSceneMode mode_;
  bool allow_activation_ = true;
  Ref<Scene> scene_;
};

class SceneLoading {
 public:
  // Null (and logged) when no open scene bundle holds the scene or there is no player.
  static std::shared_ptr<SceneLoadOperation> LoadAsync(std::string_view path_or_name,
                                                       LoadSceneMode mode);
  // Unloads a loaded scene at the end of the frame; completes once it is gone. Null for the
  // persistent scene or a scene that is not loaded.
  static std::shared_ptr<Operation> UnloadAsync(Scene* scene);
  // The loaded scene of that path or name; null when none.
  static Scene* FindLoaded(std::string_view path_or_name);
  // Makes the loaded scene of that path or name the active one; false when none is loaded.
  static bool SetActiveScene(std::string_view path_or_name);
  // Full path of a scene of an open scene bundle, from its path or name; empty when none.
  static std::string Resolve(std::string_view path_or_name);

  // Raised when a load through this class has built its scene, and for every scene that a
  // load or unload through it removed (with the scene's name).
  static Event<Scene*, LoadSceneMode>& Loaded();
  static Event<const std::string&>& Unloaded();

  // Puts the open scene bundles' scenes in the scene library (again, after a library reset).
  static void EnsureSceneSource();
};

}  // namespace vorta
