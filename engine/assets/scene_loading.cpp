/*
 * Connects open scene bundles to the player's scene loading. A source registered in SceneLibrary
 * looks a name up in the bundles and hands back a builder that decodes the scene and creates its
 * objects. LoadAsync resolves the name and starts an operation; its Finish registers the source,
 * asks the player for the load, and on completion raises the events before completing itself.
 * Unloading polls on the main thread until the scene is gone. The registration token is the shared
 * state, kept so that one source replaces another.
 */
#include "engine/assets/scene_loading.h"

#include <fmt/format.h>

#include <vector>

#include "engine/assets/bundle.h"
#include "engine/assets/object_template.h"
#include "engine/assets/payloads_private.h"
#include "engine/core/main_thread.h"
#include "engine/core/player.h"
#include "engine/log/engine_log.h"

namespace vorta {

namespace {

// Token of the source added by EnsureSceneSource; 0 means none has been added yet.
int g_source_token = 0;

// "assets/scenes/town.vorta" gives "town". A leading dot is not taken as an extension, so ".town"
// stays whole. The result is a view into `path` and must not outlive it.
std::string_view StemOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 ? name.substr(0, dot) : name;
}

// The newest open scene bundle holding the scene, with its path.
struct Found {
  std::shared_ptr<const BundleFile> file;
  std::string path;
};

// Bundles are walked from the back and the first hit wins, so a match by bare name in a later
// bundle beats an exact path in an earlier one.
Found Find(std::string_view path_or_name) {
  auto bundles = Bundle::OpenBundles();
  for (auto it = bundles.rbegin(); it != bundles.rend(); ++it) {
    if (!(*it)->HoldsScenes()) continue;
    for (const std::string& path : (*it)->ScenePaths()) {
      if (path == path_or_name || StemOf(path) == path_or_name) return {(*it)->SharedFile(), path};
    }
  }
  return {};
}

// The builder owns a share of the BundleFile, so the file object stays alive for a build that runs
// after the bundle was closed.
SceneBuilder MakeBuilder(Found found) {
  return [file = std::move(found.file), path = std::move(found.path)](Scene& scene) {
    scene.SetName(std::string(StemOf(path)));
    const int index = file->Find(path);
    payload::SceneData data;
    std::string error;
    // The index test comes first because Find gives -1 for an absent path, which must not be used
    // to index Entries().
    if (index < 0 ||
        !payload::DecodeScene(file->PayloadText(file->Entries()[size_t(index)]), data, &error)) {
      EngineLog::Error(fmt::format("Scene '{}' does not load: {}", path, error));
      return;
    }
    for (const payload::NodeData& root : data.roots) BuildObjectTree(root, &scene, nullptr, path);
  };
}

// The name is copied while the scene exists, because it is still needed for the event once the
// reference has gone empty.
struct SceneSnapshot {
  Ref<Scene> scene;
  std::string name;
};

std::vector<SceneSnapshot> Snapshot() {
  std::vector<SceneSnapshot> out;
  if (Player* p = Player::Current()) {
    for (Scene* s : p->LoadedScenes()) out.push_back({Ref<Scene>(s), s->Name()});
  }
  return out;
}

void RaiseUnloaded(const std::vector<SceneSnapshot>& before) {
  for (const SceneSnapshot& s : before) {
    if (!s.scene) SceneLoading::Unloaded().Invoke(s.name);
  }
}

}  // namespace

SceneLoadOperation::SceneLoadOperation(std::string path, LoadSceneMode mode)
    : path_(std::move(path)), mode_(mode) {}

