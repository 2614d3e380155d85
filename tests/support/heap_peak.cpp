#include "tests/support/heap_peak.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// Where a sanitizer runs (LW_SANITIZED_HEAP), its allocator serves the process and reports each block through
// its hooks. Elsewhere this file puts the C allocator's entry points in the test program itself (the
// program's own definitions win over the C library's, for every library the program loads: a codec that calls
// malloc directly is counted as new is), counts each block at the size the C library gives it, and
// hands the work to the C library's allocator.

namespace testsupport {
namespace {

std::atomic<int64_t> inUse{0};
std::atomic<int64_t> peak{0};

void added(size_t size) {
  const int64_t now =
      inUse.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) + static_cast<int64_t>(size);
  int64_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void removed(size_t size) {
  inUse.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
}

}  // namespace
}  // namespace testsupport

#ifdef LW_SANITIZED_HEAP

// The sanitizer allocator's own interface (declared here: not every compiler ships its header).
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}

namespace testsupport {
namespace {

void onMalloc(const volatile void*, size_t size) {
  added(size);
}

void onFree(const volatile void* block) {
  if (!block) return;
  // Blocks allocated before the hooks were in place are freed too: the count is relative.
  removed(__sanitizer_get_allocated_size(const_cast<const void*>(block)));
}

bool startCounting() {
  return __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
}

}  // namespace
}  // namespace testsupport

#else

// The C library's allocator under the names it exports for programs that put their own in front.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace testsupport {
namespace {

// The most bytes that may be in use while a HeapLimit lives (no limit otherwise), and the blocks refused.
constexpr int64_t kNoLimit = INT64_MAX;
std::atomic<int64_t> limit{kNoLimit};
std::atomic<size_t> refusals{0};
std::atomic<bool> limited{false};

// Whether `more` bytes may be added to the ones in use (all of them, a block grown in place included).
// When not, the caller fails as the C library does when it has no memory: ENOMEM.
bool mayTake(size_t more) {
  const int64_t top = limit.load(std::memory_order_relaxed);
  if (top == kNoLimit || detail::tExemptFromHeapLimit) return true;
  const int64_t now = inUse.load(std::memory_order_relaxed);
  if (more <= static_cast<size_t>(INT64_MAX - now) && now + static_cast<int64_t>(more) <= top) return true;
  refusals.fetch_add(1, std::memory_order_relaxed);
  errno = ENOMEM;
  return false;
}

}  // namespace
}  // namespace testsupport

namespace {

using testsupport::mayTake;

void* counted(void* block) {
  if (block) testsupport::added(malloc_usable_size(block));
  return block;
}

bool isPowerOfTwo(size_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  if (!mayTake(size)) return nullptr;
  return counted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) {
  size_t total = 0;
  if (!__builtin_mul_overflow(count, size, &total) && !mayTake(total)) return nullptr;
  return counted(__libc_calloc(count, size));
}

void free(void* block) {
  if (!block) return;
  testsupport::removed(malloc_usable_size(block));
  __libc_free(block);
}

void* realloc(void* block, size_t size) {
  const size_t before = block ? malloc_usable_size(block) : 0;
  // A block that grows may move: for a moment both it and its new place are held.
  if (size > before && !mayTake(size)) return nullptr;  // the block stays as it was
  void* moved = __libc_realloc(block, size);
  if (moved && moved != block) {
    testsupport::added(malloc_usable_size(moved));
    testsupport::removed(before);
  } else if (moved) {
    testsupport::removed(before);
    testsupport::added(malloc_usable_size(moved));
  } else if (block && size == 0) {
    testsupport::removed(before);  // freed
  }
  return moved;
}

void* reallocarray(void* block, size_t count, size_t size) {
  size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, total);
}

void* memalign(size_t alignment, size_t size) {
  if (!mayTake(size)) return nullptr;
  return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) {
  if (!isPowerOfTwo(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  if (!mayTake(size)) return nullptr;
  return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  if (!mayTake(size)) return ENOMEM;
  void* block = counted(__libc_memalign(alignment, size));
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(size_t size) {
  if (!mayTake(size)) return nullptr;
  return counted(__libc_memalign(4096, size));
}

void* pvalloc(size_t size) {
  if (!mayTake(size)) return nullptr;
  return counted(__libc_memalign(4096, (size + 4095) & ~size_t{4095}));
}

}  // extern "C"

namespace testsupport {
namespace {

bool startCounting() {
  return true;  // counting since the program started
}

}  // namespace
}  // namespace testsupport

#endif

namespace testsupport {
namespace {

// Called through a volatile pointer, so the compiler cannot drop the block it only frees.
void* (*volatile allocate)(size_t) = std::malloc;

void installOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!startCounting()) {
      std::fputs("HeapPeak: the allocator's hooks could not be installed\n", stderr);
      std::abort();
    }
    // A measure that sees nothing would pass every bound: a block of known size must show.
    constexpr size_t kProbe = 1 << 20;
    const int64_t before = inUse.load();
    void* probe = allocate(kProbe);
    const int64_t during = inUse.load();
    std::free(probe);
    if (!probe || during - before < static_cast<int64_t>(kProbe) / 2) {
      std::fputs("HeapPeak: the heap is not being counted (a block of 1 MiB did not show)\n", stderr);
      std::abort();
    }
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

#ifndef LW_SANITIZED_HEAP

HeapLimit::HeapLimit(size_t bytes) {
  installOnce();
  if (limited.exchange(true)) {
    std::fputs("HeapLimit: one is already in place\n", stderr);
    std::abort();
  }
  refusals.store(0, std::memory_order_relaxed);
  const int64_t now = inUse.load(std::memory_order_relaxed);
  const int64_t most = kNoLimit - 1 - now;  // a limit past every count is still a limit, never "none"
  limit.store(now + (bytes < static_cast<size_t>(most) ? static_cast<int64_t>(bytes) : most),
              std::memory_order_relaxed);
}

HeapLimit::~HeapLimit() {
  limit.store(kNoLimit, std::memory_order_relaxed);
  limited.store(false);
}

size_t HeapLimit::refused() const {
  return refusals.load(std::memory_order_relaxed);
}

#endif

}  // namespace testsupport
