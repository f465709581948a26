#pragma once
// Small task routines shared by the scheduler tests. Each counts its steps.
#include "engine/tasks/enumerator.h"

namespace app_test {

// Finishes in its first step.
inline vorta::Enumerator Immediate(int* steps) {
  ++*steps;
  co_return;
}

// One step per frame until stopped.
inline vorta::Enumerator Forever(int* steps) {
  for (;;) {
    ++*steps;
    co_yield nullptr;
  }
}

// Parks on the event every step.
template <class Event>
vorta::Enumerator Parker(Event* ev, int* steps) {
  for (;;) {
    ++*steps;
    co_yield vorta::Yield::Object(ev);
  }
}

}  // namespace app_test
