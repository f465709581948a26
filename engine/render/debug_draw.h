#pragma once
// Lines in the engine's debug view. Headless nothing is drawn: each line is recorded with the
// frame it was asked in, so tests can read it back. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/core/math/color.h"
#include "engine/core/math/vector.h"

namespace vorta {

struct DebugLine {
  Vector3 start;
  Vector3 end;
  Color color;
  // Seconds the line stays; 0 is one frame.
  float duration = 0;
  int64_t frame = 0;
};

class DebugDraw {
 public:
  static void Line(const Vector3& start, const Vector3& end, const Color& color = Color::White(),
                   float duration = 0);
  // Every line asked for since the last Clear, in order.
  static const std::vector<DebugLine>& Lines();
  static void Clear();
};

}  // namespace vorta
