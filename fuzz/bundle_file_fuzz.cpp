// Bundle files and the payloads inside them: parse, then decode every entry by its type tag.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/bundle_file.h"
#include "engine/assets/payloads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorta;
  std::vector<uint8_t> bytes(data, data + size);
  std::string error;
  auto file = BundleFile::Parse(std::move(bytes), &error);
  if (!file) return 0;
  for (const BundleEntry& e : file->Entries()) {
    const auto raw = file->Payload(e);
    const auto text = file->PayloadText(e);
    switch (e.type) {
      case AssetType::Texture2D: { payload::Image out; payload::DecodePng(raw, out, &error); break; }
      case AssetType::Sprite: { payload::SpriteData out; payload::DecodeSprite(text, out, &error); break; }
      case AssetType::Material: { payload::MaterialData out; payload::DecodeMaterial(text, out, &error); break; }
      case AssetType::Mesh: { payload::MeshData out; payload::DecodeMesh(text, out, &error); break; }
      case AssetType::AudioClip: { payload::AudioData out; payload::DecodeAudio(raw, out, &error); break; }
      case AssetType::Data: { payload::DataRecord out; payload::DecodeData(text, out, &error); break; }
      case AssetType::Template: { payload::NodeData out; payload::DecodeTemplate(text, out, &error); break; }
      case AssetType::Scene: { payload::SceneData out; payload::DecodeScene(text, out, &error); break; }
      case AssetType::Text: break;
    }
  }
  file->Find("assets/a.txt");
  return 0;
}
