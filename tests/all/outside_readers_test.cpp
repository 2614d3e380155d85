// Runs every row of the table of readers of outside bytes (outside_readers.h) at n, 2n and 4n.

#include "tests/all/outside_readers.h"

#include <gtest/gtest.h>

#include <iostream>

#ifndef LW_SANITIZED_HEAP
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>
#endif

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

#ifndef LW_SANITIZED_HEAP
// A phone out of memory: the read runs in a child process whose address space is capped (as by
// `ulimit -v`) at a fraction of what the read needs, so an allocation fails somewhere inside it. The read
// ends with its answer or its error, or lets the language's error out, and the process goes on: no abort, no
// hang, no other exception (outside_readers.h says which rows must end with their own error). (A sanitizer's
// allocator cannot run under such a cap, so the sanitised builds leave this out; the build without one
// runs it.) Every read runs in a child of its own, so none finds another's threads gone after a fork.

// The address space the process holds now, in bytes.
size_t addressSpace() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

struct ChildRead {
  std::string ending;  // how the child ended
  size_t peak = 0;     // the heap it needed (uncapped reads)
};

// Runs the read in a child, capped at `room` bytes more than it holds when `room` is set.
ChildRead readInChild(const ReaderRow& row, const std::string& bytes, std::optional<size_t> room) {
  int answer[2];
  if (pipe(answer) != 0) return {"no pipe"};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(answer[0]);
    mallopt(M_ARENA_MAX, 1);  // a thread's arena would reserve 64 MB of the cap before any block
    if (room) {
      const rlim_t cap = addressSpace() + *room;
      const rlimit limit{cap, cap};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    }
    size_t peak = 0;
    try {
      if (room) {
        row.read(bytes);
      } else {
        testsupport::HeapPeak measure;
        row.read(bytes);
        peak = measure.bytes();
      }
    } catch (const std::bad_alloc&) {
      _exit(row.endsWithItsErrorWhenMemoryRunsOut ? 4 : 0);
    } catch (const std::system_error& e) {
      if (e.code() != std::errc::resource_unavailable_try_again) _exit(2);
      _exit(row.endsWithItsErrorWhenMemoryRunsOut ? 4 : 0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", row.name.c_str(), e.what());
      _exit(2);
    } catch (...) {
      _exit(2);
    }
    _exit(write(answer[1], &peak, sizeof peak) == sizeof peak ? 0 : 5);
  }
  close(answer[1]);
  ChildRead result;
  if (child < 0) return {"not started"};
  (void)!read(answer[0], &result.peak, sizeof result.peak);
  close(answer[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return {"lost"};
  if (WIFSIGNALED(status)) {
    result.ending = "killed by signal " + std::to_string(WTERMSIG(status));
    return result;
  }
  switch (WEXITSTATUS(status)) {
    case 0:
      result.ending = "ended";
      break;
    case 2:
      result.ending = "an exception left the reader";
      break;
    case 3:
      result.ending = "the cap could not be set";
      break;
    case 4:
      result.ending = "std::bad_alloc left the reader";
      break;
    default:
      result.ending = "exit " + std::to_string(WEXITSTATUS(status));
  }
  return result;
}

class OutsideReadersUnderCap : public testing::TestWithParam<ReaderRow> {};

TEST_P(OutsideReadersUnderCap, OutOfMemoryIsTheReadsErrorNeverTheProcesss) {
  const ReaderRow& row = GetParam();
  const std::string bytes = row.input(4 * row.n);
  const ChildRead whole = readInChild(row, bytes, std::nullopt);
  ASSERT_EQ(whole.ending, "ended") << row.name << " at " << bytes.size() << " bytes, uncapped";
  for (double share : {0.1, 0.4, 0.8}) {
    // Room for one copy of the bytes (a reader is handed them) and a share of what it builds.
    const size_t builds = whole.peak > bytes.size() ? whole.peak - bytes.size() : 0;
    const size_t room = bytes.size() + static_cast<size_t>(share * static_cast<double>(builds));
    EXPECT_EQ(readInChild(row, bytes, room).ending, "ended")
        << row.name << " at " << bytes.size() << " bytes, capped at " << room << " of the " << whole.peak
        << " bytes it needs";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OutsideReadersUnderCap, testing::ValuesIn(outside_readers::rows()),
                         [](const testing::TestParamInfo<ReaderRow>& info) { return info.param.name; });
#endif

INSTANTIATE_TEST_SUITE_P(Table, OutsideReaders, testing::ValuesIn(outside_readers::rows()),
                         [](const testing::TestParamInfo<ReaderRow>& info) { return info.param.name; });

}  // namespace
