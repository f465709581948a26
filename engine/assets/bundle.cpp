/*
 * Opens bundle files, keeps the open ones in a process-wide registry and turns their entries into
 * live engine objects on demand. Every open goes through OpenParsed, which registers what it could
 * read; the asynchronous ones get there in their last frame. Loads find an entry by path and pass
 * through LoadEntry, which returns the cached object or runs Decode and lets Keep remember the
 * result weakly. Decode picks a Decoding member by the entry's type; the sprite and material
 * makers call back into LoadEntry for their textures, so loads can nest.
 */
#include "engine/assets/bundle.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "engine/assets/animator_controller.h"
#include "engine/assets/asset.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/image.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/assets/object_template.h"
#include "engine/assets/payloads_private.h"
#include "engine/assets/scene_loading.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/assets/timeline_asset.h"
#include "engine/log/engine_log.h"

namespace vorta {

namespace {

struct Registry {
  std::vector<std::unique_ptr<Bundle>> open;
  // Close parks a bundle here because it runs as that bundle's own member: deleting it there would
  // free the object under the call.
  std::vector<std::unique_ptr<Bundle>> closed;  // deleted at the next open
};

Registry& TheRegistry() {
  static Registry* r = new Registry();  // bundles may close during exit
  return *r;
}

// weakly_canonical accepts a path whose tail does not exist, so a missing file still gets a key
// and fails later, when it is read. On an error the path as given serves as the key.
std::string CanonicalKey(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return (ec ? path : canonical).generic_string();
}

// "assets/res/ui/uibag.prefab" -> "uibag".
std::string StemOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

Vector2 V2(const std::array<float, 2>& a) { return Vector2(a[0], a[1]); }
Vector3 V3(const std::array<float, 3>& a) { return Vector3(a[0], a[1], a[2]); }
Vector4 V4(const std::array<float, 4>& a) { return Vector4(a[0], a[1], a[2], a[3]); }
Color C4(const std::array<float, 4>& a) { return Color(a[0], a[1], a[2], a[3]); }

}  // namespace

bool BundleOpenOperation::Finish() {
  // A failed open also counts as finished: the result is null and the reason is in error_.
  Bundle* b = Bundle::OpenParsed(std::move(bytes_), from_file_ ? &path_ : nullptr, &error_);
  result_ = b;
  return true;
}

AssetLoadOperation::AssetLoadOperation(Bundle* bundle, std::string path, LoadType type)
    : bundle_(bundle), path_(std::move(path)), type_(type) {}

bool AssetLoadOperation::Finish() {
  // The bundle may have been closed while the operation waited; result_ then stays null.
  if (Bundle* b = bundle_.GetOrNull()) result_ = b->Load(path_, type_);
  return true;
}

// The base is built before the members, so file_path is still intact when the name is taken from
// it. loaded_ is sized through file_, since the file parameter has been moved from by then.
Bundle::Bundle(std::shared_ptr<const BundleFile> file, std::string file_path, std::string key)
    : Object(file_path.empty() ? std::string() : StemOf(file_path)),
      file_(std::move(file)),
      file_path_(std::move(file_path)),
      key_(std::move(key)),
      loaded_(file_->Entries().size()) {}

Bundle::~Bundle() = default;

Bundle* Bundle::Register(std::shared_ptr<const BundleFile> file, std::string file_path,
                         std::string key) {
  Registry& r = TheRegistry();
  // Bundles closed earlier are deleted here, so a raw Bundle pointer outlives Close only until the
  // next successful open.
  r.closed.clear();
  std::unique_ptr<Bundle> b(new Bundle(std::move(file), std::move(file_path), std::move(key)));
  Bundle* raw = b.get();
  r.open.push_back(std::move(b));
  if (raw->HoldsScenes()) SceneLoading::EnsureSceneSource();
  return raw;
}

Bundle* Bundle::OpenParsed(std::vector<uint8_t> bytes, const std::filesystem::path* path,
                           std::string* error) {
  std::string message;
  std::shared_ptr<const BundleFile> file;
  std::string key;
  if (path) {
    key = CanonicalKey(*path);
    // The duplicate check covers files only, so the same bytes can be opened from memory more than
    // once.
    for (Bundle* b : OpenBundles()) {
      if (b->key_ == key) {
        message = fmt::format("bundle file {} is already open", path->generic_string());
        break;
      }
    }
    if (message.empty()) file = BundleFile::ReadFile(*path, &message);
  } else {
    file = BundleFile::Parse(std::move(bytes), &message);
  }
  if (!file) {
    if (message.empty()) message = "cannot open bundle";
    EngineLog::Error("Bundle open failed: " + message);
    if (error) *error = message;
    return nullptr;
  }
  return Register(std::move(file), path ? path->generic_string() : std::string(), std::move(key));
}

Bundle* Bundle::OpenFile(const std::filesystem::path& path, std::string* error) {
  return OpenParsed({}, &path, error);
}

Bundle* Bundle::OpenMemory(std::vector<uint8_t> bytes, std::string* error) {
  return OpenParsed(std::move(bytes), nullptr, error);
}

std::shared_ptr<BundleOpenOperation> Bundle::OpenFileAsync(std::filesystem::path path) {
  auto op = std::make_shared<BundleOpenOperation>(std::move(path), std::vector<uint8_t>(), true);
  op->Begin();
  return op;
}

std::shared_ptr<BundleOpenOperation> Bundle::OpenMemoryAsync(std::vector<uint8_t> bytes) {
  auto op = std::make_shared<BundleOpenOperation>(std::filesystem::path(), std::move(bytes), false);
  op->Begin();
  return op;
}

std::vector<Bundle*> Bundle::OpenBundles() {
  std::vector<Bundle*> out;
  for (auto& b : TheRegistry().open) out.push_back(b.get());
  return out;
}

void Bundle::CloseAll(bool destroy_loaded) {
  // Walks a copy of the list, since Close erases from the registry's own.
  for (Bundle* b : OpenBundles()) b->Close(destroy_loaded);
}

std::vector<std::string> Bundle::AssetPaths() const {
  return HoldsScenes() ? std::vector<std::string>() : file_->AssetPaths();
}

std::vector<std::string> Bundle::ScenePaths() const {
  return HoldsScenes() ? file_->AssetPaths() : std::vector<std::string>();
}

Object* Bundle::Load(std::string_view path, LoadType type) {
  if (IsDestroyed()) return nullptr;
  const int index = file_->Find(path);
  if (index < 0) return nullptr;
  // The cast comes after the load, so asking for the wrong type gives null but still decodes and
  // caches the object.
  return type.Cast(LoadEntry(static_cast<uint32_t>(index)));
}

std::vector<Object*> Bundle::LoadWithSubObjects(std::string_view path, LoadType type) {
  std::vector<Object*> out;
  if (IsDestroyed()) return out;
  const int index = file_->Find(path);
  if (index < 0) return out;
  if (Object* main = type.Cast(LoadEntry(static_cast<uint32_t>(index)))) out.push_back(main);
  // Sub-objects are loaded even when the main asset is not of the requested type: asking a
  // texture's path for sprites gives just its sprites.
  for (uint32_t sub : file_->Entries()[static_cast<size_t>(index)].subObjects) {
    if (Object* o = type.Cast(LoadEntry(sub))) out.push_back(o);
  }
  return out;
}

std::shared_ptr<AssetLoadOperation> Bundle::LoadAsync(std::string_view path, LoadType type) {
  // The path is looked up in the last frame, so an absent one shows as a null result there, not as
  // a failure here.
  auto op = std::make_shared<AssetLoadOperation>(this, std::string(path), type);
  op->Begin();
  return op;
}

std::vector<Object*> Bundle::LoadedObjects() const {
  std::vector<Object*> out;
  for (const WeakObject& l : loaded_) {
    if (Object* o = l.Get()) out.push_back(o);
  }
  return out;
}

void Bundle::Close(bool destroy_loaded) {
  if (IsDestroyed()) return;
  if (destroy_loaded) {
    for (Object* o : LoadedObjects()) DestroyNow(o);
  }
  // From here on an index into loaded_ would run past its end; Load and LoadWithSubObjects depend
  // on their IsDestroyed check to return first.
  loaded_.clear();
  MarkDestroyed();
  Registry& r = TheRegistry();
  auto it = std::find_if(r.open.begin(), r.open.end(),
                         [this](const std::unique_ptr<Bundle>& b) { return b.get() == this; });
  if (it != r.open.end()) {
    r.closed.push_back(std::move(*it));
    r.open.erase(it);
  }
}

Object* Bundle::LoadEntry(uint32_t index) {
  // The handle reads null once the object is destroyed, so a destroyed asset is decoded afresh at
  // its next load.
  if (Object* cached = loaded_[index].Get()) return cached;
  // Refuses an entry that is already being decoded further up the call stack. A sprite that names
  // its own path as its texture gets null from TextureAt and fails, instead of recursing without
  // end.
  if (std::find(loading_.begin(), loading_.end(), index) != loading_.end()) return nullptr;
  loading_.push_back(index);
  Object* object = nullptr;
  // Catching here lets the pop below run after a throwing decode too; otherwise the index would
  // stay in loading_ and later loads of it would give null.
  try {
    object = Decode(index);
  } catch (const std::exception& e) {
    EngineLog::Error(fmt::format("Bundle '{}': '{}' does not load: {}", Name(),
                                 file_->Entries()[index].name, e.what()));
  }
  loading_.pop_back();
  // A failure is not cached: the next load decodes, and logs, again.
  return object ? Keep(index, object) : nullptr;
}

Object* Bundle::Keep(uint32_t index, Object* object) {
  loaded_[index] = WeakObject(object);
  return object;
}

// The decode of one entry: its name and payload, the bundle for the textures it names, and
// the error text of a failure. One member per asset type makes that type's object.
struct Bundle::Decoding {
  // An asset's name is a path and is cut to its stem; a sub-object's name is used as stored. bytes
  // and text are two views of the same payload.
  Decoding(Bundle& b, uint32_t index)
      : bundle(b),
        entry(b.file_->Entries()[index]),
        name(entry.IsAsset() ? StemOf(entry.name) : entry.name),
        bytes(b.file_->Payload(entry)),
        text(b.file_->PayloadText(entry)) {}

