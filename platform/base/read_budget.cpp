#include "platform/base/read_budget.h"

#include <limits>

#include "platform/base/value.h"

namespace base {

namespace {

thread_local size_t builtOnThread = 0;

// A table's pair (key, object and the key's placement) and its share of the index, which keeps at
// most three slots in four filled and grows by doubling.
constexpr size_t kTablePairBytes = 2 * sizeof(Value) + sizeof(size_t) + 3 * sizeof(long);

size_t saturatingProduct(size_t a, size_t b) {
  return b != 0 && a > std::numeric_limits<size_t>::max() / b ? std::numeric_limits<size_t>::max() : a * b;
}

size_t saturatingSum(size_t a, size_t b) {
  return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}

}  // namespace

ReadBudget::ReadBudget(size_t inputBytes)
    : limit_(saturatingSum(kAllowance, saturatingProduct(inputBytes, kBytesPerInputByte))) {}

bool ReadBudget::build(size_t bytes) {
  builtOnThread += bytes;
  built_ = saturatingSum(built_, bytes);
  return !exhausted();
}

bool ReadBudget::buildValues(size_t count) {
  return build(saturatingProduct(count, sizeof(Value)));
}

bool ReadBudget::buildTable(size_t count) {
  return build(saturatingProduct(count, kTablePairBytes));
}

size_t readBytesBuiltForTesting() {
  return builtOnThread;
}

}  // namespace base