bool SceneLoadOperation::Finish() {
  Player* player = Player::Current();
  // The player finds bundle scenes through the library, so the source has to be in place before
  // the load is requested.
  SceneLoading::EnsureSceneSource();
  auto load = player ? player->LoadSceneAsync(path_, mode_) : nullptr;
  if (!load) return true;
  auto before = Snapshot();
  // The callback holds the operation, which keeps it alive until the player's load ends even if
  // the caller drops its pointer.
  auto self = std::static_pointer_cast<SceneLoadOperation>(shared_from_this());
  load->AddCompletion([self, before = std::move(before)](Operation&) {
    if (Player* p = Player::Current()) {
      auto scenes = p->LoadedScenes();
      const std::string_view name = StemOf(self->path_);
      // Searched from the back: when a scene of the same name was loaded before, the later entry
      // in the list is taken.
      for (auto it = scenes.rbegin(); it != scenes.rend(); ++it) {
        if (!(*it)->IsPersistentScene() && (*it)->Name() == name) {
          self->scene_ = *it;
          break;
        }
      }
    }
    // Unloaded goes out before Loaded, and completion comes last, so code waiting on the operation
    // resumes after the handlers have run. The scene is looked up again through its reference in
    // case a handler removed it.
    RaiseUnloaded(before);
    if (Scene* s = self->scene_.GetOrNull()) SceneLoading::Loaded().Invoke(s, self->mode_);
    self->Complete();
  });
  return false;
}

std::shared_ptr<SceneLoadOperation> SceneLoading::LoadAsync(std::string_view path_or_name,
                                                            LoadSceneMode mode) {
  std::string path = Resolve(path_or_name);
  if (path.empty() || Player::Current() == nullptr) {
    EngineLog::Error(fmt::format("Scene '{}' is not in an open scene bundle", path_or_name));
    return nullptr;
  }
  auto op = std::make_shared<SceneLoadOperation>(std::move(path), mode);
  op->Begin();
  return op;
}

namespace {
// Completes once the scene it watches is gone.
class SceneUnloadOperation : public Operation {
 public:
  SceneUnloadOperation(Scene* scene) : scene_(scene), name_(scene->Name()) {}
  void Poll() {
    // While the scene still exists the poll posts itself again; the captured pointer keeps the
    // operation alive between polls.
    if (scene_) {
      auto self = std::static_pointer_cast<SceneUnloadOperation>(shared_from_this());
      PostToMainThread([self] { self->Poll(); });
      return;
    }
    SceneLoading::Unloaded().Invoke(name_);
    Complete();
  }

 private:
  Ref<Scene> scene_;
  std::string name_;
};
}  // namespace

std::shared_ptr<Operation> SceneLoading::UnloadAsync(Scene* scene) {
  Player* p = Player::Current();
  if (!p || !scene || !p->UnloadScene(scene)) return nullptr;
  auto op = std::make_shared<SceneUnloadOperation>(scene);
  op->Poll();
  return op;
}

std::string SceneLoading::Resolve(std::string_view path_or_name) { return Find(path_or_name).path; }

Scene* SceneLoading::FindLoaded(std::string_view path_or_name) {
  Player* p = Player::Current();
  if (!p) return nullptr;
  Scene* s = p->FindScene(StemOf(path_or_name));
  return s && !s->IsPersistentScene() ? s : nullptr;
}

bool SceneLoading::SetActiveScene(std::string_view path_or_name) {
  Scene* s = FindLoaded(path_or_name);
  if (!s) return false;
  Player::Current()->SetActiveScene(s);
  return true;
}

Event<Scene*, LoadSceneMode>& SceneLoading::Loaded() {
  // Allocated once and not deleted, so handlers can still be added or raised while statics are
  // destroyed at exit.
  static auto* e = new Event<Scene*, LoadSceneMode>();
  return *e;
}

Event<const std::string&>& SceneLoading::Unloaded() {
  static auto* e = new Event<const std::string&>();
  return *e;
}

void SceneLoading::EnsureSceneSource() {
  if (g_source_token != 0) SceneLibrary::RemoveSource(g_source_token);
  g_source_token =
      SceneLibrary::AddSource([](std::string_view name) -> std::optional<SceneBuilder> {
        Found found = Find(name);
        if (!found.file) return std::nullopt;
        return MakeBuilder(std::move(found));
      });
}

}  // namespace vorta
