#pragma once
// What one read of outside input (a property list, a keyed archive, the archives an archive holds)
// may build: a small multiple of the bytes it reads. A reader counts the bytes of what it builds
// (values, texts, tables, copies) and ends with its error once past the bound, so no input, however
// it shares or repeats its parts, costs more memory than that. Readers also build each object of
// their input once, whatever names it, so ordinary input never comes near the bound.
//
// Several reads of one input (an archive and the archives inside it) may count in one budget. A
// budget belongs to the thread of its read.

#include <cstddef>

namespace base {

class ReadBudget {
 public:
  explicit ReadBudget(size_t inputBytes);
  ReadBudget(const ReadBudget&) = delete;
  ReadBudget& operator=(const ReadBudget&) = delete;

  // Counts `bytes` more built; false once the read has built more than it may.
  bool build(size_t bytes);
  // The same for `count` values, or a table of `count` pairs.
  bool buildValues(size_t count);
  bool buildTable(size_t count);
  bool exhausted() const { return built_ > limit_; }
  size_t built() const { return built_; }
  size_t limit() const { return limit_; }

  static constexpr size_t kBytesPerInputByte = 32;
  static constexpr size_t kAllowance = size_t{32} << 20;

 private:
  size_t built_ = 0;
  size_t limit_;
};

// For tests of what reads build: the bytes every budget of this thread has counted so far.
size_t readBytesBuiltForTesting();

}  // namespace base
