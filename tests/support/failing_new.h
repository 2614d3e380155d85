#pragma once
// Allocations that fail on demand, for tests of what code does when memory runs out: while a
// `testsupport::FailingAllocations` lives on a thread, the program's operator new throws
// std::bad_alloc on that thread for every block of at least its size, or, made with
// `FailingAllocations::Then::Everything`, for every block at all from the first that fails on (memory
// that ran out stays out: nothing the code does after the failure can be had). Include this header in ONE
// source of a test program: it defines the program's operator new and delete.
// ThreadSanitizer's runtime brings an operator new of its own that cannot be replaced: a test that
// needs failures starts with LW_NEEDS_FAILING_ALLOCATIONS(), which skips it in that build only (the
// AddressSanitizer and g++ builds run it) and fails it in any other build where no allocation can be
// made to fail.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace testsupport {
namespace failing_new_detail {
inline thread_local std::size_t tFailFrom = 0;  // 0: nothing fails
inline thread_local bool tFailEverythingAfter = false;
}  // namespace failing_new_detail

class FailingAllocations {
 public:
  // What fails once a block of the size failed: blocks of that size still, or every block.
  enum class Then { SameSize, Everything };
  explicit FailingAllocations(std::size_t fromSize = 1, Then then = Then::SameSize)
      : savedFrom_(failing_new_detail::tFailFrom), savedThen_(failing_new_detail::tFailEverythingAfter) {
    failing_new_detail::tFailFrom = fromSize ? fromSize : 1;
    failing_new_detail::tFailEverythingAfter = then == Then::Everything;
  }
  ~FailingAllocations() {
    failing_new_detail::tFailFrom = savedFrom_;
    failing_new_detail::tFailEverythingAfter = savedThen_;
  }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

 private:
  std::size_t savedFrom_;
  bool savedThen_;
};

}  // namespace testsupport

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LW_TEST_KEEPS_OPERATOR_NEW 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define LW_TEST_KEEPS_OPERATOR_NEW 1
#endif

#ifndef LW_TEST_KEEPS_OPERATOR_NEW
// Every form of the program's operator new and delete (plain and array, over-aligned, and those that
// return null: std::stable_sort's scratch buffer asks one) goes through these two, so each fails alike
// and what each gives back goes to a delete of the same allocator.
namespace testsupport::failing_new_detail {
inline void* allocate(std::size_t size, std::size_t alignment) noexcept {
  const std::size_t from = tFailFrom;
  if (from && (size ? size : 1) >= from) {
    if (tFailEverythingAfter) tFailFrom = 1;
    return nullptr;
  }
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size ? size : 1);
  void* p = nullptr;
  return posix_memalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}
inline void* allocateOrThrow(std::size_t size, std::size_t alignment) {
  if (void* p = allocate(size, alignment)) return p;
  throw std::bad_alloc();
}
}  // namespace testsupport::failing_new_detail

void* operator new(std::size_t size) {
  return testsupport::failing_new_detail::allocateOrThrow(size, 0);
}
void* operator new[](std::size_t size) {
  return testsupport::failing_new_detail::allocateOrThrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return testsupport::failing_new_detail::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return testsupport::failing_new_detail::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return testsupport::failing_new_detail::allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return testsupport::failing_new_detail::allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return testsupport::failing_new_detail::allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return testsupport::failing_new_detail::allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
#endif

namespace testsupport {

#ifdef LW_TEST_KEEPS_OPERATOR_NEW
inline constexpr bool kBuildKeepsItsOperatorNew = true;
#else
inline constexpr bool kBuildKeepsItsOperatorNew = false;
#endif

// Whether an allocation made under FailingAllocations fails in this program.
inline bool allocationsCanFail() {
  FailingAllocations failing;
  try {
    ::operator delete(::operator new(16));
  } catch (const std::bad_alloc&) {
    return true;
  }
  return false;
}

}  // namespace testsupport

// At the start of a test that needs failing allocations (see above).
#define LW_NEEDS_FAILING_ALLOCATIONS()                                                               \
  do {                                                                                               \
    if (testsupport::kBuildKeepsItsOperatorNew)                                                      \
      GTEST_SKIP() << "ThreadSanitizer keeps its own operator new (the other builds run this test)"; \
    ASSERT_TRUE(testsupport::allocationsCanFail()) << "this program's operator new cannot fail";     \
  } while (0)
