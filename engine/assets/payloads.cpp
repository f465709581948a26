/*
 * Turns bundle payloads into plain records, and audio records back into bytes. Each decoder first
 * resets its output; the JSON ones then go through Parse and check the form of the members they
 * know while copying them. The first failed check puts its message in `error` through Fail and
 * ends the decoding with false. The output may by then hold the parts already read, so it is
 * meaningful only after a true result. Templates and scenes share ReadNode, which recurses through
 * the children.
 */
#include "engine/assets/payloads_private.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/assets/bundle_file.h"
#include "engine/io/json.h"

namespace vorta::payload {

using nlohmann::json;

namespace {

// A failed check: the message goes to `error` and the decoder returns false.
struct Fail {
  std::string* error;
  // Returns false so that a check can report and leave in one statement, `return fail(...)`. With
  // a null `error` the message is dropped.
  bool operator()(std::string message) const {
    if (error) *error = std::move(message);
    return false;
  }
};

bool Parse(std::string_view text, json& out, const char* what, const Fail& fail) {
  // Nesting is measured on the raw text, before a document tree is built from it.
  if (!io::JsonNestingWithin(text)) {
    return fail(fmt::format("{}: JSON nested deeper than {} levels", what, io::kMaxJsonDepth));
  }
  // The last argument turns parse exceptions off: bad text gives a discarded value, which the next
  // line tests.
  out = json::parse(text.begin(), text.end(), nullptr, false);
  if (out.is_discarded()) return fail(fmt::format("{}: not valid JSON", what));
  if (!out.is_object()) return fail(fmt::format("{}: not a JSON object", what));
  return true;
}

// Accepts whole numbers as well as decimals, and leaves `out` as it was when it returns false.
bool ReadFloat(const json& v, float& out) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return false;
  out = static_cast<float>(d);
  return true;
}

// The length must be exactly N. On failure the elements before the bad one have already been
// written.
template <size_t N>
bool ReadFloats(const json& v, std::array<float, N>& out) {
  if (!v.is_array() || v.size() != N) return false;
  for (size_t i = 0; i < N; ++i) {
    if (!ReadFloat(v[i], out[i])) return false;
  }
  return true;
}

// An optional member: absent is fine, present must have the right form.
template <size_t N>
bool OptFloats(const json& obj, const char* key, std::array<float, N>& out) {
  // A member with an explicit null counts as present and fails, as it is not an array.
  auto it = obj.find(key);
  return it == obj.end() || ReadFloats(*it, out);
}

bool OptString(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// A flat number array cut into groups of N; `count` (when not -1) is the expected group count.
template <size_t N>
bool ReadGroups(const json& list, const char* what, std::vector<std::array<float, N>>& out,
                long count, const Fail& fail) {
  // With N = 3, a list of 12 numbers makes 4 groups, and group 1 takes elements 3 to 5. A list of
  // 10 is refused.
  if (!list.is_array() || list.size() % N != 0) {
    return fail(fmt::format("mesh: '{}' is not a list of {}-number groups", what, N));
  }
  const size_t groups = list.size() / N;
  // A count of 0 is a real expectation: a mesh without vertices accepts just empty lists here.
  if (count >= 0 && groups != static_cast<size_t>(count)) {
    return fail(fmt::format("mesh: '{}' has {} entries for {} vertices", what, groups, count));
  }
  out.resize(groups);
  for (size_t g = 0; g < groups; ++g) {
    for (size_t k = 0; k < N; ++k) {
      if (!ReadFloat(list[g * N + k], out[g][k])) {
        return fail(fmt::format("mesh: '{}' holds a value that is not a finite number", what));
      }
    }
  }
  return true;
}

// An absent key leaves `out` empty, even when `count` is above zero, so an optional vertex array
// is either empty or complete.
template <size_t N>
bool OptGroups(const json& obj, const char* key, std::vector<std::array<float, N>>& out, long count,
               const Fail& fail) {
  auto it = obj.find(key);
  return it == obj.end() || ReadGroups(*it, key, out, count, fail);
}

// Reads an object of name to value pairs, converting each value with `readOne`. The pairs come out
// sorted by name, not in file order, because nlohmann::json keeps its objects in a std::map by
// default.
template <typename Value, typename ReadOne>
bool ReadNamed(const json& obj, const char* key, std::vector<std::pair<std::string, Value>>& out,
               ReadOne readOne) {
  auto it = obj.find(key);
  if (it == obj.end()) return true;
  if (!it->is_object()) return false;
  for (auto& [name, v] : it->items()) {
    Value value{};
    if (!readOne(v, value)) return false;
    out.emplace_back(name, std::move(value));
  }
  return true;
}

bool ReadNode(const json& v, NodeData& out, int depth, const Fail& fail) {
  // Depth is 1 at a root, so a tree may have kMaxTreeDepth levels. The limit bounds this recursion
  // and that of code walking the finished tree.
  if (depth > bundle_format::kMaxTreeDepth) return fail("template: tree deeper than the limit");
  if (!v.is_object()) return fail("template: a node is not a JSON object");
  if (!OptString(v, "name", out.name)) {
    return fail("template: 'name' must be text");
  }
  if (auto it = v.find("active"); it != v.end()) {
    if (!it->is_boolean()) return fail("template: 'active' must be true or false");
    out.active = it->get<bool>();
  }
  if (auto it = v.find("layer"); it != v.end()) {
    // The type test comes first, so the conversions run on integers alone: 3.0 is refused because
    // it is stored as a float. A value too large for int64_t wraps to a negative one and fails as
    // well.
    if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 31) {
      return fail("template: 'layer' must be a whole number from 0 to 31");
    }
    out.layer = it->get<int>();
  }
  if (!OptFloats(v, "position", out.position) || !OptFloats(v, "rotation", out.rotation) ||
      !OptFloats(v, "scale", out.scale)) {
    return fail(fmt::format("template: node '{}' has a bad position, rotation or scale", out.name));
  }
  if (auto it = v.find("components"); it != v.end()) {
    if (!it->is_array()) return fail("template: 'components' must be a list");
    for (const json& c : *it) {
      ComponentData component;
      // OptString accepts a missing 'type' and leaves the name empty, so the empty test is what
      // makes the member required.
      if (!c.is_object() || !OptString(c, "type", component.type) || component.type.empty()) {
        return fail(fmt::format("template: a component of '{}' has no type name", out.name));
      }
      auto fields = c.find("fields");
      if (fields != c.end() && !fields->is_object()) {
        return fail(fmt::format("template: fields of '{}' must be an object", component.type));
      }
      // Missing fields become an empty object, so whoever reads a component's fields gets an
      // object either way.
      component.fields = fields != c.end() ? *fields : json::object();
      out.components.push_back(std::move(component));
    }
  }
  if (auto it = v.find("children"); it != v.end()) {
    if (!it->is_array()) return fail("template: 'children' must be a list");
    for (const json& c : *it) {
      NodeData child;
      // The failing child has already set the message, so the levels above just pass false up.
      if (!ReadNode(c, child, depth + 1, fail)) return false;
      out.children.push_back(std::move(child));
    }
  }
  return true;
}

}  // namespace

