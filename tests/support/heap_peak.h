#pragma once
// The most memory the heap held while a piece of code ran, for tests of what a read costs in memory
// whether it succeeds or fails. Counts the bytes of the blocks in use on every thread of the process,
// whoever asks for them (new, or malloc in a C library): as the sanitizer's allocator reports them
// where one runs, as the C library's allocator sizes them otherwise. The first measure checks that a
// block it makes shows in the count, and aborts the program when it does not: no bound is ever
// checked against a count of nothing.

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
