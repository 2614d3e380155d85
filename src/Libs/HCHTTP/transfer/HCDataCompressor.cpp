/*
 * Wraps one zlib deflate stream set up to write a gzip member. setupStream and closeStream pair up
 * through streamReady_. compressBytes sets the stream up on demand and runs codeBytes with a step
 * that asks deflate to finish only once all input has been handed over, marking finished_ at the
 * stream's end. compressData and compressDataFromFile each use a fresh object for one whole
 * member.
 */
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"

#include <zlib.h>

#include "platform/base/format.h"
#include "src/Libs/HCHTTP/transfer/HCCoderFiles.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"

std::unique_ptr<HCDataCompressor> HCDataCompressor::compressor() {
  auto c = std::make_unique<HCDataCompressor>();
  c->setupStream();
  return c;
}

HCDataCompressor::HCDataCompressor() : zStream_(std::make_unique<z_stream>()) {}

HCDataCompressor::~HCDataCompressor() {
  if (streamReady_) closeStream();
}

base::ErrorPtr HCDataCompressor::setupStream() {
  // A second setup does nothing. A fresh setup clears the z_stream first, so no earlier state
  // reaches deflateInit2.
  if (streamReady_) return nullptr;
  *zStream_ = z_stream{};
  // Default level, 15-bit window with a gzip header (+16), memory level 8.
  int status = deflateInit2(zStream_.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  if (status != Z_OK) return deflateErrorWithCode(status);
  streamReady_ = true;
  finished_ = false;
  return nullptr;
}

base::ErrorPtr HCDataCompressor::closeStream() {
  if (!streamReady_) return nullptr;
  // The flag is cleared before deflateEnd, so the destructor never tries to end the stream a
  // second time.
  streamReady_ = false;
  int status = deflateEnd(zStream_.get());
  // Ending a stream that was never finished reports Z_DATA_ERROR; that is not a failure here.
  if (status != Z_OK && status != Z_DATA_ERROR) return deflateErrorWithCode(status);
  return nullptr;
}

std::optional<std::string> HCDataCompressor::compressBytes(const void* bytes, size_t length,
                                                           base::ErrorPtr* error, bool shouldFinish) {
  // An empty chunk is answered empty without touching zlib, unless it must end a member not yet
  // ended. An empty finishing chunk still goes through deflate so the trailer is written.
  if (length == 0 && (!shouldFinish || finished_)) return std::string();
  if (!streamReady_) {
    if (auto e = setupStream()) {
      if (error) *error = e;
      return std::nullopt;
    }
  }
  z_stream& z = *zStream_;
  return hchttp::detail::codeBytes(
      z, bytes, length, hchttp::detail::codingGrowth(length), [&](bool inputLeft) {
        int status = deflate(&z, shouldFinish && !inputLeft ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
          finished_ = true;
          return hchttp::detail::ZStep::Done;
        }
        // Z_BUF_ERROR only says deflate could make no progress with the room it had; it is not a
        // failure.
        if (status != Z_OK && status != Z_BUF_ERROR) {
          if (error) *error = deflateErrorWithCode(status);
          return hchttp::detail::ZStep::Failed;
        }
        // Go on while the output was filled completely or input is left.
        bool more = z.avail_out == 0 || z.avail_in != 0 || inputLeft;
        return more ? hchttp::detail::ZStep::More : hchttp::detail::ZStep::Done;
      });
}

std::optional<std::string> HCDataCompressor::compressData(std::string_view data, base::ErrorPtr* error) {
  // An empty input gives an empty answer, not an empty gzip member.
  if (data.empty()) return std::string();
  HCDataCompressor c;
  if (auto e = c.setupStream()) {
    if (error) *error = e;
    return std::nullopt;
  }
  return c.compressBytes(data.data(), data.size(), error, true);
}

bool HCDataCompressor::compressDataFromFile(const std::string& source, const std::string& destination,
                                            base::ErrorPtr* error) {
  HCDataCompressor c;
  c.setupStream();
  hchttp::detail::FileCoder coder{
      "Compression",
      [&](const char* bytes, size_t length, bool last, const hchttp::detail::CodeSink&, base::ErrorPtr* e) {
        // A short chunk is the last one; an empty read after a full chunk still
        // ends the member.
        bool finish = last || length < hchttp::detail::kCoderFileChunk;
        // Example with a 300000-byte file: 262144 bytes are read and not finished, then 37856
        // bytes are read and finished. The last call, with 0 bytes, answers empty because
        // finished_ is already set. With exactly 262144 bytes, that last empty call is the one
        // that ends the member.
        return c.compressBytes(bytes, length, e, finish);
      },
      [&] { return c.closeStream(); }};
  return hchttp::detail::codeFile(source, destination, coder, error);
}

base::ErrorPtr HCDataCompressor::deflateErrorWithCode(int code) {
  return hchttp::makeError(
      HCCompressionError, base::format("Compression of data failed with code %hi", static_cast<short>(code)));
}
