// Bundles against plain files: opening a bundle of 1,000 small assets and loading them all
// against reading the same bytes from 1,000 files; and loading a 4096 x 4096 PNG texture from a
// bundle against decoding the same PNG with stb_image directly.
#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/assets/image.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "testing/temp_dir.h"

namespace {

// Both sides of the small-asset comparison work on this many items, made once by Fixture from the
// same bytes.
constexpr int kSmallAssets = 1000;

struct Fixture {
  testing_support::TempDir dir;
  std::vector<std::filesystem::path> files;
  std::filesystem::path bundle;
  std::vector<std::string> paths;
  std::vector<uint8_t> png;
  vorta::Bundle* png_bundle = nullptr;

  // All data comes from one generator with a fixed seed, so every run measures the same bytes. The
  // draws are sequential: one more draw in the asset loop would also change the noise in the
  // picture.
  Fixture() {
    std::mt19937 rng(7);
    vorta::BundleWriter w;
    for (int i = 0; i < kSmallAssets; ++i) {
      // Sizes run from 200 to 999 bytes, since the remainder is 0 to 799.
      std::string bytes(200 + rng() % 800, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      // Odd numbers get .txt and even ones .bytes, but both are added to the bundle as Text, so
      // one Load type serves for all of them.
      const std::string name = "asset" + std::to_string(i) + (i % 2 ? ".txt" : ".bytes");
      files.push_back(dir.Write("files/" + name, bytes));
      paths.push_back("assets/small/" + name);
      w.Add(paths.back(), vorta::AssetType::Text, bytes);
    }
    bundle = dir / "small.bundle";
    std::string error;
    if (!w.WriteFile(bundle, &error)) throw std::runtime_error(error);

    // A picture with smooth areas and noise, so that it compresses like real art.
    vorta::payload::Image image;
    image.width = image.height = 4096;
    image.rgba = vorta::payload::PixelBuffer(size_t(4096) * 4096 * 4);
    for (size_t y = 0; y < 4096; ++y) {
      for (size_t x = 0; x < 4096; ++x) {
        uint8_t* p = image.rgba.data() + (y * 4096 + x) * 4;
        // 4095 / 16 is 255, so red and green each rise smoothly through the full byte range across
        // the picture without wrapping.
        p[0] = static_cast<uint8_t>(x / 16);
        p[1] = static_cast<uint8_t>(y / 16);
        // The noise adds 0 to 15 and the cast keeps the low byte: x ^ y = 250 with noise 10 gives
        // 260, stored as 4.
        p[2] = static_cast<uint8_t>((x ^ y) + (rng() & 15));
        p[3] = 255;
      }
    }
    png = vorta::payload::EncodePng(image);
    vorta::BundleWriter t;
    t.Add("assets/big.png", vorta::AssetType::Texture2D, png);
    // Opened once and left open, so BM_BundleLoadPngTexture times the load of the texture without
    // the opening of the bundle.
    png_bundle = vorta::Bundle::OpenMemory(t.Build(&error), &error);
    if (!png_bundle) throw std::runtime_error(error);
  }
};

// The first call does all the setup, which is why main calls it before the library starts. The
// object is never deleted, so the references and the bundle pointer taken from it stay valid in
// every benchmark.
Fixture& F() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_PlainFileReads(benchmark::State& state) {
  for (auto _ : state) {
    // Summing the sizes makes each side use the result of every read, here and in the bundle
    // benchmark.
    size_t total = 0;
    for (const auto& path : F().files) {
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      total += bytes.size();
      benchmark::DoNotOptimize(bytes.data());
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_PlainFileReads)->Unit(benchmark::kMillisecond);

void BM_BundleOpenAndLoadAll(benchmark::State& state) {
  for (auto _ : state) {
    // Opening and closing are inside the loop on purpose: the cost of the bundle as a whole is
    // weighed against opening 1,000 separate files.
    vorta::Bundle* bundle = vorta::Bundle::OpenFile(F().bundle);
    size_t total = 0;
    for (const auto& path : F().paths) total += bundle->Load<vorta::TextAsset>(path)->Text().size();
    benchmark::DoNotOptimize(total);
    bundle->Close(true);
  }
}
BENCHMARK(BM_BundleOpenAndLoadAll)->Unit(benchmark::kMillisecond);

void BM_StbDecodePng(benchmark::State& state) {
  const auto& png = F().png;
  for (auto _ : state) {
    // The last argument asks stb_image for four channels whatever the file holds; c receives the
    // number found in the file. The pixels belong to the caller, so they are freed in each
    // iteration.
    int w = 0, h = 0, c = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &c, 4);
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
}
BENCHMARK(BM_StbDecodePng)->Unit(benchmark::kMillisecond);

void BM_BundleLoadPngTexture(benchmark::State& state) {
  vorta::Bundle* bundle = F().png_bundle;
  for (auto _ : state) {
    auto* texture = bundle->Load<vorta::Texture2D>("assets/big.png");
    benchmark::DoNotOptimize(texture);
    // The texture is destroyed within the iteration, as the pixels are in BM_StbDecodePng, so that
    // 4096 x 4096 textures do not pile up while the bundle stays open.
    vorta::DestroyNow(texture);
  }
}
BENCHMARK(BM_BundleLoadPngTexture)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  F();  // files, bundles and the PNG are made before any timing
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
