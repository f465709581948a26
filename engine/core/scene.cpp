/*
 * Holds the owning list of a scene's root objects and, apart from it, a process-wide registry that
 * turns a scene name into a builder. Objects enter and leave a scene through AdoptRoot and
 * ReleaseRoot, which keep scene_ in step with the list that owns them.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <map>
#include <utility>

#include "engine/core/scene_object.h"

namespace vorta {

Scene::Scene(std::string name) : Object(std::move(name)) {}
Scene::~Scene() = default;

SceneObject* Scene::CreateObject(std::string name) {
  std::unique_ptr<SceneObject> obj(new SceneObject(std::move(name)));
  SceneObject* raw = obj.get();
  AdoptRoot(std::move(obj));
  return raw;
}

std::vector<SceneObject*> Scene::RootObjects() const {
  std::vector<SceneObject*> out;
  out.reserve(roots_.size());
  for (auto& r : roots_) out.push_back(r.get());
  return out;
}

void Scene::AdoptRoot(std::unique_ptr<SceneObject> root, int index) {
  root->scene_ = this;
  root->parent_ = nullptr;
  // A negative index, or one at or past the end, appends: with three roots, index 3 goes last and
  // index 1 goes before the second.
  if (index < 0 || index >= static_cast<int>(roots_.size())) {
    roots_.push_back(std::move(root));
  } else {
    roots_.insert(roots_.begin() + index, std::move(root));
  }
}

std::unique_ptr<SceneObject> Scene::ReleaseRoot(SceneObject* root) {
  for (auto it = roots_.begin(); it != roots_.end(); ++it) {
    if (it->get() == root) {
      // Ownership moves out before the erase, which would otherwise destroy the object with its
      // entry.
      std::unique_ptr<SceneObject> out = std::move(*it);
      roots_.erase(it);
      out->scene_ = nullptr;
      return out;
    }
  }
  return nullptr;
}

namespace {
struct LibraryState {
  std::map<std::string, SceneBuilder, std::less<>> builders;
  std::vector<std::pair<int, SceneLibrary::Source>> sources;
  int last_token = 0;
};
LibraryState& Library() {
  // Allocated once and never deleted, so the registry outlives the destruction of other statics at
  // exit.
  static LibraryState* state = new LibraryState();
  return *state;
}
}  // namespace

void SceneLibrary::Register(std::string name, SceneBuilder builder) {
  Library().builders[std::move(name)] = std::move(builder);
}

void SceneLibrary::Unregister(std::string_view name) {
  auto& b = Library().builders;
  if (auto it = b.find(name); it != b.end()) b.erase(it);
}

int SceneLibrary::AddSource(Source source) {
  auto& l = Library();
  // Tokens start at 1 and Clear keeps the counter, so an old token does not match a source added
  // later.
  l.sources.emplace_back(++l.last_token, std::move(source));
  return l.last_token;
}

void SceneLibrary::RemoveSource(int token) {
  std::erase_if(Library().sources, [token](const auto& s) { return s.first == token; });
}

std::optional<SceneBuilder> SceneLibrary::Find(std::string_view name) {
  auto& l = Library();
  if (auto it = l.builders.find(name); it != l.builders.end()) return it->second;
  // Reached only when no registered builder has the name; the first source to give a builder ends
  // the search.
  for (auto it = l.sources.rbegin(); it != l.sources.rend(); ++it) {
    if (auto found = it->second(name)) return found;
  }
  return std::nullopt;
}

void SceneLibrary::Clear() {
  auto& l = Library();
  l.builders.clear();
  l.sources.clear();
}

}  // namespace vorta
