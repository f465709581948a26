#pragma once
// Textures with RGBA32 pixels and the sprites cut from them.
//
// Pixel coordinates start at the bottom-left corner: (0, 0) is the first pixel of the bottom
// row. Reads outside the texture clamp to the nearest edge pixel; writes outside are ignored.
// Pixel access on a texture that is not readable logs an error and reads clear pixels.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/image.h"
#include "engine/core/math/color.h"
#include "engine/core/math/rect.h"
#include "engine/core/math/vector.h"

namespace vorta {

class Color32 {
 public:
  constexpr Color32() : r(0), g(0), b(0), a(0) {}
  constexpr Color32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
  uint8_t r, g, b, a;

  // Channels clamped to [0, 1] and rounded to bytes.
  static Color32 From(Color c);
  Color ToColor() const { return Color(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
  constexpr bool operator==(const Color32&) const = default;
};

class Texture2D : public Asset {
 public:
  VORTA_OBJECT_TYPE("Vorta.Texture2D")
  // A readable width x height texture of clear pixels; sizes below 1 become 1.
  Texture2D(int width, int height);
  // A new store-owned texture.
  static Texture2D* Create(int width, int height, std::string name = {});

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool IsReadable() const { return readable_; }
  void SetReadable(bool readable) { readable_ = readable; }
  // Counts Apply calls: what has been applied is what a renderer would show.
  int AppliedVersion() const { return applied_version_; }

  Color32 GetPixel32(int x, int y) const;
  Color GetPixel(int x, int y) const { return GetPixel32(x, y).ToColor(); }
  void SetPixel32(int x, int y, Color32 c);
  void SetPixel(int x, int y, Color c) { SetPixel32(x, y, Color32::From(c)); }
  // Every pixel, rows from the bottom up.
  std::vector<Color32> GetPixels32() const;
  // Needs exactly Width() * Height() pixels; false (and logged) otherwise.
  bool SetPixels32(std::span<const Color32> pixels);
  // The w x h block whose bottom-left pixel is (x, y), rows from the bottom up. The block must
  // lie inside the texture; empty (and logged) otherwise.
  std::vector<Color32> GetPixels32(int x, int y, int w, int h) const;
  bool SetPixels32(int x, int y, int w, int h, std::span<const Color32> pixels);
  // Replaces the size and pixels with a PNG image; false (and logged) when it does not decode.
  bool LoadImage(std::span<const uint8_t> png);
  std::vector<uint8_t> EncodeToPng() const;
  // Makes the changes visible; with no_longer_readable the pixel access ends.
  void Apply(bool no_longer_readable = false);
  // New size, pixels cleared.
  void Resize(int width, int height);

  // Takes decoded pixels without a copy (rows from the top down, width * height * 4 bytes).
  void AdoptPixels(payload::Image image);

  std::unique_ptr<Asset> Clone() const override;

 protected:
  void ReleaseData() override;

 private:
  bool CheckReadable() const;
  // Byte offset of pixel (x, y) counted from the bottom-left corner.
  size_t Offset(int x, int y) const {
    return (size_t(height_ - 1 - y) * size_t(width_) + size_t(x)) * 4;
  }
  int width_;
  int height_;
  bool readable_ = true;
  int applied_version_ = 0;
  payload::PixelBuffer pixels_;
};

// A rectangle of a texture drawn as one image.
class Sprite : public Asset {
 public:
  VORTA_OBJECT_TYPE("Vorta.Sprite")
  Sprite(Ref<Texture2D> texture, Rect rect, Vector2 pivot = Vector2(0.5f, 0.5f),
         float pixels_per_unit = 100.0f);
  // A new store-owned sprite.
  static Sprite* Create(Ref<Texture2D> texture, Rect rect, Vector2 pivot = Vector2(0.5f, 0.5f),
                        float pixels_per_unit = 100.0f, std::string name = {});

  const Ref<Texture2D>& GetTexture() const { return texture_; }
  // In pixels from the texture's bottom-left corner.
  Rect GetRect() const { return rect_; }
  // Relative to the rect: (0, 0) bottom-left, (1, 1) top-right.
  Vector2 Pivot() const { return pivot_; }
  float PixelsPerUnit() const { return pixels_per_unit_; }

  std::unique_ptr<Asset> Clone() const override;

 protected:
  void ReleaseData() override { texture_.Reset(); }

 private:
  Ref<Texture2D> texture_;
  Rect rect_;
  Vector2 pivot_;
  float pixels_per_unit_;
};

}  // namespace vorta
