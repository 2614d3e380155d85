#pragma once
// The most memory the heap held while a piece of code ran, for tests of what a read costs in memory
// whether it succeeds or fails. Counts the bytes of the blocks in use on every thread of the process,
// whoever asks for them (new, or malloc in a C library): as the sanitizer's allocator reports them
// where one runs, as the C library's allocator sizes them otherwise. The first measure checks that a
// block it makes shows in the count, and aborts the program when it does not: no bound is ever
// checked against a count of nothing.

#include <cstddef>
#include <cstdint>

// Set where a sanitizer's allocator serves the process: its blocks are counted through its hooks, and
// it cannot run under a cap on the address space (it reserves its shadow memory up front).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LW_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LW_SANITIZED_HEAP 1
#endif

namespace testsupport {

class HeapPeak {
 public:
  // Measures from now: what is in use now is the base.
  HeapPeak();
  // The highest in use since, above the base.
  size_t bytes() const;

 private:
  int64_t base_;
};

// Called on a thread that serves the code under test rather than runs it (a test's own server): no
// HeapLimit ever refuses that thread a block, though its blocks still count. For the rest of the thread's
// life. Does nothing where no HeapLimit can be made.
void exemptThisThreadFromHeapLimit();

namespace detail {
// Defined apart from the counting allocator: a program that exempts a thread does not take that
// allocator in for it.
extern constinit thread_local bool tExemptFromHeapLimit;
}  // namespace detail

#ifndef LW_SANITIZED_HEAP
// A heap that runs out: while one lives, a block that would take the bytes in use (on every thread)
// past what was in use when it was made plus `bytes` is refused, as the C library refuses one it has no
// memory for: malloc and its kin return null with errno ENOMEM, posix_memalign returns ENOMEM, a
// realloc leaves its block as it was, and so operator new throws std::bad_alloc. Blocks freed give their
// room back. Only where this file's allocator serves the process (a sanitizer's allocator cannot be
// made to refuse). One at a time.
class HeapLimit {
 public:
  explicit HeapLimit(size_t bytes);
  ~HeapLimit();
  HeapLimit(const HeapLimit&) = delete;
  HeapLimit& operator=(const HeapLimit&) = delete;
  // The blocks refused since it was made.
  size_t refused() const;
};
#endif

}  // namespace testsupport
