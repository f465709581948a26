/*
 * Drives a stack of routines whose top is the innermost; Step passes through finished and nested
 * ones until a plain yield or an empty stack.
 */
#include "testing/routine_runner.h"

#include <utility>

namespace testing_support {

RoutineRunner::RoutineRunner(vorta::Enumerator routine) { stack_.push_back(std::move(routine)); }

RoutineRunner::~RoutineRunner() { Drop(); }

// Popping one by one fixes the order of destruction, which a vector's own clearing leaves
// unspecified.
void RoutineRunner::Drop() {
  while (!stack_.empty()) stack_.pop_back();
}

bool RoutineRunner::Step() {
  try {
    while (!stack_.empty()) {
      if (!stack_.back().MoveNext()) {
        stack_.pop_back();
        continue;
      }
      if (stack_.back().Current().Kind() != vorta::YieldKind::Nested) {
        ++frames_;
        return true;
      }
      auto nested = stack_.back().TakeCurrent().TakeNested();
      stack_.push_back(std::move(nested));
    }
    return false;
  } catch (...) {
    Drop();
    throw;
  }
}

int RoutineRunner::Finish() {
  while (Step()) {
  }
  return frames_;
}

int RunRoutine(vorta::Enumerator routine) { return RoutineRunner(std::move(routine)).Finish(); }

}  // namespace testing_support
