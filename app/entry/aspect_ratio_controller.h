#pragma once
// AspectRatioController: window-aspect settings. It has no behaviour on this platform; the
// fields are carried for scene data and scripts.
#include "engine/core/component.h"
#include "engine/core/event.h"

class AspectRatioController : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("AspectRatioController")

  // (width, height, fullscreen)
  using ResolutionChangedEvent = vorta::Event<int, int, bool>;

  ResolutionChangedEvent resolutionChangedEvent;
  bool allowFullscreen = true;
  float aspectRatioWidth = 16;
  float aspectRatioHeight = 9;
  int minWidthPixel = 512;
  int minHeightPixel = 512;
  int maxWidthPixel = 2048;
  int maxHeightPixel = 2048;
  int setWidth = -1;
  int setHeight = -1;

  float aspect = 0;
  bool wasFullscreenLastFrame = false;
  bool started = false;
  bool quitStarted = false;
  int pixelHeightOfCurrentScreen = 0;
  int pixelWidthOfCurrentScreen = 0;
};
