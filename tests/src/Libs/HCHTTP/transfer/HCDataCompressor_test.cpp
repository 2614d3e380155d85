/*
 * Tests the gzip and zlib coders against reference streams built directly with zlib. It covers
 * whole buffers, input fed in chunks of any size, size-bounded slices that report how much input
 * they took, and file-to-file runs. Round trips must match exactly. Failures are checked by error
 * domain, code and message, and for files by what is left on disk.
 */
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "src/Libs/HCHTTP/transfer/HCDataDecompressor.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"

namespace {

// windowBits follows zlib: 31 writes a gzip member, 15 a zlib stream and -15 raw deflate with no
// header or trailer.
std::string zlibCompress(std::string_view in, int windowBits) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // Sized from deflateBound so that one deflate call with Z_FINISH fits the whole stream;
  // total_out then trims the string to what was written.
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

class HCCoderFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and this fixture's tests out of each
    // other's files; TearDown removes the whole tree.
    dir_ = std::filesystem::temp_directory_path() /
           ("hc_coder_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  static void write(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::filesystem::path dir_;
};

TEST(HCDataDecompressorTest, InflatesGzipAndZlibAndRejectsRawDeflate) {
  std::string text = "hello, hello, hello world";
  struct Case {
    const char* name;
    int windowBits;
    bool ok;
  } cases[] = {{"gzip", 31, true}, {"zlib", 15, true}, {"raw deflate", -15, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ErrorPtr error;
    auto out = HCDataDecompressor::uncompressData(zlibCompress(text, c.windowBits), &error);
    if (c.ok) {
      ASSERT_TRUE(out);
      EXPECT_EQ(*out, text);
    } else {
      EXPECT_FALSE(out);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain(), HCHTTPRequestErrorDomain);
      EXPECT_EQ(error->code(), 11);
      EXPECT_EQ(error->localizedDescription(), "Decompression of data failed with code -3");
    }
  }
}

TEST(HCDataDecompressorTest, EmptyInputGivesNoDataAndNoError) {
  base::ErrorPtr error;
  auto out = HCDataDecompressor::uncompressData("", &error);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->empty());
  EXPECT_FALSE(error);
}

TEST(HCDataDecompressorTest, TruncatedDataIsAnErrorNotAShortResult) {
  std::string gz = zlibCompress(randomBytes(5000, 1), 31);
  base::ErrorPtr error;
  // Dropping the last 10 bytes removes the 8-byte gzip trailer and some deflate data, so the
  // stream never reaches its end; that must be an error rather than a shorter output.
  EXPECT_FALSE(HCDataDecompressor::uncompressData(std::string_view(gz).substr(0, gz.size() - 10), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 11);
}

// Fed one byte at a time the output buffer of 1.5x the input is 1 byte; it must still grow.
TEST(HCDataDecompressorTest, ChunkByChunkIncludingOneByteChunks) {
  std::string text(100000, 'a');  // compresses ~1000:1, so one input byte yields many output bytes
  std::string gz = zlibCompress(text, 31);
  // Chunks of 1 and 7 bytes split the header and blocks at many positions; the whole size is the
  // one-call case.
  for (size_t chunk : {size_t(1), size_t(7), gz.size()}) {
    SCOPED_TRACE(chunk);
    auto d = HCDataDecompressor::decompressor();
    std::string out;
    for (size_t at = 0; at < gz.size(); at += chunk) {
      base::ErrorPtr error;
      auto part = d->uncompressBytes(gz.data() + at, std::min(chunk, gz.size() - at), &error);
      ASSERT_TRUE(part) << error->description();
      out += *part;
    }
    EXPECT_EQ(out, text);
  }
}

// Slices never exceed their size however far a chunk inflates; the caller comes back with the
// input not yet taken. Past the limit, corrupt input and bytes after the stream's end.
TEST(HCDataDecompressorTest, SlicesAreBoundedAndResumeWhereTheyStopped) {
  // 3 MiB of one byte inflate from little input, far past the 65536-byte slice; the random tail
  // keeps the stream's end incompressible.
  const std::string text = std::string(3 << 20, 'a') + randomBytes(100000, 3);
  const std::string gz = zlibCompress(text, 31);  // ~100 KB: one chunk holds megabytes of output
  // The limit-0 cases must inflate all of text, so 0 sets no cap; 1 << 20 is 1 MiB, below the 3
  // MiB of text, so that case must fail. The corrupt case overwrites bytes 20 to 219.
  const struct {
    const char* name;
    std::string input;
    uint64_t limit;
    bool ok;
  } cases[] = {
      {"whole", gz, 0, true},
      {"with trailing bytes", gz + "junk", 0, true},
      {"past the limit", gz, 1 << 20, false},
      {"corrupt", gz.substr(0, 20) + std::string(200, '\x7f') + gz.substr(220), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t chunk : {size_t(13), c.input.size()}) {
      auto d = HCDataDecompressor::decompressor();
      d->setMaxInflatedSize(c.limit);
      std::string out, slice;
      base::ErrorPtr error;
      bool failed = false;
      for (size_t at = 0; at < c.input.size() && !failed;) {
        // Never reads past the current chunk: with chunk 13 and at 20 after a partial take, end is
        // 26, so the next call gets the 6 bytes left in that chunk.
        const size_t end = std::min(c.input.size(), (at / chunk + 1) * chunk);
        // Returns the input bytes consumed, or a negative value on failure; slice is replaced each
        // call, since out must equal text.
        long taken = d->uncompressSlice(c.input.data() + at, end - at, 65536, slice, &error);
        if (taken < 0) {
          failed = true;
          break;
        }
        ASSERT_LE(slice.size(), 65536u);
        // A call that took nothing and gave nothing would make this loop spin.
        ASSERT_TRUE(taken > 0 || !slice.empty());  // every call gets somewhere
        out += slice;
        at += static_cast<size_t>(taken);
      }
      EXPECT_EQ(!failed, c.ok);
      if (c.ok) {
        // With trailing junk the loop still runs to the input's end, so calls after the member
        // ends must take those bytes and add no output.
        EXPECT_TRUE(d->streamEnded());
        EXPECT_TRUE(out == text);
      } else {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), HCCompressionError);
      }
    }
  }
}

