#pragma once
// Bundle files: the container of named assets that `vorta::Bundle` opens.
//
// Layout (all integers little-endian, offsets from the start of the file):
//
//   header, 24 bytes
//     0   4  magic "VBND"
//     4   2  format version, 1
//     6   2  bundle flags: bit 0 = scene bundle; other bits must be 0
//     8   4  entry count N (at most kMaxEntries)
//    12   4  string area size S
//    16   8  file size: must equal the number of bytes of the file
//   entry table, N entries of 32 bytes each, at offset 24
//     0   4  name offset within the string area
//     4   4  name length in bytes (1 to kMaxNameLength, no NUL bytes)
//     8   1  type tag (AssetType)
//     9   1  entry flags: for Texture2D bit 0 = readable (pixels kept for get/set); else 0
//    10   2  reserved, 0
//    12   4  parent: kNoParent for an asset; else the index of the asset (an entry with no
//            parent and a smaller index) whose sub-object this entry is
//    16   8  payload offset
//    24   8  payload size
//   string area, S bytes at offset 24 + 32 * N: entry names, UTF-8, not terminated
//   payloads: anywhere after the string area, each lying entirely inside the file
//
// An asset's name is its lower-case project path with extension ("assets/res/ui/uibag.prefab");
// asset paths are unique within a bundle and match exactly. A sub-object's name is its object
// name; names of sub-objects may repeat. A scene bundle holds at least one asset, every asset
// is a Scene and none has sub-objects; any other bundle holds no Scene entry.
//
// Payloads by type tag:
//   Text       the raw bytes
//   Texture2D  a PNG file
//   Sprite     JSON {"rect": [x, y, w, h], "pivot": [x, y], "pixelsPerUnit": n,
//              "texture": path}; "texture" names a Texture2D asset of the same bundle and is
//              left out by a sprite that is a sub-object of its texture; rect is in pixels
//              from the bottom-left corner; pivot (default [0.5, 0.5]) is relative to the rect
//   Material   JSON {"shader": name, "floats": {name: n}, "colors": {name: [r, g, b, a]},
//              "vectors": {name: [x, y, z, w]}, "textures": {name: path}, "keywords": [..]};
//              texture paths name Texture2D assets of the same bundle
//   Mesh       JSON of flat number arrays: "vertices", "normals" (3 per vertex), "tangents",
//              "colors" (4 per vertex), "uv" (a list of up to 8 sets, 2 per vertex),
//              "subMeshes" (a list of triangle index lists), "boneWeights" (8 per vertex:
//              bone index and weight, four times), "bindPoses" (a list of 16-number
//              column-major matrices)
//   AudioClip  u16 channels (1 to 8), u16 0, u32 frequency (1 to 384000), u32 frames,
//              then frames * channels float32 samples, interleaved
//   Data       JSON {"type": record type name, "value": the record}
//   Template   JSON scene-object node: {"name", "active", "layer", "position": [x, y, z],
//              "rotation": [x, y, z, w], "scale": [x, y, z],
//              "components": [{"type": registered type name, "fields": {..}}],
//              "children": [node, ..]}; at most kMaxTreeDepth levels; a root without a name
//              takes the asset's file name without extension
//   Scene      JSON {"roots": [node, ..]}; the scene is named by its file name without extension
//   Timeline   JSON {"tracks": [{"type": track kind, "name": text, "muted": bool,
//              "fields": {..}, "clips": [{"displayName": text, "start": s, "duration": s,
//              "asset": {"type": clip asset kind, "fields": {..}}}]}]}; times are finite and
//              not negative; kinds are names in vorta::TimelineKindRegistry
//              (engine/assets/timeline_asset.h), where engine/anim and the folders above
//              register theirs; the tracks' after-load hooks run before the asset is handed out
//   AnimatorController  JSON {"layers": [{"name": text, "ikPass": bool, "states": [{"name",
//              "machine", "tag", "length" (> 0, default 1), "speed", "speedMultiplier",
//              "loop", "behaviours": [behaviour]}], "machines": [{"path": text,
//              "behaviours": [behaviour]}]}]}; a behaviour is {"type": component type name,
//              "fields": {..}}, created through the component registry when an animator takes
//              the controller; state names are unique within a layer
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorta {

enum class AssetType : uint8_t {
  Text = 1,
  Texture2D = 2,
  Sprite = 3,
  Material = 4,
  Mesh = 5,
  AudioClip = 6,
  Data = 7,
  Template = 8,
  Scene = 9,
  Timeline = 10,
  AnimatorController = 11,
};

// Short name of a type tag ("Text", "Texture2D", ...); "Unknown" for a value outside the enum.
const char* AssetTypeName(AssetType type);

namespace bundle_format {
inline constexpr char kMagic[4] = {'V', 'B', 'N', 'D'};
inline constexpr uint16_t kVersion = 1;
inline constexpr uint16_t kSceneBundleFlag = 1;
inline constexpr uint8_t kReadableFlag = 1;
inline constexpr uint32_t kNoParent = 0xFFFFFFFFu;
inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kEntrySize = 32;
inline constexpr uint32_t kMaxEntries = 1u << 20;
inline constexpr uint32_t kMaxNameLength = 1024;
inline constexpr uint64_t kMaxFileSize = uint64_t{1} << 32;
inline constexpr int kMaxTreeDepth = 64;
}  // namespace bundle_format

struct BundleEntry {
  std::string name;
  AssetType type = AssetType::Text;
  uint8_t flags = 0;
  uint32_t parent = bundle_format::kNoParent;
  uint64_t offset = 0;
  uint64_t size = 0;
  std::vector<uint32_t> subObjects;  // indices of this asset's sub-objects, in table order

  bool IsAsset() const { return parent == bundle_format::kNoParent; }
};

// A checked, read-only view of one bundle file's bytes: every offset and size has been checked
// against the bytes before an entry is handed out.
class BundleFile {
 public:
  // Parses and checks `bytes`. On failure returns null and sets `error` to a message.
  static std::shared_ptr<const BundleFile> Parse(std::vector<uint8_t> bytes, std::string* error);
  // Reads a whole file and parses it; the message names the file on failure.
  static std::shared_ptr<const BundleFile> ReadFile(const std::filesystem::path& path,
                                                    std::string* error);

  bool IsSceneBundle() const { return sceneBundle_; }
  const std::vector<BundleEntry>& Entries() const { return entries_; }
  // Index of the asset (not sub-object) with this path; -1 when there is none.
  int Find(std::string_view path) const;
  // Paths of the assets in table order.
  std::vector<std::string> AssetPaths() const;
  std::span<const uint8_t> Payload(const BundleEntry& entry) const;
  std::string_view PayloadText(const BundleEntry& entry) const;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  BundleFile(const BundleFile&) = delete;
  BundleFile& operator=(const BundleFile&) = delete;

 private:
  BundleFile() = default;
  std::vector<uint8_t> bytes_;
  std::vector<BundleEntry> entries_;
  // Asset path -> index, sorted by path; the views point into entries_, which never changes.
  std::vector<std::pair<std::string_view, uint32_t>> sorted_;
  bool sceneBundle_ = false;
};

// Builds bundle files. Entries keep the order they were added in; the output is a function of
// the entries only, so the same input always gives the same bytes.
class BundleWriter {
 public:
  explicit BundleWriter(bool sceneBundle = false) : sceneBundle_(sceneBundle) {}

  // Adds an asset; returns its index for AddSubObject.
  uint32_t Add(std::string path, AssetType type, std::span<const uint8_t> payload,
               uint8_t flags = 0);
  uint32_t Add(std::string path, AssetType type, std::string_view payload, uint8_t flags = 0);
  uint32_t AddSubObject(uint32_t asset, std::string name, AssetType type,
                        std::span<const uint8_t> payload, uint8_t flags = 0);
  uint32_t AddSubObject(uint32_t asset, std::string name, AssetType type, std::string_view payload,
                        uint8_t flags = 0);

  // The file's bytes; empty with `error` set when the entries break a rule of the format
  // (duplicate path, bad name, bad parent, scene rules).
  std::vector<uint8_t> Build(std::string* error) const;
  // Builds and writes to `path` through a temporary file renamed over it.
  bool WriteFile(const std::filesystem::path& path, std::string* error) const;

 private:
  struct Pending {
    std::string name;
    AssetType type;
    uint8_t flags;
    uint32_t parent;
    std::vector<uint8_t> payload;
  };
  bool sceneBundle_;
  std::vector<Pending> entries_;
};

}  // namespace vorta
