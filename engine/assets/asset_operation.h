#pragma once
// Asynchronous asset-layer operations (bundle opens, asset loads, scene loads, unloads) that
// take a set number of frames: the work is done on the main thread in the last one.
#include <memory>

#include "engine/tasks/operation.h"

namespace vorta {

class AssetOperation : public Operation {
 public:
  VORTA_OBJECT_TYPE("Vorta.AssetOperation")

  // Frames an operation takes (test setting; at least 1, default 1). An operation started in
  // frame F completes in frame F + frames at the earliest, at the main-thread posting point;
  // its progress rises in even steps below 0.9 until then.
  static void SetFrames(int frames);
  static int Frames();

  // Starts the countdown; call once, on an operation owned by a shared_ptr.
  void Begin();

 protected:
  // Runs in the last frame. Returns true to complete at once; false when the operation will
  // call Complete() itself later.
  virtual bool Finish() = 0;
  // While false in the last frame the operation waits there, at progress 0.9.
  virtual bool ReadyToFinish() const { return true; }

 private:
  void Tick();
  int64_t start_frame_ = 0;
  int ticks_ = 0;
  int frames_ = 1;
};

}  // namespace vorta
