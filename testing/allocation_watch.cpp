/*
 * Tracks the largest heap request through two thread-locals: the constructor clears and arms them,
 * the malloc hook raises the maximum, and the destructor disarms them. Without the sanitizer the
 * hooks are compiled out.
 */
#include "testing/allocation_watch.h"

#if defined(__SANITIZE_ADDRESS__)
#define ARTIFACT_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a preprocessor lacking __has_feature could not parse the call.
#define ARTIFACT_ALLOCATION_HOOKS 1
#endif
#endif

#if defined(ARTIFACT_ALLOCATION_HOOKS)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace testing_support {

namespace {

// Plain thread-locals: the hooks run inside the allocator and must not allocate.
thread_local bool t_watching = false;
thread_local std::size_t t_largest = 0;

#if defined(ARTIFACT_ALLOCATION_HOOKS)
void OnMalloc(const volatile void*, std::size_t size) {
  if (t_watching && size > t_largest) t_largest = size;
}
void OnFree(const volatile void*) {}

bool Installed() {
  // A static local is initialized once, so repeated watches never install the hooks twice.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  return installed;
}
#else
bool Installed() { return false; }
#endif

}  // namespace

AllocationWatch::AllocationWatch() {
  Installed();
  t_largest = 0;
  t_watching = true;
}

AllocationWatch::~AllocationWatch() { t_watching = false; }

bool AllocationWatch::Available() { return Installed(); }

std::size_t AllocationWatch::Largest() const { return t_largest; }

}  // namespace testing_support
