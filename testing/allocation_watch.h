#pragma once
// The largest single heap allocation this thread makes while a watch lives, seen through
// AddressSanitizer's allocator hooks: a check that a reader does not trust a length it was
// given. Without AddressSanitizer nothing is recorded and Available() is false, so callers
// skip the check. One watch at a time per thread.
#include <cstddef>

namespace testing_support {

class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // Whether allocations are seen in this build.
  static bool Available();
  // Bytes of the largest allocation since the watch began.
  std::size_t Largest() const;
};

}  // namespace testing_support
