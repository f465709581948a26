/*
 * Feeds encoded PNG and audio bytes and small JSON texts to the payload decoders, and checks both
 * what a good payload yields and that a bad one is turned down. PNG and audio go through their
 * encoder first, so the decoder is measured against known input; the JSON kinds are written out in
 * the tests. A decoder returns a bool, fills an output object and writes its reason to an error
 * string. Some cases look for a word in that reason, which ties the refusal to one particular
 * check.
 */
#include "engine/assets/payloads_private.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/assets/image.h"

namespace vorta::payload {
namespace {

// The span is a view of the string's own memory and copies nothing, so the string has to outlive
// it. A temporary built from a literal lasts until the end of the full expression, which is long
// enough for a decode call in the same statement.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Payloads, PngRoundTrip) {
  // Width and height differ on purpose: with 2 by 3, a decoder that swapped them would fail the
  // size checks below.
  Image image;
  image.width = 2;
  image.height = 3;
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 3; ++y) {
    // Red is 0 or 100 by column and green is 0, 50 or 100 by row, so the six pixels all differ. A
    // flipped row or column therefore shows up in the byte comparison.
    for (int x = 0; x < 2; ++x)
      rgba.insert(rgba.end(), {uint8_t(x * 100), uint8_t(y * 50), 7, 255});
  }
  image.rgba = PixelBuffer(rgba);
  const std::vector<uint8_t> png = EncodePng(image);
  ASSERT_FALSE(png.empty());
  Image back;
  std::string error;
  ASSERT_TRUE(DecodePng(png, back, &error)) << error;
  EXPECT_EQ(back.width, 2);
  EXPECT_EQ(back.height, 3);
  EXPECT_EQ(back.rgba.ToVector(), rgba);

  EXPECT_FALSE(DecodePng(Bytes("not a png"), back, &error));
  // Half of the file still begins like a PNG, so this reaches past the test for a wrong start that
  // the text above covers.
  std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  EXPECT_FALSE(DecodePng(cut, back, &error));
}

TEST(Payloads, AudioRoundTripAndSizeChecks) {
  AudioData clip;
  clip.channels = 2;
  clip.frequency = 22050;
  // Four samples over two channels make two frames. The values are exact in binary floating point,
  // so the round trip can be compared with plain equality.
  clip.samples = {0.5f, -0.5f, 1.0f, -1.0f};
  std::vector<uint8_t> bytes = EncodeAudio(clip);
  AudioData back;
  std::string error;
  ASSERT_TRUE(DecodeAudio(bytes, back, &error)) << error;
  EXPECT_EQ(back.channels, 2);
  EXPECT_EQ(back.frequency, 22050);
  EXPECT_EQ(back.samples, clip.samples);

  // One byte less leaves the last 4-byte sample incomplete, which has to be refused and not
  // rounded down to fewer samples.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(DecodeAudio(cut, back, &error));
  std::vector<uint8_t> huge = bytes;
  huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;  // frames * channels * 4 far beyond the payload
  EXPECT_FALSE(DecodeAudio(huge, back, &error));
  // Looking for the word in the error shows that the frame count was the reason, since a plain
  // false could come from another check.
  EXPECT_NE(error.find("frames"), std::string::npos) << error;
  std::vector<uint8_t> noChannels = bytes;
  // The clip has 2 channels, a number that fits in one byte, so clearing the first byte leaves a
  // channel count of zero.
  noChannels[0] = 0;
  EXPECT_FALSE(DecodeAudio(noChannels, back, &error));
}

TEST(Payloads, MeshChecksEveryArrayAgainstTheVertexCount) {
  MeshData mesh;
  std::string error;
  // Three vertices take 9 position numbers, 9 normal numbers, 6 numbers in a uv set and 24 bone
  // numbers. The bone numbers are read as four pairs of bone index and weight per vertex.
  ASSERT_TRUE(DecodeMesh(R"({"vertices":[0,0,0, 1,0,0, 0,1,0],
      "normals":[0,0,1, 0,0,1, 0,0,1], "uv":[[0,0, 1,0, 0,1]], "subMeshes":[[0,1,2]],
      "bindPoses":[[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]],
      "boneWeights":[0,1,0,0,0,0,0,0, 0,1,0,0,0,0,0,0, 0,0.5,0,0.5,0,0,0,0]})",
                         mesh, &error))
      << error;
  EXPECT_EQ(mesh.vertices.size(), 3u);
  EXPECT_EQ(mesh.uv.size(), 1u);
  EXPECT_EQ(mesh.subMeshes[0], (std::vector<int>{0, 1, 2}));
  // The third vertex has the numbers 0, 0.5, 0, 0.5 and then zeros: bone 0 with 0.5, then bone 0
  // again with 0.5. Its second weight is thus the fourth number of its group.
  EXPECT_FLOAT_EQ(mesh.boneWeights[2].weight[1], 0.5f);

  // The unlabelled entries are a coordinate that is a string, nine uv sets, a root that is a list,
  // and text that ends early. The nine sets each match the single vertex, so their number is what
  // gets them refused.
  const char* bad[] = {
      R"({"vertices":[0,0]})",                                         // not whole vertices
      R"({"vertices":[0,0,0], "normals":[0,0,1, 0,0,1]})",             // normals per vertex
      R"({"vertices":[0,0,0, 1,0,0, 0,1,0], "subMeshes":[[0,1,3]]})",  // index beyond vertices
      R"({"vertices":[0,0,0, 1,0,0], "subMeshes":[[0,1]]})",           // not whole triangles
      R"({"vertices":[0,0,0], "boneWeights":[2,1,0,0,0,0,0,0]})",      // bone without bind pose
      R"({"vertices":[0,0,"x"]})",
      R"({"vertices":[0,0,0], "uv":[[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0]]})",
      R"([1,2,3])",
      R"({"vertices":)",
  };
  for (const char* json : bad) {
    // A new object per case keeps arrays from an earlier payload out of the next check.
    MeshData m;
    EXPECT_FALSE(DecodeMesh(json, m, &error)) << json;
  }
}

