/*
 * Loads built-in resources from files below one folder, and holds the asset memory controls. Load
 * walks the known extensions in table order, reuses the live object remembered for a file, or else
 * reads the file and decodes it. One State, shared by both classes, keeps the folder, the
 * remembered objects and the memory settings. Its references are weak, so a resource destroyed
 * elsewhere is read again on the next load. SetFolder has to come first: with an empty folder Load
 * returns null.
 */
#include "engine/assets/resources.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <map>

#include "engine/assets/asset.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/assets/object_template.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/core/scene.h"
#include "engine/io/files.h"
#include "engine/io/safe_name.h"
#include "engine/log/engine_log.h"

namespace vorta {

namespace {

struct Extension {
  const char* ext;
  AssetType type;
};
// The order decides between files of one name: with both a.txt and a.json present, a TextAsset
// load of "a" gives a.txt. A new row needs the array size raised too.
constexpr std::array<Extension, 12> kExtensions = {{
    {".txt", AssetType::Text},
    {".bytes", AssetType::Text},
    {".json", AssetType::Text},
    {".xml", AssetType::Text},
    {".csv", AssetType::Text},
    {".lua", AssetType::Text},
    {".png", AssetType::Texture2D},
    {".mat", AssetType::Material},
    {".mesh", AssetType::Mesh},
    {".asset", AssetType::Data},
    {".prefab", AssetType::Template},
    {".audio", AssetType::AudioClip},
}};

struct State {
  std::string folder;
  // Loaded resources by file path relative to the folder (with extension).
  std::map<std::string, WeakObject, std::less<>> loaded;
  int collect_requests = 0;
  LoadingPriority priority = LoadingPriority::Normal;
};

State& S() {
  static auto* s = new State();
  return *s;
}

// Decodes a resource file through a one-entry bundle, so that resources and bundle assets are
// read by the same code.
Object* Decode(const std::string& file, AssetType type, const std::string& bytes) {
  BundleWriter writer;
  const std::string path = "resources/" + file;
  writer.Add(path, type, bytes, type == AssetType::Texture2D ? bundle_format::kReadableFlag : 0);
  std::string error;
  Bundle* bundle = Bundle::OpenMemory(writer.Build(&error), &error);
  if (!bundle) {
    EngineLog::Error(fmt::format("Built-in resource '{}' does not load: {}", file, error));
    return nullptr;
  }
  Object* object = bundle->Load<Object>(path);
  // The object is handed out after its bundle is closed, so this has to be the form of Close that
  // leaves loaded assets alive.
  bundle->Close(false);
  return object;
}

}  // namespace

void BuiltinResources::SetFolder(std::string folder) { S().folder = std::move(folder); }
const std::string& BuiltinResources::Folder() { return S().folder; }

Object* BuiltinResources::Load(std::string_view name, LoadType type) {
  if (!io::IsSafeRelativeName(name)) {
    EngineLog::Error(fmt::format("Built-in resource name '{}' is not a safe relative name", name));
    return nullptr;
  }
  State& s = S();
  if (s.folder.empty()) return nullptr;
  for (const Extension& e : kExtensions) {
    const std::string file = std::string(name) + e.ext;
    auto it = s.loaded.find(file);
    Object* object = it != s.loaded.end() ? it->second.Get() : nullptr;
    if (!object) {
      const std::filesystem::path path = std::filesystem::path(s.folder) / file;
      std::error_code ec;
      // The error_code form does not throw: a file that is missing or cannot be examined just
      // moves the search to the next extension.
      if (!std::filesystem::is_regular_file(path, ec)) continue;
      auto bytes = io::ReadAllText(path.generic_string());
      if (!bytes) {
        EngineLog::Error(fmt::format("Built-in resource '{}' cannot be read", file));
        continue;
      }
      object = Decode(file, e.type, *bytes);
      if (!object) continue;
      s.loaded[file] = WeakObject(object);
    }
    // An object of the wrong type stays loaded while the search goes on. A Material load of "icon"
    // with icon.png and icon.mat present decodes and remembers the texture first, then returns the
    // material.
    if (Object* as = type.Cast(object)) return as;
    // A texture also gives a sprite of its whole area.
    if (auto* texture = dynamic_cast<Texture2D*>(object);
        texture && type.Name() == Sprite::StaticTypeName()) {
      // The pivot is the middle of the texture; a 64 by 32 texture gives Rect(0, 0, 64, 32).
      return Sprite::Create(texture, Rect(0, 0, float(texture->Width()), float(texture->Height())),
                            Vector2(0.5f, 0.5f), 100.0f, texture->Name());
    }
  }
  return nullptr;
}

void BuiltinResources::Unload(Object* resource) {
  if (resource == nullptr || resource->IsDestroyed()) return;
  State& s = S();
  // The entry is removed while its weak reference can still be matched to the object. An object
  // that was not loaded from here matches no entry and is still destroyed below.
  std::erase_if(s.loaded, [resource](const auto& kv) { return kv.second.Get() == resource; });
  DestroyNow(resource);
}

void BuiltinResources::Reset() {
  State& s = S();
  for (auto& [file, ref] : s.loaded) {
    if (Object* o = ref.Get()) DestroyNow(o);
  }
  s.loaded.clear();
  s.folder.clear();
}

namespace {
class UnloadUnusedOperation : public AssetOperation {
 public:
  bool Finish() override {
    AssetStore::DestroyUnused();
    // Template roots are objects of the template scene, so they get their own pass after the one
    // over the asset store.
    for (SceneObject* root : TemplateScene().RootObjects()) {
      if (!AssetStore::IsReferenced(*root)) DestroyNow(root);
    }
    return true;
  }
};
}  // namespace

std::shared_ptr<Operation> AssetMemory::UnloadUnusedAsync() {
  auto op = std::make_shared<UnloadUnusedOperation>();
  // Begun here, so the caller receives an operation that is already started.
  op->Begin();
  return op;
}

void AssetMemory::RequestGarbageCollect() { ++S().collect_requests; }
int AssetMemory::GarbageCollectRequests() { return S().collect_requests; }
void AssetMemory::SetBackgroundLoadingPriority(LoadingPriority p) { S().priority = p; }
LoadingPriority AssetMemory::BackgroundLoadingPriority() { return S().priority; }

// Resets just the memory settings; the folder and the loaded resources in the same State belong to
// BuiltinResources::Reset.
void AssetMemory::Reset() {
  S().collect_requests = 0;
  S().priority = LoadingPriority::Normal;
}

}  // namespace vorta
