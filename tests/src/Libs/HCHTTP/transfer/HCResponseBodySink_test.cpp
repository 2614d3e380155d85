// The body sink on its own: the body in memory, the download file (chosen, resumed, put in place,
// kept or removed), inflation on the fly in bounded slices, and inflating a finished download into
// place without harming the old file.

#include "src/Libs/HCHTTP/transfer/HCResponseBodySink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/files.h"
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"
#include "tests/support/heap_peak.h"
#include "tests/support/temp_dir.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class BodySink : public ::testing::Test {
 protected:
  testsupport::TempDir dir_{"hc-body-sink"};
};

TEST_F(BodySink, DownloadFileIsChosenWrittenAndPutInPlace) {
  HCResponseBodySink sink;
  sink.setDestinationPath(dir_ / "out.txt");
  EXPECT_TRUE(sink.toFile());
  ASSERT_EQ(sink.writeDownload("hello ", false), nullptr);
  ASSERT_EQ(sink.writeDownload("world", false), nullptr);
  std::string temporary = sink.temporaryPath();
  ASSERT_FALSE(temporary.empty());
  ASSERT_EQ(sink.closeFiles(), nullptr);
  EXPECT_EQ(readFile(temporary), "hello world");
  std::ofstream(dir_ / "out.txt") << "old";
  ASSERT_EQ(sink.moveDownloadIntoPlace(false), nullptr);
  EXPECT_EQ(readFile(dir_ / "out.txt"), "hello world");
  EXPECT_FALSE(base::files::exists(temporary));
  EXPECT_EQ(sink.temporaryPath(), "");
}

TEST_F(BodySink, ResumeAppendsToThePartialFileAndAFreshStartEmptiesIt) {
  for (bool resume : {true, false}) {
    SCOPED_TRACE(resume ? "resume" : "fresh");
    std::ofstream(dir_ / "part") << "abc";
    HCResponseBodySink sink;
    sink.setDestinationPath(dir_ / "whole");
    sink.setTemporaryPath(dir_ / "part");
    ASSERT_EQ(sink.writeDownload("def", resume), nullptr);
    ASSERT_EQ(sink.closeFiles(), nullptr);
    EXPECT_EQ(readFile(dir_ / "part"), resume ? "abcdef" : "def");
    sink.abandon(false);  // a path the caller set is the caller's: it stays
    EXPECT_TRUE(base::files::exists(dir_ / "part"));
  }
}

TEST_F(BodySink, FailuresNameThePathAndKeepOnlyWhatIsAskedFor) {
  HCResponseBodySink sink;
  sink.setTemporaryPath(dir_ / "missing/t");
  base::ErrorPtr e = sink.writeDownload("x", false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code(), HCFileManagementError);
  EXPECT_EQ(e->localizedDescription(), "Failed to open file at path '" + (dir_ / "missing/t") + "'");

  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "removed");
    HCResponseBodySink moving;
    moving.setDestinationPath(dir_ / "no-such-folder/out");
    ASSERT_EQ(moving.writeDownload("body", false), nullptr);
    ASSERT_EQ(moving.closeFiles(), nullptr);
    std::string temporary = moving.temporaryPath();
    ASSERT_NE(moving.moveDownloadIntoPlace(keep), nullptr);
    EXPECT_EQ(base::files::exists(temporary), keep);
    EXPECT_EQ(moving.temporaryPath(), keep ? temporary : "");
    moving.abandon(false);  // the file the sink chose goes with it unless kept for a resume
    EXPECT_FALSE(base::files::exists(temporary));
  }
}

// Kept only for a resume, and only a partial whose entity names a validator its rest can be asked
// with: one that names none would be started over anyway.
TEST_F(BodySink, ChosenDownloadFileOutlivesTheSinkOnlyForAResume) {
  const struct {
    bool keepPartial;
    std::string entityTag;
    bool kept;
  } cases[] = {
      {true, "\"v1\"", true}, {false, "\"v1\"", false}, {true, "W/\"v1\"", false}, {true, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entityTag + (c.keepPartial ? ", kept for a resume" : ""));
    HCResponseBodySink sink;
    ASSERT_EQ(sink.writeDownload("partial", false, HCBodyEntity{"", c.entityTag, "", 7}), nullptr);
    std::string temporary = sink.temporaryPath();
    sink.abandon(c.keepPartial);
    EXPECT_EQ(base::files::exists(temporary), c.kept);
    (void)base::files::remove(temporary);
  }
}

