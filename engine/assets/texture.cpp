/*
 * Keeps RGBA bytes in rows from the top down, while callers address pixels from the bottom-left;
 * Offset does the flip for each access by coordinate. Single-pixel and block access pass
 * CheckReadable first, whereas PNG loading, encoding, cloning and resizing do not look at the
 * flag. Width, height and buffer have to change together, since offsets are computed from the two
 * sizes. Sprites hold no pixels, only a reference to a texture and the rect to draw.
 */
#include "engine/assets/texture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/assets/image.h"
#include "engine/log/engine_log.h"

namespace vorta {

namespace {
uint8_t ToByte(float v) {
  // NaN fails every ordered comparison, so the negated test sends it to 0; written as v <= 0 it
  // would get through to lround. An input of 0.5 gives 127.5, which rounds to 128.
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}
}  // namespace

Color32 Color32::From(Color c) {
  return Color32(ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a));
}

// Members initialise in declaration order, so the buffer length is computed from the raised sizes:
// 0x3 becomes 1x3 and takes 12 bytes.
Texture2D::Texture2D(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(size_t(width_) * size_t(height_) * 4) {}

Texture2D* Texture2D::Create(int width, int height, std::string name) {
  auto t = std::make_unique<Texture2D>(width, height);
  t->SetName(std::move(name));
  return AssetStore::Add(std::move(t));
}

bool Texture2D::CheckReadable() const {
  if (readable_) return true;
  EngineLog::Error(
      fmt::format("Texture '{}' is not readable: its pixels cannot be accessed.", Name()));
  return false;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
  if (!CheckReadable()) return Color32();
  x = std::clamp(x, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  // In a 4x3 texture, (0, 0) lies in the last stored row: (3 - 1 - 0) * 4 + 0 = 8 pixels in, so
  // byte 32.
  const uint8_t* p = pixels_.data() + Offset(x, y);
  return Color32(p[0], p[1], p[2], p[3]);
}

void Texture2D::SetPixel32(int x, int y, Color32 c) {
  if (!CheckReadable()) return;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = pixels_.data() + Offset(x, y);
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

std::vector<Color32> Texture2D::GetPixels32() const { return GetPixels32(0, 0, width_, height_); }

bool Texture2D::SetPixels32(std::span<const Color32> pixels) {
  return SetPixels32(0, 0, width_, height_, pixels);
}

std::vector<Color32> Texture2D::GetPixels32(int x, int y, int w, int h) const {
  if (!CheckReadable()) return {};
  // Comparing w with width_ - x, not x + w with width_, avoids integer overflow for a huge w. With
  // width_ 4 and x 3, a w of 2 exceeds 1 and is refused.
  if (x < 0 || y < 0 || w < 0 || h < 0 || w > width_ - x || h > height_ - y) {
    EngineLog::Error(fmt::format("Texture '{}': block ({}, {}) {}x{} lies outside {}x{}.", Name(),
                                 x, y, w, h, width_, height_));
    return {};
  }
  std::vector<Color32> out(size_t(w) * size_t(h));
  // One row up in the texture is one row back in storage, so the block is copied row by row. The
  // copy relies on Color32 being exactly four bytes in r, g, b, a order.
  for (int row = 0; row < h; ++row) {
    std::memcpy(&out[size_t(row) * size_t(w)], pixels_.data() + Offset(x, y + row), size_t(w) * 4);
  }
  return out;
}

bool Texture2D::SetPixels32(int x, int y, int w, int h, std::span<const Color32> pixels) {
  if (!CheckReadable()) return false;
  // The pixel count is checked before anything is written, so a refused block leaves the texture
  // untouched. A 2x3 block needs exactly 6 pixels.
  if (x < 0 || y < 0 || w < 0 || h < 0 || w > width_ - x || h > height_ - y ||
      pixels.size() != size_t(w) * size_t(h)) {
    EngineLog::Error(
        fmt::format("Texture '{}': {} pixels do not fill block ({}, {}) {}x{} of {}x{}.", Name(),
                    pixels.size(), x, y, w, h, width_, height_));
    return false;
  }
  for (int row = 0; row < h; ++row) {
    std::memcpy(pixels_.data() + Offset(x, y + row), &pixels[size_t(row) * size_t(w)],
                size_t(w) * 4);
  }
  return true;
}

// Decodes into a local image first, so data that fails to decode leaves the old size and pixels in
// place.
bool Texture2D::LoadImage(std::span<const uint8_t> png) {
  payload::Image image;
  std::string error;
  if (!payload::DecodePng(png, image, &error)) {
    EngineLog::Error(fmt::format("Texture '{}': {}", Name(), error));
    return false;
  }
  AdoptPixels(std::move(image));
  return true;
}

std::vector<uint8_t> Texture2D::EncodeToPng() const {
  payload::Image image;
  image.width = width_;
  image.height = height_;
  image.rgba = pixels_.Copy();
  return payload::EncodePng(image);
}

// Ending readability frees nothing: the buffer stays, so EncodeToPng and Clone still work, and
// SetReadable(true) opens access again.
void Texture2D::Apply(bool no_longer_readable) {
  ++applied_version_;
  if (no_longer_readable) readable_ = false;
}

void Texture2D::Resize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  pixels_ = payload::PixelBuffer(size_t(width_) * size_t(height_) * 4);
}

void Texture2D::AdoptPixels(payload::Image image) {
  // Widening to size_t before multiplying keeps large sizes from overflowing int. The members
  // change only after this check, so a mismatch leaves the texture as it was.
  if (image.width < 1 || image.height < 1 ||
      image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
    EngineLog::Error(fmt::format("Texture '{}': {} bytes are not {}x{} RGBA pixels.", Name(),
                                 image.rgba.size(), image.width, image.height));
    return;
  }
  width_ = image.width;
  height_ = image.height;
  pixels_ = std::move(image.rgba);
}

std::unique_ptr<Asset> Texture2D::Clone() const {
  auto t = std::make_unique<Texture2D>(width_, height_);
  t->SetName(Name());
  t->readable_ = readable_;
  t->applied_version_ = applied_version_;
  // Replaces the buffer made by the constructor with a full copy, so later writes to one texture
  // do not show in the other.
  t->pixels_ = pixels_.Copy();
  return t;
}

void Texture2D::ReleaseData() { pixels_ = payload::PixelBuffer(); }

Sprite::Sprite(Ref<Texture2D> texture, Rect rect, Vector2 pivot, float pixels_per_unit)
    : texture_(std::move(texture)), rect_(rect), pivot_(pivot), pixels_per_unit_(pixels_per_unit) {}

Sprite* Sprite::Create(Ref<Texture2D> texture, Rect rect, Vector2 pivot, float pixels_per_unit,
                       std::string name) {
  auto s = std::make_unique<Sprite>(std::move(texture), rect, pivot, pixels_per_unit);
  s->SetName(std::move(name));
  return AssetStore::Add(std::move(s));
}

// The copy refers to the same texture as the original; no pixels are duplicated.
std::unique_ptr<Asset> Sprite::Clone() const {
  auto s = std::make_unique<Sprite>(texture_, rect_, pivot_, pixels_per_unit_);
  s->SetName(Name());
  return s;
}

}  // namespace vorta
