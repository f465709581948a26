/*
 * Keeps the active routines on a stack with the innermost at the back. A step pops finished
 * routines and pushes yielded ones until some routine yields a plain value, or until the stack is
 * empty and the step reports the end.
 */
#include "app/threads/coroutine_visitor.h"

#include <stdexcept>
#include <utility>

namespace Kestrune::Utilities {

CoroutineVisitor::CoroutineVisitor(vorta::Enumerator routine) {
  stack_.push_back(std::move(routine));
}

CoroutineVisitor& CoroutineVisitor::operator=(CoroutineVisitor&& other) noexcept {
  if (this != &other) {
    // Pops from the back before the vector is assigned, since vector assignment promises no order
    // for destroying the old routines.
    Clear();
    stack_ = std::move(other.stack_);
    current_ = std::move(other.current_);
  }
  return *this;
}

CoroutineVisitor::~CoroutineVisitor() { Clear(); }

void CoroutineVisitor::Clear() noexcept {
  current_ = vorta::Yield();
  while (!stack_.empty()) stack_.pop_back();
}

void CoroutineVisitor::SetCoroutine(vorta::Enumerator routine) {
  Clear();
  stack_.push_back(std::move(routine));
}

void CoroutineVisitor::ReUse() { Clear(); }

bool CoroutineVisitor::MoveNext() {
  if (stack_.empty()) throw std::logic_error("CoroutineVisitor: no routine left to step");
  current_ = vorta::Yield();
  for (;;) {
    // With A yielding B, the stack goes from [A] to [A, B]; when B ends it is popped and A resumes
    // here.
    while (!stack_.back().MoveNext()) {
      stack_.pop_back();
      if (stack_.empty()) return false;
    }
    vorta::Yield value = stack_.back().TakeCurrent();
    if (value.Kind() != vorta::YieldKind::Nested) {
      current_ = std::move(value);
      return true;
    }
    stack_.push_back(value.TakeNested());
  }
}

vorta::Yield CoroutineVisitor::TakeCurrent() { return std::exchange(current_, vorta::Yield()); }

void CoroutineVisitor::Reset() { throw vorta::NotSupportedError("CoroutineVisitor.Reset()"); }

}  // namespace Kestrune::Utilities
