#pragma once
// Texture fills and cut-outs. Textures made or filled from script arguments are bounded in
// size, so a script cannot ask for gigabytes; bad arguments raise vorta::ArgumentError before
// any pixel is read or any texture is made.
#include "engine/assets/texture.h"
#include "engine/core/math/color.h"

namespace artifact::scene_utils {
// Largest width or height, in pixels, of a texture these utilities fill or make.
struct TextureLimits {
  static inline int MaxSide = 8192;
};
}  // namespace artifact::scene_utils

class Texture2DUtil {
 public:
  // Sets every pixel of the texture to colour, uploads it and returns it.
  static vorta::Texture2D* MakeTex(vorta::Texture2D* texture, vorta::Color colour);
};

class TextureCutOut {
 public:
  // A new uploaded width × height texture holding the rectangle (x, y, width, height) of the
  // texture, origin at its bottom-left pixel. The source must be readable and the rectangle
  // inside it.
  static vorta::Texture2D* ScaleTextureCutOut(vorta::Texture2D* texture, int x, int y, int width,
                                              int height);
};