bool DecodeSprite(std::string_view text, SpriteData& out, std::string* error) {
  const Fail fail{error};
  out = {};
  json v;
  if (!Parse(text, v, "sprite", fail)) return false;
  auto rect = v.find("rect");
  // The rectangle is the one required member. Its x and y may be negative and its width and height
  // may be zero, but a negative size is refused.
  if (rect == v.end() || !ReadFloats(*rect, out.rect) || out.rect[2] < 0 || out.rect[3] < 0) {
    return fail("sprite: 'rect' must be [x, y, width, height]");
  }
  if (!OptFloats(v, "pivot", out.pivot)) return fail("sprite: 'pivot' must be [x, y]");
  if (auto it = v.find("pixelsPerUnit"); it != v.end()) {
    if (!ReadFloat(*it, out.pixelsPerUnit) || out.pixelsPerUnit <= 0) {
      return fail("sprite: 'pixelsPerUnit' must be a positive number");
    }
  }
  if (!OptString(v, "texture", out.texture)) return fail("sprite: 'texture' must be a path");
  return true;
}

bool DecodeMaterial(std::string_view text, MaterialData& out, std::string* error) {
  const Fail fail{error};
  out = {};
  json v;
  if (!Parse(text, v, "material", fail)) return false;
  if (!OptString(v, "shader", out.shader)) return fail("material: 'shader' must be text");
  if (!ReadNamed(v, "floats", out.floats, ReadFloat)) {
    return fail("material: 'floats' must map names to numbers");
  }
  // ReadFloats is a template, so its bare name cannot be deduced as ReadNamed's argument; the
  // lambda fixes N at 4.
  auto four = [](const json& j, std::array<float, 4>& a) { return ReadFloats(j, a); };
  if (!ReadNamed(v, "colors", out.colors, four) || !ReadNamed(v, "vectors", out.vectors, four)) {
    return fail("material: 'colors' and 'vectors' must map names to four numbers");
  }
  auto path = [](const json& j, std::string& s) {
    if (!j.is_string()) return false;
    s = j.get<std::string>();
    return true;
  };
  if (!ReadNamed(v, "textures", out.textures, path)) {
    return fail("material: 'textures' must map names to asset paths");
  }
  if (auto it = v.find("keywords"); it != v.end()) {
    if (!it->is_array()) return fail("material: 'keywords' must be a list of text");
    for (const json& k : *it) {
      if (!k.is_string()) return fail("material: 'keywords' must be a list of text");
      out.keywords.push_back(k.get<std::string>());
    }
  }
  return true;
}

