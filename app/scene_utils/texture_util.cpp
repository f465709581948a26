/*
 * Validates script-supplied textures and sizes, then fills a texture in place or copies a
 * rectangle into a new one. Both entry points pass the texture through Readable first, because the
 * later checks read its dimensions. Pixels are written on the host and then applied.
 */
#include "app/scene_utils/texture_util.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/types/errors.h"

namespace {

using artifact::scene_utils::TextureLimits;

// The bound is read on each call, so a change to MaxSide takes effect at once. Both ends are
// allowed: with 8192, sides 1 and 8192 pass, 0 and 8193 throw.
void CheckSide(int side, const char* what) {
  if (side < 1 || side > TextureLimits::MaxSide) {
    throw vorta::ArgumentError(std::string(what) + " " + std::to_string(side) +
                                   " is outside 1 to " + std::to_string(TextureLimits::MaxSide),
                               what);
  }
}

// Null and destroyed are tested before anything else, since the readability test and its message
// use the object.
vorta::Texture2D& Readable(vorta::Texture2D* texture) {
  if (texture == nullptr || texture->IsDestroyed()) {
    throw vorta::ArgumentError("a texture is required", "texture");
  }
  if (!texture->IsReadable()) {
    throw vorta::ArgumentError("the texture \"" + texture->Name() + "\" is not readable",
                               "texture");
  }
  return *texture;
}

}  // namespace

vorta::Texture2D* Texture2DUtil::MakeTex(vorta::Texture2D* texture, vorta::Color colour) {
  vorta::Texture2D& t = Readable(texture);
  CheckSide(t.Width(), "width");
  CheckSide(t.Height(), "height");
  // The sides are widened before multiplying, so the count is not computed in int should MaxSide
  // be raised.
  const std::vector<vorta::Color32> pixels(size_t(t.Width()) * size_t(t.Height()),
                                           vorta::Color32::From(colour));
  t.SetPixels32(pixels);
  t.Apply();
  return texture;
}

vorta::Texture2D* TextureCutOut::ScaleTextureCutOut(vorta::Texture2D* texture, int x, int y,
                                                    int width, int height) {
  const vorta::Texture2D& source = Readable(texture);
  CheckSide(width, "width");
  CheckSide(height, "height");
  // The sum is taken in 64 bits: x = 2147483647 with width 8 gives 2147483655, which is correctly
  // found too large. A rectangle ending exactly on the edge passes.
  if (x < 0 || y < 0 || int64_t(x) + width > source.Width() ||
      int64_t(y) + height > source.Height()) {
    throw vorta::ArgumentError("the rectangle (" + std::to_string(x) + ", " + std::to_string(y) +
                                   ", " + std::to_string(width) + ", " + std::to_string(height) +
                                   ") is not inside the " + std::to_string(source.Width()) + "x" +
                                   std::to_string(source.Height()) + " texture",
                               "rect");
  }
  // Read before the new texture is created, so a read that throws leaves no texture behind.
  const std::vector<vorta::Color32> pixels = source.GetPixels32(x, y, width, height);
  vorta::Texture2D* cut = vorta::Texture2D::Create(width, height);
  cut->SetPixels32(pixels);
  cut->Apply();
  return cut;
}
