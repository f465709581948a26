/*
 * Gives the asset tests a common world: a recording component, a fixture and sample data.
 * AssetTest registers Lamp and starts a player before the test body, then clears the global
 * bundle, resource, template and asset state afterwards. EveryKind assembles a bundle from Png
 * pixels, the kTemplate JSON and inline payloads, and tests turn it into bytes with Build or into
 * a file with WriteBundle. The literal values are repeated in the tests' expectations, so both
 * must change together.
 */
#pragma once
// Shared pieces of the asset tests: a component with fields, a fixture that runs a player and
// leaves no bundle, asset or template behind, and a bundle with one asset of every kind.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/asset_operation.h"
#include "engine/assets/bundle.h"
#include "engine/assets/image.h"
#include "engine/assets/object_template.h"
#include "engine/assets/payloads_private.h"
#include "engine/assets/resources.h"
#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/log/engine_log.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace vorta::asset_test {

using testing_support::LogCapture;

// A behaviour with two fields; it records the range it saw when it was created.
class Lamp : public Behaviour {
 public:
  VORTA_OBJECT_TYPE("Test.Lamp")
  float range = 1.0f;
  std::string label;
  // Stays at -1 until OnCreate runs; afterwards it shows whether the fields had been read by then.
  float range_at_create = -1.0f;

  void ReadFields(const nlohmann::json& f) override {
    // A key missing from the JSON keeps the present value, so a template child that gives only a
    // range keeps its empty label.
    range = f.value("range", range);
    label = f.value("label", label);
  }
  void WriteFields(nlohmann::json& f) const override {
    f["range"] = range;
    f["label"] = label;
  }
  void OnCreate() override { range_at_create = range; }
};

class AssetTest : public ::testing::Test {
 protected:
  // Lamp must be registered before a template loads, since components are created by type name.
  AssetTest() {
    ComponentRegistry::Global().Register<Lamp>();
    AssetOperation::SetFrames(1);
    stepper.Start();
  }
  // This body runs before the members are destroyed, so the stepper still exists while the global
  // state is cleared. The frame count is static and tests change it, so it is put back to 1 for
  // the next one.
  ~AssetTest() override {
    Bundle::CloseAll(true);
    BuiltinResources::Reset();
    AssetMemory::Reset();
    DestroyTemplates();
    AssetStore::DestroyAll();
    AssetOperation::SetFrames(1);
  }

  // The check is not fatal: on failure the test goes on with an empty vector.
  std::vector<uint8_t> Build(const BundleWriter& w) {
    std::string error;
    auto bytes = w.Build(&error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
  }
  std::filesystem::path WriteBundle(const std::string& name, const BundleWriter& w) {
    std::string error;
    EXPECT_TRUE(w.WriteFile(dir / name, &error)) << error;
    return dir / name;
  }

  testing_support::TempDir dir;
  LogCapture log;
  testing_support::FrameStepper stepper;
};

inline std::vector<uint8_t> Png(int w, int h, uint8_t red) {
  payload::Image image;
  image.width = w;
  image.height = h;
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(w * h) * 4);
  // Green carries the pixel's index in file order, so a test can tell where a pixel ended up. In a
  // 4x2 image the second row starts at green 4; the index wraps after 255.
  for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {red, uint8_t(i), 0, 255});
  image.rgba = payload::PixelBuffer(rgba);
  return payload::EncodePng(image);
}

// Missing.Widget is deliberately a type that is not registered, to exercise the error path. The
// child is inactive and gives no label.
inline constexpr const char* kTemplate = R"({
  "name": "UIBag", "position": [1, 2, 3],
  "components": [{"type": "Test.Lamp", "fields": {"range": 7.5, "label": "bag"}},
                 {"type": "Missing.Widget"}],
  "children": [{"name": "Icon", "position": [0, 1, 0], "active": false,
                "components": [{"type": "Test.Lamp", "fields": {"range": 2}}]}]})";

// One asset of every kind; the atlas has two sprites as sub-objects.
// Png() pixels run in file order: pixel 0 is the top-left one.
inline BundleWriter EveryKind() {
  BundleWriter w;
  w.Add("assets/res/config.txt", AssetType::Text, "hello, text");
  // The length is given explicitly, because the leading zero byte would otherwise end the string
  // at once.
  const std::string raw("\x00\x01\xff", 3);
  w.Add("assets/res/blob.bytes", AssetType::Text, raw);
  // The returned index is what ties the two sprites to this texture as their parent.
  const uint32_t atlas = w.Add("assets/res/ui/atlas.png", AssetType::Texture2D, Png(4, 2, 9),
                               bundle_format::kReadableFlag);
  w.AddSubObject(atlas, "left", AssetType::Sprite, R"({"rect":[0,0,2,2]})");
  w.AddSubObject(atlas, "right", AssetType::Sprite, R"({"rect":[2,0,2,2],"pivot":[0,0]})");
  w.Add("assets/res/ui/ui.mat", AssetType::Material,
        R"({"shader":"UI/Default","floats":{"_Cutoff":0.25},"colors":{"_Color":[1,0,0,1]},
            "textures":{"_MainTex":"assets/res/ui/atlas.png"},"keywords":["GLOW"]})");
  w.Add("assets/res/m/tri.mesh", AssetType::Mesh,
        R"({"vertices":[0,0,0, 2,0,0, 0,4,0],"subMeshes":[[0,1,2]]})");
  payload::AudioData clip;
  clip.channels = 2;
  clip.frequency = 8000;
  // Samples are interleaved: four values over two channels make two frames.
  clip.samples = {0.5f, -0.5f, 0.25f, -0.25f};
  w.Add("assets/res/s/beep.audio", AssetType::AudioClip, payload::EncodeAudio(clip));
  w.Add("assets/res/d/config.asset", AssetType::Data,
        R"({"type":"ConfigData","value":{"ResourcesBundleName":"resources"}})");
  w.Add("assets/res/ui/uibag.prefab", AssetType::Template, kTemplate);
  return w;
}

}  // namespace vorta::asset_test
