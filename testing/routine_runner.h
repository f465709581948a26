#pragma once
// Steps a routine to its end without a Player, as a scheduler does: a yielded nested routine
// is descended into, every other yield counts as one frame. When a step raises, or the runner
// is dropped early, the routines are destroyed innermost first.
#include <vector>

#include "engine/tasks/enumerator.h"

namespace testing_support {

class RoutineRunner {
 public:
  explicit RoutineRunner(vorta::Enumerator routine);
  ~RoutineRunner();
  RoutineRunner(const RoutineRunner&) = delete;
  RoutineRunner& operator=(const RoutineRunner&) = delete;

  // Runs up to the next frame; false once the routine has ended.
  bool Step();
  // Runs to the end; the frames waited in all.
  int Finish();
  int frames() const { return frames_; }

 private:
  void Drop();

  std::vector<vorta::Enumerator> stack_;
  int frames_ = 0;
};

// Runs the routine to its end; the frames it waited.
int RunRoutine(vorta::Enumerator routine);

}  // namespace testing_support
