/*
 * Appends lines to one list shared by the whole process, which grows until Clear.
 */
#include "engine/render/debug_draw.h"

#include "engine/core/clock.h"

namespace vorta {
namespace {

std::vector<DebugLine>& Recorded() {
  static std::vector<DebugLine> lines;
  return lines;
}

}  // namespace

void DebugDraw::Line(const Vector3& start, const Vector3& end, const Color& color, float duration) {
  Recorded().push_back({start, end, color, duration, Clock::FrameCount()});
}

// Returns the live list, not a copy: a later Line or Clear changes what the caller sees.
const std::vector<DebugLine>& DebugDraw::Lines() { return Recorded(); }

void DebugDraw::Clear() { Recorded().clear(); }

}  // namespace vorta