TEST(HCDataCompressorTest, CompressesTinyAndLargeInputsToGzipMembers) {
  for (std::string input :
       {std::string("abc"), std::string("x"), randomBytes(300000, 2), std::string(500000, 'z')}) {
    SCOPED_TRACE(input.size());
    base::ErrorPtr error;
    // Each output must start with the gzip magic 1F 8B and method 08 (deflate) and inflate back to
    // the input, from one byte to half a megabyte.
    auto gz = HCDataCompressor::compressData(input, &error);
    ASSERT_TRUE(gz) << error->description();
    ASSERT_GE(gz->size(), 3u);
    EXPECT_EQ(static_cast<unsigned char>((*gz)[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>((*gz)[1]), 0x8B);
    EXPECT_EQ(static_cast<unsigned char>((*gz)[2]), 0x08);
    auto back = HCDataDecompressor::uncompressData(*gz, &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, input);
  }
}

// The seed is the size, so each size gets its own content; both the in-memory and the file-to-file
// decoder must restore it.
TEST_F(HCCoderFileTest, FileToFileRoundTripsAtChunkBoundaries) {
  // Sizes that are whole multiples of the 256 KB chunk end with an empty read: the gzip member must
  // still be finished.
  for (size_t size : {size_t(0), size_t(10), size_t(262144), size_t(524288), size_t(262145)}) {
    SCOPED_TRACE(size);
    std::string input = randomBytes(size, static_cast<unsigned>(size));
    write(path("src"), input);
    base::ErrorPtr error;
    ASSERT_TRUE(HCDataCompressor::compressDataFromFile(path("src"), path("gz"), &error))
        << error->description();
    auto inflated = HCDataDecompressor::uncompressData(read(path("gz")), &error);
    ASSERT_TRUE(inflated) << error->description();
    EXPECT_EQ(*inflated, input);
    ASSERT_TRUE(HCDataDecompressor::uncompressDataFromFile(path("gz"), path("out"), &error));
    EXPECT_EQ(read(path("out")), input);
  }
}

TEST_F(HCCoderFileTest, FileToFileFailuresAreReported) {
  base::ErrorPtr error;
  // A missing source still leaves an empty output file behind, as the checks after the message
  // assert.
  EXPECT_FALSE(HCDataDecompressor::uncompressDataFromFile(path("missing"), path("out"), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 11);
  EXPECT_EQ(error->localizedDescription(),
            "Decompression of " + path("missing") + " failed the file does not exist");
  EXPECT_TRUE(std::filesystem::exists(path("out")));
  EXPECT_EQ(std::filesystem::file_size(path("out")), 0u);

  error.reset();
  // Both the source and the destination's folder are missing; the message names the file that
  // could not be created.
  EXPECT_FALSE(HCDataCompressor::compressDataFromFile(path("missing"), path("nodir/out"), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "Compression of " + path("missing") +
                                               " failed because we were to create a file at " +
                                               path("nodir/out"));

  // A compressed file cut short inflates to an unfinished stream: that is a failure.
  std::string gz = zlibCompress(randomBytes(100000, 3), 31);
  // Half a member ends mid-stream; the file decoder must report it with the same code as the
  // in-memory one.
  write(path("cut.gz"), gz.substr(0, gz.size() / 2));
  error.reset();
  EXPECT_FALSE(HCDataDecompressor::uncompressDataFromFile(path("cut.gz"), path("out2"), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 11);
}

}  // namespace