bool DecodeMesh(std::string_view text, MeshData& out, std::string* error) {
  const Fail fail{error};
  out = {};
  json v;
  if (!Parse(text, v, "mesh", fail)) return false;
  // Vertices are read first because their number is the measure for the other per-vertex arrays
  // and for the triangle indices. The -1 accepts any number of them.
  if (!OptGroups(v, "vertices", out.vertices, -1, fail)) return false;
  const long n = static_cast<long>(out.vertices.size());
  if (!OptGroups(v, "normals", out.normals, n, fail) ||
      !OptGroups(v, "tangents", out.tangents, n, fail) ||
      !OptGroups(v, "colors", out.colors, n, fail)) {
    return false;
  }
  if (auto it = v.find("uv"); it != v.end()) {
    if (!it->is_array() || it->size() > kMaxUvSets) {
      return fail(fmt::format("mesh: 'uv' must be a list of at most {} sets", kMaxUvSets));
    }
    for (const json& set : *it) {
      std::vector<std::array<float, 2>> uv;
      // Each set needs one pair per vertex, so an empty set passes only in a mesh without
      // vertices.
      if (!ReadGroups(set, "uv", uv, n, fail)) return false;
      out.uv.push_back(std::move(uv));
    }
  }
  if (auto it = v.find("subMeshes"); it != v.end()) {
    if (!it->is_array()) return fail("mesh: 'subMeshes' must be a list of index lists");
    for (const json& list : *it) {
      // An empty list passes as a sub-mesh of no triangles.
      if (!list.is_array() || list.size() % 3 != 0) {
        return fail("mesh: a sub-mesh must list whole triangles");
      }
      std::vector<int> indices;
      indices.reserve(list.size());
      for (const json& i : list) {
        // After this test an index can be used on `vertices` without a further check. In a mesh
        // without vertices any index fails.
        if (!i.is_number_integer() || i.get<int64_t>() < 0 || i.get<int64_t>() >= n) {
          return fail("mesh: a triangle index is not a vertex");
        }
        indices.push_back(i.get<int>());
      }
      out.subMeshes.push_back(std::move(indices));
    }
  }
  if (auto it = v.find("bindPoses"); it != v.end()) {
    if (!it->is_array()) return fail("mesh: 'bindPoses' must be a list of matrices");
    for (const json& m : *it) {
      std::array<float, 16> pose{};
      if (!ReadFloats(m, pose)) return fail("mesh: a bind pose is not 16 numbers");
      out.bindPoses.push_back(pose);
    }
  }
  // Each vertex has eight numbers, four pairs of bone index and weight: 0, 0.75, 2, 0.25, 0, 0, 0,
  // 0 gives indices 0, 2, 0, 0 and weights 0.75, 0.25, 0, 0. Bind poses must be read before this
  // point, since the indices are checked against their number; this example needs at least three.
  std::vector<std::array<float, 8>> weights;
  if (!OptGroups(v, "boneWeights", weights, n, fail)) return false;
  for (const auto& w : weights) {
    BoneWeightData bw;
    for (size_t k = 0; k < 4; ++k) {
      const float index = w[2 * k];
      const float weight = w[2 * k + 1];
      // Indices arrive as floats, so negative and fractional ones are refused here. An index past
      // the bind poses is allowed when its weight is 0, so code using the record must look at the
      // weight before it follows the index.
      if (index < 0 || index != std::floor(index) ||
          (index >= static_cast<float>(out.bindPoses.size()) && weight != 0)) {
        return fail("mesh: a bone weight names a bone without a bind pose");
      }
      // A slot of weight 0 can carry an index of any size, and casting a float beyond the range of
      // int is undefined, so indices from 65536 up become 0.
      bw.index[k] = index < 65536 ? static_cast<int>(index) : 0;
      bw.weight[k] = weight;
    }
    out.boneWeights.push_back(bw);
  }
  return true;
}