TEST_F(BodySink, InflatesOnTheFlyInBoundedSlices) {
  std::string plain(300 * 1024, 'z');
  auto gz = HCDataCompressor::compressData(plain, nullptr);
  ASSERT_TRUE(gz);

  HCResponseBodySink sink;
  sink.startInflating(0, false);
  sink.holdCompressed(*gz);
  std::string inflated;
  while (sink.inflationPending()) {
    std::string slice;
    base::ErrorPtr e;
    ASSERT_GE(sink.inflateSlice(64 * 1024, slice, &e), 0);
    EXPECT_LE(slice.size(), 64u * 1024);
    inflated += slice;
  }
  EXPECT_EQ(inflated, plain);
  EXPECT_TRUE(sink.inflatedStreamEnded());
  EXPECT_EQ(sink.dropHeld(), *gz);  // the buffer comes back for reuse

  HCResponseBodySink bounded;
  bounded.startInflating(1024, false);
  bounded.holdCompressed(*gz);
  std::string slice;
  base::ErrorPtr e;
  long taken = 0;
  while (taken >= 0 && bounded.inflationPending()) taken = bounded.inflateSlice(64 * 1024, slice, &e);
  EXPECT_LT(taken, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code(), HCCompressionError);
}

TEST_F(BodySink, InflatingIntoPlaceLeavesTheOldFileOnFailure) {
  auto gz = HCDataCompressor::compressData("inflated", nullptr);
  ASSERT_TRUE(gz);
  std::ofstream(dir_ / "d.gz", std::ios::binary) << *gz;
  std::ofstream(dir_ / "dest") << "old";
  auto inflate = [](const std::string& from, const std::string& to) {
    base::ErrorPtr error;
    HCDataDecompressor::uncompressDataFromFile(from, to, &error);
    return error;
  };
  ASSERT_EQ(HCResponseBodySink::inflateIntoDestination(dir_ / "d.gz", dir_ / "dest", inflate), nullptr);
  EXPECT_EQ(readFile(dir_ / "dest"), "inflated");

  std::ofstream(dir_ / "bad.gz") << "not gzip";
  EXPECT_NE(HCResponseBodySink::inflateIntoDestination(dir_ / "bad.gz", dir_ / "dest", inflate), nullptr);
  EXPECT_EQ(readFile(dir_ / "dest"), "inflated");
  size_t leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.str()))
    leftovers += entry.path().filename().string().find(".inflating-") != std::string::npos;
  EXPECT_EQ(leftovers, 0u);
}

TEST_F(BodySink, MemoryBody) {
  HCResponseBodySink sink;
  EXPECT_FALSE(sink.toFile());
  sink.appendData("ab");
  sink.appendData("cd");
  EXPECT_EQ(sink.data(), "abcd");
  sink.clearData();
  EXPECT_EQ(sink.data(), "");
}

// A head naming gigabytes over a few bytes reserves no more room than those bytes back; a body that
// comes as announced still ends whole.
TEST_F(BodySink, AnAnnouncedLengthReservesOnlyWhatTheBytesBack) {
  const std::string kilobyte(1024, 'x');
  testsupport::HeapPeak peak;
  {
    HCResponseBodySink sink;
    sink.appendData(std::string_view(kilobyte), uint64_t{64} << 30);
    EXPECT_EQ(sink.data(), kilobyte);
  }
  EXPECT_LE(peak.bytes(), 64 * kilobyte.size());

  HCResponseBodySink sink;
  const uint64_t announced = 3 * 1024 * kilobyte.size() + 5;
  std::string expected;
  while (expected.size() < announced) {
    const std::string_view slice = std::string_view(kilobyte).substr(0, announced - expected.size());
    sink.appendData(slice, announced);
    expected.append(slice);
  }
  EXPECT_EQ(sink.data(), expected);
}

TEST_F(BodySink, MemoryBodyFromBuffersTheReaderIsDoneWith) {
  // The first buffer may become the body; later ones are added to it, whatever room each holds.
  HCResponseBodySink sink;
  std::string first = "head-";
  sink.appendData(std::move(first), 12);
  std::string roomy;
  roomy.reserve(4096);
  roomy = "body";
  sink.appendData(std::move(roomy), 12);
  std::string last = "end";
  sink.appendData(std::move(last), 12);
  EXPECT_EQ(sink.data(), "head-bodyend");
  // A buffer with far more room than the body needs is copied, not kept.
  sink.clearData();
  std::string big;
  big.reserve(65536);
  big = "small";
  sink.appendData(std::move(big), 5);
  EXPECT_EQ(sink.data(), "small");
  EXPECT_EQ(big, "small");  // still the reader's, for its next read
}

}  // namespace
