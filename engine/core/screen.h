#pragma once
// The screen the client draws to: its size in pixels. Headless, the size is whatever the
// executable's options or a test set (1280 x 720 by default). Main thread only.
//
// The visible display frame is the part of the screen height that windows may draw in: the
// whole height unless something covers part of it (an on-screen keyboard, say).

namespace vorta {

class Screen {
 public:
  static int Width();
  static int Height();
  static void SetSize(int width, int height);  // values below 1 are taken as 1
  // Height of the visible display frame: the screen height unless set; a set value is kept
  // within 0..Height().
  static int VisibleFrameHeight();
  static void SetVisibleFrameHeight(int height);
  static void ClearVisibleFrameHeight();  // follows the screen height again
  static void Reset();                    // back to 1280 x 720, whole height visible (tests)
};

}  // namespace vorta
