#pragma once
// Scenes: each loaded scene holds its root scene objects. Scenes are built by name from the
// scene library, where code, tests and the asset layer register builders or sources.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace vorta {

class SceneObject;

enum class LoadSceneMode {
  Single,    // non-persistent objects of every loaded scene are destroyed first
  Additive,  // the new scene joins the loaded ones
};

class Scene : public Object {
 public:
  VORTA_OBJECT_TYPE("Vorta.Scene")
  explicit Scene(std::string name);
  ~Scene() override;

  bool IsLoaded() const { return loaded_; }
  // The scene holding persistent objects; never unloaded by a single load.
  bool IsPersistentScene() const { return persistent_; }

  SceneObject* CreateObject(std::string name);
  std::vector<SceneObject*> RootObjects() const;
  int RootCount() const { return static_cast<int>(roots_.size()); }

 private:
  friend class Player;
  friend class SceneObject;
  void AdoptRoot(std::unique_ptr<SceneObject> root, int index = -1);
  std::unique_ptr<SceneObject> ReleaseRoot(SceneObject* root);
  std::vector<std::unique_ptr<SceneObject>> roots_;
  bool loaded_ = false;
  bool persistent_ = false;
};

// Fills a freshly created scene with its objects.
using SceneBuilder = std::function<void(Scene&)>;

// Registry of buildable scenes. Main thread only.
class SceneLibrary {
 public:
  // Registers (or replaces) a builder by name.
  static void Register(std::string name, SceneBuilder builder);
  static void Unregister(std::string_view name);
  // A source is asked for names not registered (the asset layer finds scenes in open
  // bundles); sources are asked newest first. Returns a token for RemoveSource.
  using Source = std::function<std::optional<SceneBuilder>(std::string_view name)>;
  static int AddSource(Source source);
  static void RemoveSource(int token);
  // The builder for a name, or nothing.
  static std::optional<SceneBuilder> Find(std::string_view name);
  static bool Contains(std::string_view name) { return Find(name).has_value(); }
  // Forgets every builder and source (tests).
  static void Clear();
};

}  // namespace vorta