  // Reports the text in error, so a maker must have it set before coming here.
  Object* Fail() {
    EngineLog::Error(
        fmt::format("Bundle '{}': '{}' does not load: {}", bundle.Name(), entry.name, error));
    return nullptr;
  }

  // A texture named by path from another asset of this bundle.
  Texture2D* TextureAt(const std::string& path) {
    const int at = bundle.file_->Find(path);
    // Going through LoadEntry decodes the texture when needed and shares one object among the
    // assets that name it. An absent path, another type and a failed decode all end in null.
    Texture2D* t =
        at >= 0 ? dynamic_cast<Texture2D*>(bundle.LoadEntry(static_cast<uint32_t>(at))) : nullptr;
    if (!t) error = fmt::format("'{}' is not a texture of this bundle", path);
    return t;
  }

  Object* MakeText() { return TextAsset::Create(name, std::string(text)); }

  Object* MakeTexture() {
    payload::Image image;
    if (!payload::DecodePng(bytes, image, &error)) return Fail();
    auto t = std::make_unique<Texture2D>(1, 1);
    t->SetName(name);
    t->AdoptPixels(std::move(image));
    t->SetReadable((entry.flags & bundle_format::kReadableFlag) != 0);
    return AssetStore::Add(std::move(t));
  }

  Object* MakeSprite() {
    payload::SpriteData s;
    if (!payload::DecodeSprite(text, s, &error)) return Fail();
    Texture2D* texture = nullptr;
    // A sub-object sprite that names no texture takes its parent entry. One that names a texture,
    // or is an asset itself, is resolved by path.
    if (!entry.IsAsset() && s.texture.empty()) {
      texture = dynamic_cast<Texture2D*>(bundle.LoadEntry(entry.parent));
      if (!texture) error = "the asset it belongs to is not a texture";
    } else {
      texture = TextureAt(s.texture);
    }
    if (!texture) return Fail();
    return Sprite::Create(texture, Rect(s.rect[0], s.rect[1], s.rect[2], s.rect[3]), V2(s.pivot),
                          s.pixelsPerUnit, name);
  }

