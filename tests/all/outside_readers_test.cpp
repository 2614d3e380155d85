// Runs every row of the table of readers of outside bytes (outside_readers.h) at n, 2n and 4n.

#include "tests/all/outside_readers.h"

#include <gtest/gtest.h>

#include <iostream>

#ifndef LW_SANITIZED_HEAP
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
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
    auto read = row.read.setUp(bytes);
    testsupport::HeapPeak peak;
    read();
    const size_t held = peak.bytes();
    read = nullptr;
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
// A phone out of memory: the read runs in a child process whose heap refuses any block past what it held
// before the read plus a fraction of what the read needs (testsupport::HeapLimit), so an allocation fails
// somewhere inside it, wherever it asks (new, or malloc in a C library). The read ends with its answer or its
// error, or lets the language's error out, and the process goes on: no abort, no hang, no other exception
// (outside_readers.h says which rows must end with their own error). At the smallest share a block must have
// been refused, or the read was never short of memory. (A sanitizer's allocator cannot be made to refuse, so
// the sanitised builds leave this out; the build without one runs it.) Every read runs in a child of its own,
// so none finds another's threads gone after a fork.
//
// The child's address space is capped too (as by `ulimit -v`), well above the heap's limit: memory mapped
// past the heap (a decoder's own blocks) cannot grow without end either. The child's heap is a copy of the
// parent's, free blocks included, so such a cap alone would bite late or never. Threads get a stack of
// kThreadStack by default, so a reader's threads start under the cap and run out of heap like the reader.

constexpr size_t kThreadStack = 256 * 1024;
constexpr size_t kMappedRoom = 256 * kMiB;
constexpr unsigned kReadSeconds = 60;

// The address space the process holds now, in bytes.
size_t addressSpace() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

enum class Ending : int {
  kEnded,       // the read's answer or its own error
  kBadAlloc,    // std::bad_alloc left the reader
  kNoThread,    // std::system_error EAGAIN: a thread could not start
  kOtherError,  // another exception left the reader
  kCapNotSet,   // the child could not be set up
};

struct ChildRead {
  std::string ending;  // how the child ended
  size_t peak = 0;     // the heap the read needed above what the child held
  size_t refused = 0;  // the blocks the heap refused during the read
};

struct Report {
  Ending ending = Ending::kCapNotSet;
  size_t peak = 0;
  size_t refused = 0;
};

// Reads in the child, with the heap limited to `room` bytes more than it holds when `room` is set.
Report readCapped(const ReaderRow& row, const std::string& bytes, std::optional<size_t> room, size_t mapped) {
  Report report;
  mallopt(M_ARENA_MAX, 1);  // a thread's arena would reserve 64 MB of address space before any block
  if (room) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kThreadStack) != 0 ||
        pthread_setattr_default_np(&attr) != 0)
      return report;
    pthread_attr_destroy(&attr);
  }
  // The read's set-up and its teardown run with all the memory there is: only the read runs short.
  auto read = row.read.setUp(bytes);
  rlimit before{};
  if (room) {
    // The soft limit only, so it can be lifted again for the teardown.
    if (getrlimit(RLIMIT_AS, &before) != 0) return report;
    const rlim_t cap = std::min<rlim_t>(addressSpace() + mapped, before.rlim_max);
    const rlimit limit{cap, before.rlim_max};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return report;
  }
  testsupport::HeapPeak measure;
  std::optional<testsupport::HeapLimit> limit;
  if (room) limit.emplace(*room);
  try {
    read();
    report.ending = Ending::kEnded;
  } catch (const std::bad_alloc&) {
    report.ending = Ending::kBadAlloc;
  } catch (const std::system_error& e) {
    report.ending =
        e.code() == std::errc::resource_unavailable_try_again ? Ending::kNoThread : Ending::kOtherError;
    if (report.ending == Ending::kOtherError) std::fprintf(stderr, "%s: %s\n", row.name.c_str(), e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", row.name.c_str(), e.what());
    report.ending = Ending::kOtherError;
  } catch (...) {
    report.ending = Ending::kOtherError;
  }
  report.refused = limit ? limit->refused() : 0;
  limit.reset();
  report.peak = measure.bytes();
  if (room) (void)setrlimit(RLIMIT_AS, &before);
  read = nullptr;
  return report;
}

