#pragma once
// Shared by the benchmarks: a counting replacement of the global allocation functions and a
// hand-written routine that yields a set number of frames. Include it from exactly one source
// file per benchmark executable (it defines operator new and delete).
#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/tasks/enumerator.h"

namespace bench_support {
inline std::atomic<long long> g_allocs{0};
inline long long Allocations() { return g_allocs.load(std::memory_order_relaxed); }
}  // namespace bench_support

// Out of line, so that no inlined pair looks like a mismatched malloc and delete.
[[gnu::noinline]] void* operator new(std::size_t n) {
  bench_support::g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace bench_support {

// Yields `steps` times (one frame each), then finishes.
class OneStep : public vorta::IEnumerator {
 public:
  bool MoveNext() override { return left_-- > 0; }
  const vorta::Yield& Current() const override { return nothing_; }
  vorta::Yield TakeCurrent() override { return vorta::Yield(); }
  void Arm(int steps = 1) { left_ = steps; }

 private:
  int left_ = 0;
  vorta::Yield nothing_;
};

}  // namespace bench_support