  Object* MakeMaterial() {
    payload::MaterialData m;
    if (!payload::DecodeMaterial(text, m, &error)) return Fail();
    auto material = std::make_unique<Material>(m.shader);
    material->SetName(name);
    for (auto& [k, v] : m.floats) material->SetFloat(k, v);
    for (auto& [k, v] : m.colors) material->SetColor(k, C4(v));
    for (auto& [k, v] : m.vectors) material->SetVector(k, V4(v));
    for (auto& kw : m.keywords) material->EnableKeyword(kw);
    // One missing texture drops the whole material: the unique_ptr frees it before the store has
    // taken it over.
    for (auto& [k, path] : m.textures) {
      Texture2D* t = TextureAt(path);
      if (!t) return Fail();
      material->SetTexture(k, t);
    }
    return AssetStore::Add(std::move(material));
  }

  Object* MakeMesh() {
    payload::MeshData m;
    if (!payload::DecodeMesh(text, m, &error)) return Fail();
    auto mesh = std::make_unique<Mesh>();
    mesh->SetName(name);
    for (auto& v : m.vertices) mesh->vertices.push_back(V3(v));
    for (auto& v : m.normals) mesh->normals.push_back(V3(v));
    for (auto& v : m.tangents) mesh->tangents.push_back(V4(v));
    for (auto& v : m.colors) mesh->colors.push_back(C4(v));
    for (auto& set : m.uv) {
      std::vector<Vector2> uv;
      for (auto& v : set) uv.push_back(V2(v));
      mesh->uv.push_back(std::move(uv));
    }
    mesh->sub_meshes = std::move(m.subMeshes);
    for (auto& w : m.boneWeights) {
      BoneWeight bw;
      bw.bone_index = w.index;
      bw.weight = w.weight;
      mesh->bone_weights.push_back(bw);
    }
    for (auto& p : m.bindPoses) {
      Matrix4x4 pose;
      // The 16 values fill the matrix row by row: p[6] lands in m[1][2].
      for (int i = 0; i < 16; ++i) pose.m[i / 4][i % 4] = p[size_t(i)];
      mesh->bind_poses.push_back(pose);
    }
    mesh->RecalculateBounds();
    return AssetStore::Add(std::move(mesh));
  }