// Runs the read in a child (see readCapped) and tells how it ended.
ChildRead readInChild(const ReaderRow& row, const std::string& bytes, std::optional<size_t> room,
                      size_t mapped = 0) {
  int answer[2];
  if (pipe(answer) != 0) return {"no pipe"};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(answer[0]);
    alarm(kReadSeconds);  // a read that hangs ends the child
    const Report report = readCapped(row, bytes, room, mapped);
    _exit(write(answer[1], &report, sizeof report) == sizeof report ? 0 : 5);
  }
  close(answer[1]);
  if (child < 0) {
    close(answer[0]);
    return {"not started"};
  }
  Report report;
  const bool reported = read(answer[0], &report, sizeof report) == sizeof report;
  close(answer[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return {"lost"};
  if (WIFSIGNALED(status)) {
    return {WTERMSIG(status) == SIGALRM ? "no end within " + std::to_string(kReadSeconds) + " s"
                                        : "killed by signal " + std::to_string(WTERMSIG(status))};
  }
  if (!reported || WEXITSTATUS(status) != 0) return {"exit " + std::to_string(WEXITSTATUS(status))};
  ChildRead result{"", report.peak, report.refused};
  switch (report.ending) {
    case Ending::kEnded:
      result.ending = "ended";
      break;
    case Ending::kBadAlloc:
    case Ending::kNoThread:
      // The language's error is the read's end for most readers; the rows that end with their own error
      // let nothing out.
      result.ending =
          row.endsWithItsErrorWhenMemoryRunsOut
              ? (report.ending == Ending::kBadAlloc ? "std::bad_alloc left the reader"
                                                    : "a thread's std::system_error left the reader")
              : "ended";
      break;
    case Ending::kOtherError:
      result.ending = "an exception left the reader";
      break;
    case Ending::kCapNotSet:
      result.ending = "the cap could not be set";
      break;
  }
  return result;
}

// Called through volatile pointers, so the compiler cannot drop a block it only tests and frees.
void* (*volatile allocate)(size_t) = std::malloc;
void* (*volatile reallocate)(void*, size_t) = std::realloc;
void* (*volatile allocateZeroed)(size_t, size_t) = std::calloc;
void* (*volatile allocateAligned)(size_t, size_t) = std::aligned_alloc;
int (*volatile allocateAlignedInto)(void**, size_t, size_t) = posix_memalign;
void* (*volatile allocateObject)(size_t) = static_cast<void* (*)(size_t)>(::operator new);

// What the capped reads stand on: each way of asking for a block is refused past the room, as the C library
// refuses one, a refused realloc keeps its block, each refusal is counted, and room freed is room again.
TEST(HeapLimit, RefusesEachWayPastItsRoomAndFreedRoomComesBack) {
  constexpr size_t kRoom = 256 * 1024;
  constexpr size_t kPast = 2 * kRoom;
  void* fits = nullptr;
  void* grown = nullptr;
  void* zeroed = nullptr;
  void* aligned = nullptr;
  void* alignedInto = nullptr;
  void* past = nullptr;
  void* again = nullptr;
  void* moving = nullptr;
  int pastErrno = 0, alignedIntoAnswer = 0;
  bool newThrew = false;
  size_t refused = 0;
  {
    testsupport::HeapLimit limit(kRoom);
    fits = allocate(kRoom / 2);
    errno = 0;
    past = allocate(kPast);
    pastErrno = errno;
    grown = reallocate(fits, kPast);
    if (grown) fits = nullptr;  // moved
    zeroed = allocateZeroed(kPast / 16, 16);
    aligned = allocateAligned(64, kPast);
    alignedIntoAnswer = allocateAlignedInto(&alignedInto, 64, kPast);
    try {
      ::operator delete(allocateObject(kPast));
    } catch (const std::bad_alloc&) {
      newThrew = true;
    }
    // Grown, a block may move and holds its old and its new place at once: refused past the room
    // though the growth alone fits.
    moving = reallocate(fits, kRoom * 3 / 4);
    if (moving) fits = nullptr;
    refused = limit.refused();
    std::free(fits);
    fits = nullptr;
    again = allocate(kRoom * 3 / 4);
  }
  EXPECT_EQ(past, nullptr);
  EXPECT_EQ(pastErrno, ENOMEM);
  EXPECT_EQ(grown, nullptr);
  EXPECT_EQ(zeroed, nullptr);
  EXPECT_EQ(aligned, nullptr);
  EXPECT_EQ(alignedIntoAnswer, ENOMEM);
  EXPECT_TRUE(newThrew);
  EXPECT_EQ(moving, nullptr);
  EXPECT_EQ(refused, 7u);
  EXPECT_NE(again, nullptr);
  for (void* block : {past, grown, zeroed, aligned, alignedInto, again, moving}) std::free(block);
}

// A block that moves as it grows shows at its old and its new size at once: over the base (which holds
// the old block) the peak is the whole new block.
TEST(HeapPeak, CountsBothPlacesOfABlockThatMovesAsItGrows) {
  constexpr size_t kSmall = 1000, kLarge = 64 * 1024;
  void* block = allocate(kSmall);
  void* after = allocate(kSmall);  // keeps the block from growing where it is
  const auto where = reinterpret_cast<uintptr_t>(block);
  testsupport::HeapPeak peak;
  void* grown = reallocate(block, kLarge);
  const size_t held = peak.bytes();
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(reinterpret_cast<uintptr_t>(grown), where);
  EXPECT_GE(held, kLarge);
  std::free(grown);
  std::free(after);
}

class OutsideReadersUnderCap : public testing::TestWithParam<ReaderRow> {};

TEST_P(OutsideReadersUnderCap, OutOfMemoryIsTheReadsErrorNeverTheProcesss) {
  const ReaderRow& row = GetParam();
  const std::string bytes = row.input(4 * row.n);
  const ChildRead whole = readInChild(row, bytes, std::nullopt);
  ASSERT_EQ(whole.ending, "ended") << row.name << " at " << bytes.size() << " bytes, uncapped";
  for (double share : {0.1, 0.4, 0.8}) {
    // Room for one copy of the bytes (a reader is handed them) and a share of what it builds. A read that
    // needs less than the bytes made no copy of them: a share of what it needs.
    const size_t copy = whole.peak > bytes.size() ? bytes.size() : 0;
    const size_t room = copy + static_cast<size_t>(share * static_cast<double>(whole.peak - copy));
    const ChildRead capped = readInChild(row, bytes, room, room + whole.peak + kMappedRoom);
    std::cout << row.name << " at " << bytes.size() << " bytes, heap of " << room << " of the " << whole.peak
              << " it needs: " << capped.ending << ", " << capped.refused << " blocks refused\n";
    EXPECT_EQ(capped.ending, "ended") << row.name << " at " << bytes.size() << " bytes, heap limited to "
                                      << room << " of the " << whole.peak << " bytes it needs";
    if (share == 0.1 && capped.ending == "ended") {
      EXPECT_GT(capped.refused, 0u) << row.name << ": the cap never bit (a heap of " << room << " of the "
                                    << whole.peak << " bytes it needs)";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OutsideReadersUnderCap, testing::ValuesIn(outside_readers::rows()),
                         [](const testing::TestParamInfo<ReaderRow>& info) { return info.param.name; });
#endif

INSTANTIATE_TEST_SUITE_P(Table, OutsideReaders, testing::ValuesIn(outside_readers::rows()),
                         [](const testing::TestParamInfo<ReaderRow>& info) { return info.param.name; });

}  // namespace
