#pragma once
// The screen the client draws to: its size in pixels. Headless, the size is whatever the
// executable's options or a test set (1280 x 720 by default). Main thread only.

namespace vorta {

class Screen {
 public:
  static int Width();
  static int Height();
  static void SetSize(int width, int height);  // values below 1 are taken as 1
  static void Reset();                         // back to 1280 x 720 (tests)
};

}  // namespace vorta