  Object* MakeAudioClip() {
    payload::AudioData a;
    if (!payload::DecodeAudio(bytes, a, &error)) return Fail();
    auto clip = std::make_unique<AudioClip>(0, a.channels, a.frequency);
    clip->SetName(name);
    clip->AdoptSamples(a.channels, a.frequency, std::move(a.samples));
    return AssetStore::Add(std::move(clip));
  }

  Object* MakeData() {
    payload::DataRecord d;
    if (!payload::DecodeData(text, d, &error)) return Fail();
    auto data = std::make_unique<DataAsset>(std::move(d.type), std::move(d.value));
    data->SetName(name);
    return AssetStore::Add(std::move(data));
  }

  Object* MakeTemplate() {
    payload::NodeData node;
    if (!payload::DecodeTemplate(text, node, &error)) return Fail();
    if (node.name.empty()) node.name = name;
    return CreateTemplate(node, entry.name);
  }

  Object* MakeTimeline() {
    auto t = TimelineAsset::Decode(name, text, TimelineKindRegistry::Global(), &error);
    return t ? AssetStore::Add(std::move(t)) : Fail();
  }

  Object* MakeAnimatorController() {
    auto c = AnimatorController::Decode(name, text, &error);
    return c ? AssetStore::Add(std::move(c)) : Fail();
  }

  Object* RefuseScene() {
    error = "a scene is loaded by the scene loader, not as an asset";
    return Fail();
  }

  // Members are initialized in declaration order, and name, bytes and text are computed from
  // entry, so entry must stay above them.
  Bundle& bundle;
  const BundleEntry& entry;
  const std::string name;
  const std::span<const uint8_t> bytes;
  const std::string_view text;
  std::string error;
};

Object* Bundle::Decode(uint32_t index) {
  using Maker = Object* (Decoding::*)();
  static constexpr std::pair<AssetType, Maker> kMakers[] = {
      {AssetType::Text, &Decoding::MakeText},
      {AssetType::Texture2D, &Decoding::MakeTexture},
      {AssetType::Sprite, &Decoding::MakeSprite},
      {AssetType::Material, &Decoding::MakeMaterial},
      {AssetType::Mesh, &Decoding::MakeMesh},
      {AssetType::AudioClip, &Decoding::MakeAudioClip},
      {AssetType::Data, &Decoding::MakeData},
      {AssetType::Template, &Decoding::MakeTemplate},
      {AssetType::Scene, &Decoding::RefuseScene},
      {AssetType::Timeline, &Decoding::MakeTimeline},
      {AssetType::AnimatorController, &Decoding::MakeAnimatorController},
  };
  Decoding decoding(*this, index);
  for (const auto& [type, make] : kMakers) {
    if (type == decoding.entry.type) return (decoding.*make)();
  }
  // Reached when the file's checks admit a type that has no maker in the table, so a new asset
  // type needs a row there as well.
  decoding.error = "unknown type";
  return decoding.Fail();
}

}  // namespace vorta
