/*
 * Keeps the screen size and an optional visible height as process-wide values. The visible height
 * is capped when read, not when set, so it adapts to later size changes.
 */
#include "engine/core/screen.h"

#include <algorithm>

namespace vorta {
namespace {
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;
int g_width = kDefaultWidth;
int g_height = kDefaultHeight;
int g_visible = -1;  // -1: the whole height
}  // namespace

int Screen::Width() { return g_width; }
int Screen::Height() { return g_height; }

void Screen::SetSize(int width, int height) {
  g_width = std::max(width, 1);
  g_height = std::max(height, 1);
}

int Screen::VisibleFrameHeight() {
  // A set height of 900 reads as 720 on a 720-pixel screen.
  return g_visible < 0 ? g_height : std::min(g_visible, g_height);
}
void Screen::SetVisibleFrameHeight(int height) { g_visible = std::max(height, 0); }
void Screen::ClearVisibleFrameHeight() { g_visible = -1; }

void Screen::Reset() {
  SetSize(kDefaultWidth, kDefaultHeight);
  ClearVisibleFrameHeight();
}

}  // namespace vorta
