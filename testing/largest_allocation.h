#pragma once
// The largest single heap allocation made on this thread while a probe lives, for tests that
// show a bad length is refused before anything is allocated. Only AddressSanitizer builds can
// see allocations; elsewhere Bytes() stays 0.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace testing_support {

class LargestAllocation {
 public:
  LargestAllocation() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    (void)installed;
#endif
    Largest() = 0;
    Tracking() = true;
  }
  ~LargestAllocation() { Tracking() = false; }
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;

  size_t Bytes() const { return Largest(); }

 private:
  static bool& Tracking() {
    thread_local bool tracking = false;
    return tracking;
  }
  static size_t& Largest() {
    thread_local size_t largest = 0;
    return largest;
  }
  static void OnMalloc(const volatile void*, size_t size) {
    if (Tracking() && size > Largest()) Largest() = size;
  }
  static void OnFree(const volatile void*) {}
};

}  // namespace testing_support