// The header takes 12 bytes: channels and a zero field of two bytes each, then frequency and frame
// count of four bytes each. Interleaved 32-bit float samples follow, and the numbers are
// little-endian.
bool DecodeAudio(std::span<const uint8_t> bytes, AudioData& out, std::string* error) {
  const Fail fail{error};
  out = {};
  if (bytes.size() < 12) return fail("audio clip: shorter than its header");
  // Built byte by byte, so neither the host's byte order nor the alignment of the payload matters.
  // Callers must make sure that `at + 3` is inside the payload.
  auto u32 = [&](size_t at) {
    return uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
           (uint32_t{bytes[at + 3]} << 24);
  };
  const uint32_t channels = uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8);
  const uint32_t reserved = uint32_t{bytes[2]} | (uint32_t{bytes[3]} << 8);
  const uint32_t frequency = u32(4);
  const uint32_t frames = u32(8);
  if (channels < 1 || channels > kMaxAudioChannels || reserved != 0) {
    return fail(fmt::format("audio clip: {} channels", channels));
  }
  if (frequency < 1 || frequency > kMaxAudioFrequency) {
    return fail(fmt::format("audio clip: frequency {}", frequency));
  }
  // The product is taken in 64 bits, because a 32-bit frame count times the channels can overflow
  // 32 bits.
  const uint64_t samples = uint64_t{frames} * channels;
  // The size must match exactly: 2 channels and 3 frames are 6 samples, so 24 bytes after the
  // header and 36 in total. Testing this before the resize keeps a false frame count from asking
  // for more memory than the payload accounts for.
  if (samples * 4 != bytes.size() - 12) {
    return fail(fmt::format("audio clip: {} frames need {} bytes of samples, payload has {}",
                            frames, samples * 4, bytes.size() - 12));
  }
  out.channels = static_cast<int>(channels);
  out.frequency = static_cast<int>(frequency);
  out.samples.resize(static_cast<size_t>(samples));
  for (size_t i = 0; i < out.samples.size(); ++i) {
    const uint32_t bits = u32(12 + 4 * i);
    // Copies the bit pattern unchanged; sample values are not checked, so NaN and infinity come
    // through.
    std::memcpy(&out.samples[i], &bits, 4);
  }
  return true;
}

// Writes the layout that DecodeAudio reads. The ranges of channels and frequency are not checked
// here, so a record outside the decoder's limits is written but does not decode.
std::vector<uint8_t> EncodeAudio(const AudioData& audio) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v, int bytes) {
    // Low byte first: a 2-byte put of 258 writes 2, then 1.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // A channel count of zero or less is written as 1, which also keeps the division below from
  // dividing by zero.
  const uint32_t channels = audio.channels > 0 ? static_cast<uint32_t>(audio.channels) : 1;
  put(channels, 2);
  put(0, 2);
  put(static_cast<uint32_t>(audio.frequency), 4);
  // The samples must make whole frames. Five samples in 2 channels would be written as 2 frames
  // followed by 20 bytes, and DecodeAudio refuses that because 2 frames need 16.
  put(static_cast<uint32_t>(audio.samples.size() / channels), 4);
  for (float s : audio.samples) {
    uint32_t bits;
    std::memcpy(&bits, &s, 4);
    put(bits, 4);
  }
  return out;
}

bool DecodeData(std::string_view text, DataRecord& out, std::string* error) {
  const Fail fail{error};
  out = {};
  json v;
  if (!Parse(text, v, "data asset", fail)) return false;
  if (!OptString(v, "type", out.type) || out.type.empty()) {
    return fail("data asset: 'type' must name the record type");
  }
  auto value = v.find("value");
  // The value may be any JSON, and a missing one becomes null, so the record does not tell an
  // absent value from an explicit null.
  out.value = value != v.end() ? *value : json();
  return true;
}

bool DecodeTemplate(std::string_view text, NodeData& out, std::string* error) {
  const Fail fail{error};
  out = {};
  json v;
  if (!Parse(text, v, "template", fail)) return false;
  // The document itself is the root node, hence depth 1.
  return ReadNode(v, out, 1, fail);
}

bool DecodeScene(std::string_view text, SceneData& out, std::string* error) {
  const Fail fail{error};
  out = {};
  json v;
  if (!Parse(text, v, "scene", fail)) return false;
  if (auto it = v.find("roots"); it != v.end()) {
    if (!it->is_array()) return fail("scene: 'roots' must be a list of nodes");
    for (const json& r : *it) {
      NodeData node;
      // Every root starts again at depth 1, so the depth limit applies to each tree on its own. A
      // document without 'roots' decodes as an empty scene.
      if (!ReadNode(r, node, 1, fail)) return false;
      out.roots.push_back(std::move(node));
    }
  }
  return true;
}

}  // namespace vorta::payload
