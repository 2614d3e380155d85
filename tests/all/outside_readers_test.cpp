// Runs every row of the table of readers of outside bytes (outside_readers.h) at n, 2n and 4n.

#include "tests/all/outside_readers.h"

#include <gtest/gtest.h>

#include <iostream>

#include "tests/support/heap_peak.h"

namespace outside_readers {

namespace {

std::vector<ReaderRow>& table() {
  static std::vector<ReaderRow> rows;
  return rows;
}

}  // namespace

bool add(std::vector<ReaderRow> more) {
  for (auto& row : more) table().push_back(std::move(row));
  return true;
}

const std::vector<ReaderRow>& rows() {
  return table();
}

// A row shows as its name when a case fails.
void PrintTo(const ReaderRow& row, std::ostream* out) {
  *out << row.name;
}

}  // namespace outside_readers

namespace {

using outside_readers::ReaderRow;

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kTimes = 64;
constexpr size_t kAllowance = 64 * kMiB;
constexpr double kLinearSlack = 4.0 * kMiB;

class OutsideReaders : public testing::TestWithParam<ReaderRow> {};

TEST(OutsideReadersTable, HasRows) {
  EXPECT_FALSE(outside_readers::rows().empty());
}

TEST_P(OutsideReaders, CostGrowsWithTheBytesRead) {
  const ReaderRow& row = GetParam();
  size_t lastPeak = 0, lastBytes = 0;
  for (size_t n : {row.n, 2 * row.n, 4 * row.n}) {
    const std::string bytes = row.input(n);
    SCOPED_TRACE(testing::Message() << row.name << " at " << bytes.size() << " bytes");
    testsupport::HeapPeak peak;
    row.read(bytes);
    const size_t held = peak.bytes();
    std::cout << row.name << " at " << bytes.size() << " bytes held " << held << "\n";
    EXPECT_LE(held, kTimes * bytes.size() + kAllowance);
    // Linear: twice the bytes may cost a little more than twice, never a multiple of that. A few MB of
    // slack: a reader's working buffers kept from an earlier read move a small peak either way.
    if (lastBytes) {
      const double ratio = static_cast<double>(bytes.size()) / static_cast<double>(lastBytes);
      EXPECT_LE(static_cast<double>(held), ratio * 1.25 * static_cast<double>(lastPeak) + kLinearSlack);
    }
    lastPeak = held;
    lastBytes = bytes.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OutsideReaders, testing::ValuesIn(outside_readers::rows()),
                         [](const testing::TestParamInfo<ReaderRow>& info) { return info.param.name; });

}  // namespace
