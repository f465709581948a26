#pragma once
// CoroutineVisitor flattens nested routines into one, so a worker can step them like a single
// routine. A step runs the innermost routine; a routine that yields another routine pushes it
// and the pushed one takes its first step in the same call; a finished routine is popped and
// its parent resumes, also in the same call. A custom wait object (wait-until, wait-while, any
// other custom wait) or any other value ends the step and becomes Current().
//
// Stepping after the end (or with no routine) is an error. Not thread-safe: one thread at a
// time steps it.
#include <vector>

#include "engine/tasks/enumerator.h"

namespace Kestrune::Utilities {

class CoroutineVisitor : public vorta::IEnumerator {
 public:
  CoroutineVisitor() = default;
  explicit CoroutineVisitor(vorta::Enumerator routine);
  CoroutineVisitor(CoroutineVisitor&&) = default;
  CoroutineVisitor& operator=(CoroutineVisitor&& other) noexcept;
  ~CoroutineVisitor() override;

  // Drops what it holds and starts over with `routine`.
  void SetCoroutine(vorta::Enumerator routine);
  // Drops the routines and the current value.
  void ReUse();
  // Routines remain to be stepped.
  bool IsAlive() const { return !stack_.empty(); }

  bool MoveNext() override;
  const vorta::Yield& Current() const override { return current_; }
  vorta::Yield TakeCurrent() override;
  // Always throws NotSupportedError("CoroutineVisitor.Reset()").
  void Reset() override;

 private:
  // Innermost first: a nested routine may refer to its parent's locals.
  void Clear() noexcept;

  std::vector<vorta::Enumerator> stack_;
  vorta::Yield current_;
};

}  // namespace Kestrune::Utilities
