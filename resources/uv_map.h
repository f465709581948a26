#pragma once
// Where a texture coordinate lands in a rectangle of an atlas: u' = u * uScale + uOffset and
// v' = v * vScale + vOffset.
namespace MorvUtility {

class UVMap {
 public:
  UVMap() = default;
  UVMap(float uScale, float uOffset, float vScale, float vOffset)
      : uScale(uScale), uOffset(uOffset), vScale(vScale), vOffset(vOffset) {}

  float uScale = 1;
  float uOffset = 0;
  float vScale = 1;
  float vOffset = 0;
};

}  // namespace MorvUtility
