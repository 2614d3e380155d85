// Every reader of bytes another party controls (a server, a hotspot, another app, a file left on the
// device), in one table. Each row makes crafted bytes of one shape at n, 2n and 4n and hands them to its
// reader; what the process holds at the read's peak grows with the bytes handed over and stays under
// 64 times them plus 64 MB, whether the read succeeds or refuses. A reader of outside bytes added to the
// tree joins this table.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/plist.h"
#include "platform/base/collections.h"
#include "platform/base/value.h"
#include "tests/support/heap_peak.h"

namespace {

struct ReaderRow {
  const char* name;  // the reader and the shape, as a test name (letters, digits, underscores)
  size_t n;          // the first size handed to `input`
  // Crafted bytes of the row's shape, of about `size` bytes (their real size is what is measured).
  std::function<std::string(size_t size)> input;
  // Reads the bytes as the tree does; a refusal is as good as a success here, only what it cost counts.
  std::function<void(const std::string& bytes)> read;
};

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kTimes = 64;
constexpr size_t kAllowance = 64 * kMiB;

// Binary property list: one short text named by every member of a long array.
std::string sharedTextList(size_t size) {
  auto list = base::Array::create();
  for (size_t i = 0; i < size / 2; ++i) list->addObject(base::Value("shared text"));
  return plist::writeBinary(base::Value(list))->str();
}

const std::vector<ReaderRow>& rows() {
  static const std::vector<ReaderRow> table = {
      {"BinaryPlist_SharedText", 64 * 1024, sharedTextList,
       [](const std::string& bytes) { (void)plist::read(bytes); }},
  };
  return table;
}

class OutsideReaders : public testing::TestWithParam<ReaderRow> {};

TEST_P(OutsideReaders, CostGrowsWithTheBytesRead) {
  const ReaderRow& row = GetParam();
  size_t lastPeak = 0, lastBytes = 0;
  for (size_t n : {row.n, 2 * row.n, 4 * row.n}) {
    const std::string bytes = row.input(n);
    SCOPED_TRACE(testing::Message() << row.name << " at " << bytes.size() << " bytes");
    testsupport::HeapPeak peak;
    row.read(bytes);
    const size_t held = peak.bytes();
    EXPECT_LE(held, kTimes * bytes.size() + kAllowance);
    // Linear: twice the bytes may cost a little more than twice, never a multiple of that.
    if (lastBytes) {
      const double ratio = static_cast<double>(bytes.size()) / static_cast<double>(lastBytes);
      EXPECT_LE(static_cast<double>(held), ratio * 1.25 * static_cast<double>(lastPeak) + kMiB);
    }
    lastPeak = held;
    lastBytes = bytes.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OutsideReaders, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<ReaderRow>& info) { return info.param.name; });

}  // namespace
