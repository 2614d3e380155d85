#include "tests/support/heap_peak.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

// The sanitizer allocator's own interface (declared here: not every compiler ships its header).
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}

namespace testsupport {

namespace {

std::atomic<int64_t> inUse{0};
std::atomic<int64_t> peak{0};

void onMalloc(const volatile void*, size_t size) {
  const int64_t now =
      inUse.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) + static_cast<int64_t>(size);
  int64_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void onFree(const volatile void* block) {
  if (!block) return;
  // Blocks allocated before the hooks were in place are freed too: the count is relative.
  inUse.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(block))),
                  std::memory_order_relaxed);
}

void installOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!__sanitizer_install_malloc_and_free_hooks(onMalloc, onFree)) std::abort();
  });
}

}  // namespace

HeapPeak::HeapPeak() {
  installOnce();
  base_ = inUse.load(std::memory_order_relaxed);
  peak.store(base_, std::memory_order_relaxed);
}

size_t HeapPeak::bytes() const {
  const int64_t top = peak.load(std::memory_order_relaxed);
  return top > base_ ? static_cast<size_t>(top - base_) : 0;
}

}  // namespace testsupport
