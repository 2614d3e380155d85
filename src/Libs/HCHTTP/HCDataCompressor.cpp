/*
 * Gzip compression over zlib's deflate, used three ways: a stream object fed chunk by chunk, the
 * one-shot compressData, and file to file through codeFile. setupStream and closeStream bracket
 * the z_stream, and streamReady_ tracks which state it is in. compressBytes sets the stream up
 * when needed, grows its output buffer, and sets finished_ once deflate reports the end of the
 * stream. zlib failures become HCCompressionError errors that carry the zlib code.
 */
#include "src/Libs/HCHTTP/HCDataCompressor.h"

#include <zlib.h>

#include <algorithm>

#include "platform/base/format.h"
#include "src/Libs/HCHTTP/HCCoderFiles.h"
#include "src/Libs/HCHTTP/HCHTTPRequestErrors.h"

namespace {
// Half the input alone would be 0 for a 1-byte input; the gzip header and trailer need 18 bytes.
constexpr size_t kMinGrowth = 16384;
}  // namespace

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
  // A stream that is already ready is kept as it is, so calling setupStream twice does no harm.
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
  // The flag is cleared before deflateEnd, so the destructor does not end the stream a second time
  // even when this call reports an error.
  streamReady_ = false;
  int status = deflateEnd(zStream_.get());
  // Ending a stream that was never finished reports Z_DATA_ERROR; that is not a failure here.
  if (status != Z_OK && status != Z_DATA_ERROR) return deflateErrorWithCode(status);
  return nullptr;
}

std::optional<std::string> HCDataCompressor::compressBytes(const void* bytes, size_t length,
                                                           base::ErrorPtr* error, bool shouldFinish) {
  // An empty chunk that does not finish returns empty bytes without touching the stream. After
  // finished_, an empty finishing call also returns empty bytes, so the gzip trailer is not
  // written twice.
  if (length == 0 && (!shouldFinish || finished_)) return std::string();
  if (!streamReady_) {
    if (auto e = setupStream()) {
      if (error) *error = e;
      return std::nullopt;
    }
  }
  // For example, a 100000-byte input grows the buffer by 50000 bytes at a time, while a 10-byte
  // input grows it by 16384.
  const size_t growth = std::max(length / 2, kMinGrowth);
  std::string out(growth, '\0');
  size_t written = 0;
  z_stream& z = *zStream_;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
  size_t remaining = length;
  for (;;) {
    // avail_in and avail_out are uInt, so input is handed over in slices of at most 2^30 bytes,
    // and output room is capped the same way.
    if (z.avail_in == 0 && remaining > 0) {
      z.avail_in = static_cast<uInt>(std::min<size_t>(remaining, 1u << 30));
      remaining -= z.avail_in;
    }
    if (written == out.size()) out.resize(out.size() + growth);
    size_t room = std::min<size_t>(out.size() - written, 1u << 30);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + written);
    z.avail_out = static_cast<uInt>(room);
    // Z_FINISH is passed only once every input byte has been handed to zlib; earlier slices use
    // Z_NO_FLUSH.
    int flush = shouldFinish && remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status = deflate(&z, flush);
    // The bytes produced by this call are the room offered minus the room deflate left unused.
    written += room - z.avail_out;
    if (status == Z_STREAM_END) {
      finished_ = true;
      break;
    }
    // Z_BUF_ERROR only means no progress was possible with these buffers; the loop goes on with
    // more room or more input.
    if (status != Z_OK && status != Z_BUF_ERROR) {
      if (error) *error = deflateErrorWithCode(status);
      return std::nullopt;
    }
    // Go on while the output was filled completely or input is left.
    if (z.avail_out != 0 && z.avail_in == 0 && remaining == 0) break;
  }
  out.resize(written);
  return out;
}

std::optional<std::string> HCDataCompressor::compressData(std::string_view data, base::ErrorPtr* error) {
  // Empty input gives empty output, not an empty gzip member.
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
  // If setup fails here, compressBytes tries again on the first chunk and reports its error then.
  c.setupStream();
  hchttp::detail::FileCoder coder{"Compression",
                                  [&](const char* bytes, size_t length, bool last, base::ErrorPtr* e) {
                                    // A short chunk is the last one; an empty read after a full chunk still
                                    // ends the member.
                                    bool finish = last || length < hchttp::detail::kCoderFileChunk;
                                    return c.compressBytes(bytes, length, e, finish);
                                  },
                                  [&] { return c.closeStream(); }};
  return hchttp::detail::codeFile(source, destination, coder, error);
}

base::ErrorPtr HCDataCompressor::deflateErrorWithCode(int code) {
  // The zlib code is shown as a short number, so a stream error (-2) reads "failed with code -2".
  return hchttp::makeError(
      HCCompressionError, base::format("Compression of data failed with code %hi", static_cast<short>(code)));
}