TEST(Payloads, TemplateTreeAndItsLimits) {
  NodeData root;
  std::string error;
  ASSERT_TRUE(DecodeTemplate(R"({"name":"Bag","position":[1,2,3],
      "components":[{"type":"Light","fields":{"range":4}}],
      "children":[{"name":"Icon","active":false}]})",
                             root, &error))
      << error;
  EXPECT_EQ(root.name, "Bag");
  EXPECT_FLOAT_EQ(root.position[2], 3);
  ASSERT_EQ(root.components.size(), 1u);
  EXPECT_EQ(root.components[0].fields["range"], 4);
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_FALSE(root.children[0].active);

  // Builds well-formed JSON, so that depth is the sole reason to refuse it. One turn would give
  // {"name":"n","children":[{"name":"n"}]}; a hundred turns give 101 nodes, one inside the other.
  std::string deep = R"({"name":"n")";
  for (int i = 0; i < 100; ++i) deep += R"(,"children":[{"name":"n")";
  for (int i = 0; i < 100; ++i) deep += "}]";
  deep += "}";
  NodeData tooDeep;
  EXPECT_FALSE(DecodeTemplate(deep, tooDeep, &error));
  EXPECT_NE(error.find("deeper"), std::string::npos) << error;

  // The last three give a rotation of three numbers, a layer number of 40, and children as an
  // object where a list is needed.
  const char* bad[] = {
      R"({"components":[{"fields":{}}]})",              // component without a type
      R"({"components":[{"type":"A","fields":[1]}]})",  // fields not an object
      R"({"rotation":[0,0,0]})",
      R"({"layer":40})",
      R"({"children":{}})",
  };
  for (const char* json : bad) {
    NodeData n;
    EXPECT_FALSE(DecodeTemplate(json, n, &error)) << json;
  }
}

// Copying a parsed value recurses per level: a deep payload must be refused, not overflow.
TEST(Payloads, DeeplyNestedJsonIsRefused) {
  // The brackets balance, so the text is valid JSON and a parser alone would have no syntax error
  // to report.
  const std::string nest = std::string(100000, '[') + std::string(100000, ']');
  std::string error;
  NodeData node;
  EXPECT_FALSE(
      DecodeTemplate(R"({"components":[{"type":"A","fields":{"x":)" + nest + "}}]}", node, &error));
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
  DataRecord record;
  // The same nesting goes through a second decoder, because the limit has to hold for a free-form
  // value as well as for component fields.
  EXPECT_FALSE(DecodeData(R"({"type":"T","value":)" + nest + "}", record, &error));
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
}

TEST(Payloads, MaterialSpriteAndData) {
  MaterialData material;
  std::string error;
  ASSERT_TRUE(DecodeMaterial(R"({"shader":"UI/Default","floats":{"_Cutoff":0.5},
      "colors":{"_Color":[1,0,0,1]},"textures":{"_MainTex":"assets/a.png"},
      "keywords":["GLOW"]})",
                             material, &error))
      << error;
  EXPECT_EQ(material.shader, "UI/Default");
  // Textures are kept as a sequence of name and path pairs, so the path is the second half of the
  // first entry.
  EXPECT_EQ(material.textures[0].second, "assets/a.png");
  EXPECT_FALSE(DecodeMaterial(R"({"colors":{"_Color":[1,0]}})", material, &error));

  SpriteData sprite;
  ASSERT_TRUE(DecodeSprite(R"({"rect":[0,0,16,8]})", sprite, &error)) << error;
  // The payload gives just a rect, so 0.5 is the default pivot.
  EXPECT_FLOAT_EQ(sprite.pivot[0], 0.5f);
  // The width of -1 is refused here, and a scale of zero pixels per unit in the next line.
  EXPECT_FALSE(DecodeSprite(R"({"rect":[0,0,-1,8]})", sprite, &error));
  EXPECT_FALSE(DecodeSprite(R"({"rect":[0,0,1,1],"pixelsPerUnit":0})", sprite, &error));

  DataRecord record;
  ASSERT_TRUE(DecodeData(R"({"type":"ConfigData","value":{"a":1}})", record, &error));
  EXPECT_EQ(record.value["a"], 1);
  EXPECT_FALSE(DecodeData(R"({"value":{}})", record, &error));
}

}  // namespace
}  // namespace vorta::payload
