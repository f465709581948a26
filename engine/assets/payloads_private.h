#pragma once
// Internal to engine/assets. Decoding of the JSON and audio payloads of bundles into records
// (their layouts are written down in bundle_file.h), and the audio writer; images are in
// image.h. Decoders check everything they read: payloads come from files.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorta::payload {

inline constexpr int kMaxUvSets = 8;
inline constexpr int kMaxAudioChannels = 8;
inline constexpr int kMaxAudioFrequency = 384000;

struct SpriteData {
  std::array<float, 4> rect{};  // x, y, width, height in pixels from the bottom-left corner
  std::array<float, 2> pivot{0.5f, 0.5f};
  float pixelsPerUnit = 100.0f;
  std::string texture;  // asset path; empty for a sprite that is a sub-object of its texture
};

struct MaterialData {
  std::string shader;
  std::vector<std::pair<std::string, float>> floats;
  std::vector<std::pair<std::string, std::array<float, 4>>> colors;
  std::vector<std::pair<std::string, std::array<float, 4>>> vectors;
  std::vector<std::pair<std::string, std::string>> textures;  // input name -> asset path
  std::vector<std::string> keywords;
};

struct BoneWeightData {
  std::array<int, 4> index{};
  std::array<float, 4> weight{};
};

struct MeshData {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 4>> tangents;
  std::vector<std::array<float, 4>> colors;
  std::vector<std::vector<std::array<float, 2>>> uv;
  std::vector<std::vector<int>> subMeshes;
  std::vector<BoneWeightData> boneWeights;
  std::vector<std::array<float, 16>> bindPoses;
};

struct AudioData {
  int channels = 1;
  int frequency = 44100;
  std::vector<float> samples;  // interleaved
};

struct DataRecord {
  std::string type;
  nlohmann::json value;
};

struct ComponentData {
  std::string type;
  nlohmann::json fields;  // an object
};

struct NodeData {
  std::string name;
  bool active = true;
  int layer = 0;
  std::array<float, 3> position{};
  std::array<float, 4> rotation{0, 0, 0, 1};
  std::array<float, 3> scale{1, 1, 1};
  std::vector<ComponentData> components;
  std::vector<NodeData> children;
};

struct SceneData {
  std::vector<NodeData> roots;
};

// Each returns false with `error` set when the payload is malformed.
bool DecodeSprite(std::string_view json, SpriteData& out, std::string* error);
bool DecodeMaterial(std::string_view json, MaterialData& out, std::string* error);
bool DecodeMesh(std::string_view json, MeshData& out, std::string* error);
bool DecodeAudio(std::span<const uint8_t> bytes, AudioData& out, std::string* error);
bool DecodeData(std::string_view json, DataRecord& out, std::string* error);
bool DecodeTemplate(std::string_view json, NodeData& out, std::string* error);
bool DecodeScene(std::string_view json, SceneData& out, std::string* error);

// Writers of the binary payloads, for the bundle writer's callers.
std::vector<uint8_t> EncodeAudio(const AudioData& audio);

}  // namespace vorta::payload
