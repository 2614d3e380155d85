#pragma once
// The most memory the heap held while a piece of code ran, for tests of what a read costs in memory
// whether it succeeds or fails. Counts the bytes of the blocks in use, as the sanitizer's allocator
// reports them, on every thread of the process.

#include <cstddef>
#include <cstdint>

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

}  // namespace testsupport
