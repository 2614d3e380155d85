/*
 * Wraps one zlib inflate stream that accepts a gzip or zlib header, with a cap on how much it may
 * inflate. uncompressBytes runs codeBytes over a whole chunk, optionally draining into a sink.
 * uncompressSlice inflates into a bounded buffer and reports how much input it took. Both check
 * pastLimit after inflating and stop with an error past the cap. Once the stream's end is seen,
 * streamEnded_ makes later bytes count as used without calling inflate. The static helpers build
 * one object per call, for memory, a size check or a file.
 */
#include "src/Libs/HCHTTP/transfer/HCDataDecompressor.h"

#include <zlib.h>

#include <new>

#include "platform/base/format.h"
#include "platform/base/inflation_bound.h"
#include "src/Libs/HCHTTP/transfer/HCCoderFiles.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"

std::unique_ptr<HCDataDecompressor> HCDataDecompressor::decompressor() {
  auto d = std::make_unique<HCDataDecompressor>();
  d->setupStream();
  return d;
}

HCDataDecompressor::HCDataDecompressor() : zStream_(std::make_unique<z_stream>()) {}

HCDataDecompressor::~HCDataDecompressor() {
  if (streamReady_) closeStream();
}

base::ErrorPtr HCDataDecompressor::setupStream() {
  if (streamReady_) return nullptr;
  *zStream_ = z_stream{};
  // 15-bit window, +32: detect a gzip or a zlib header.
  int status = inflateInit2(zStream_.get(), 47);
  if (status != Z_OK) return inflateErrorWithCode(status);
  streamReady_ = true;
  streamEnded_ = false;
  return nullptr;
}

base::ErrorPtr HCDataDecompressor::closeStream() {
  if (!streamReady_) return nullptr;
  streamReady_ = false;
  int status = inflateEnd(zStream_.get());
  if (status != Z_OK) return inflateErrorWithCode(status);
  return nullptr;
}

std::optional<std::string> HCDataDecompressor::uncompressBytes(
    const void* bytes, size_t length, base::ErrorPtr* error,
    const std::function<bool(std::string_view)>* sink) {
  // An empty chunk is answered empty at once; it neither ends nor checks the stream.
  if (length == 0) return std::string();
  if (!streamReady_) {
    if (auto e = setupStream()) {
      if (error) *error = e;
      return std::nullopt;
    }
  }
  z_stream& z = *zStream_;
  try {
    return hchttp::detail::codeBytes(
        z, bytes, length, length + length / 2,
        [&](bool inputLeft) {
          // After the stream's end, later input is skipped without inflating, so trailing bytes
          // are dropped.
          int status = streamEnded_ ? Z_STREAM_END : inflate(&z, Z_NO_FLUSH);
          if (status == Z_STREAM_END) {
            streamEnded_ = true;
            if (pastLimit(error)) return hchttp::detail::ZStep::Failed;
            return hchttp::detail::ZStep::Done;
          }
          bool inputUsed = z.avail_in == 0 && !inputLeft;
          // Z_BUF_ERROR after all input was used means the stream needs more than this chunk; the
          // chunk ends with what it made.
          if (status == Z_BUF_ERROR && inputUsed) return hchttp::detail::ZStep::Done;  // needs more input
          if (status != Z_OK) {
            if (error) *error = inflateErrorWithCode(status);
            return hchttp::detail::ZStep::Failed;
          }
          // The cap is checked after every inflate call, so a chunk that keeps inflating stops as
          // soon as total_out passes the limit.
          if (pastLimit(error)) return hchttp::detail::ZStep::Failed;
          // Keep going while input remains, or while the output was filled: inflate may have taken the
          // last input bytes yet still hold output for a full buffer.
          return inputUsed && z.avail_out != 0 ? hchttp::detail::ZStep::Done : hchttp::detail::ZStep::More;
        },
        sink);
  } catch (const std::bad_alloc&) {
    // No room for what the chunk inflates to: the inflation's error, as zlib gives it when it has no
    // memory of its own.
    if (error) *error = inflateErrorWithCode(Z_MEM_ERROR);
    return std::nullopt;
  }
}

// Inflates at most maxOut bytes into out and answers how many input bytes it took, or -1 with
// error set; the caller passes the untaken rest again. Example: 100 input bytes, of which inflate
// uses 40 before out fills, answer 40.
long HCDataDecompressor::uncompressSlice(const void* bytes, size_t length, size_t maxOut, std::string& out,
                                         base::ErrorPtr* error) {
  if (length == 0 || streamEnded_) {
    out.clear();
    return static_cast<long>(length);
  }
  if (!streamReady_) {
    if (auto e = setupStream()) {
      if (error) *error = e;
      return -1;
    }
  }
  z_stream& z = *zStream_;
  // Room `out` already has is written over, not cleared first.
  if (out.size() < maxOut) out.resize(maxOut);
  z.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
  z.avail_in = static_cast<uInt>(length);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(maxOut);
  int status = Z_OK;
  while (z.avail_in > 0 && z.avail_out > 0 && status == Z_OK) status = inflate(&z, Z_NO_FLUSH);
  out.resize(maxOut - z.avail_out);
  const long taken = static_cast<long>(length - z.avail_in);
  // The stream keeps no pointer into the caller's bytes once the call returns.
  z.next_in = nullptr;
  z.avail_in = 0;
  // Bytes after the end of the stream are not part of it: they count as taken.
  if (status == Z_STREAM_END) {
    streamEnded_ = true;
  } else if (status != Z_OK && !(status == Z_BUF_ERROR && taken == static_cast<long>(length))) {
    if (error) *error = inflateErrorWithCode(status);
    return -1;
  }
  if (pastLimit(error)) return -1;
  // Once the stream has ended, every input byte counts as taken, even those past its end.
  return streamEnded_ ? static_cast<long>(length) : taken;
}

uint64_t HCDataDecompressor::limitNow() const {
  // Without input bounding, the cap is the fixed maximum. With it, base::inflatedBytesAllowed
  // turns the input read so far, and the maximum when one is set, into the cap.
  if (!boundByInput_) return maxInflatedSize_;
  return maxInflatedSize_ ? base::inflatedBytesAllowed(zStream_->total_in, maxInflatedSize_)
                          : base::inflatedBytesAllowed(zStream_->total_in);
}

bool HCDataDecompressor::pastLimit(base::ErrorPtr* error) const {
  const uint64_t limit = limitNow();
  // A limit of 0 means no cap.
  if (limit == 0 || zStream_->total_out <= limit) return false;
  if (error) *error = inflatedSizeLimitError(limit);
  return true;
}

std::optional<std::string> HCDataDecompressor::uncompressData(std::string_view data, base::ErrorPtr* error,
                                                              uint64_t maxSize) {
  HCDataDecompressor d;
  d.setMaxInflatedSize(maxSize);
  if (auto e = d.setupStream()) {
    if (error) *error = e;
    return std::nullopt;
  }
  base::ErrorPtr e;
  auto out = d.uncompressBytes(data.data(), data.size(), &e);
  // Using all of a non-empty input without reaching the stream's end means the stream was cut
  // short, reported as Z_BUF_ERROR.
  if (out && !data.empty() && !d.streamEnded()) {
    out.reset();
    e = truncatedStreamError();
  }
  if (!out && error) *error = e;
  return out;
}

base::ErrorPtr HCDataDecompressor::checkInflatedSize(std::string_view data, uint64_t maxSize) {
  HCDataDecompressor d;
  d.setMaxInflatedSize(maxSize);
  if (d.setupStream()) return nullptr;
  std::string scratch;
  while (!data.empty() && !d.streamEnded()) {
    base::ErrorPtr error;
    // Output goes to scratch 64 KiB at a time and is thrown away; only the sizes matter.
    const long taken = d.uncompressSlice(data.data(), data.size(), 64 * 1024, scratch, &error);
    // Only an error from passing maxSize is answered. Any other inflate failure answers nullptr,
    // as a failed setup does.
    if (taken < 0) return d.zStream_->total_out > maxSize ? error : nullptr;
    // When nothing was taken and nothing was made, the loop stops rather than spinning.
    if (taken == 0 && scratch.empty()) break;
    data.remove_prefix(static_cast<size_t>(taken));
  }
  return nullptr;
}

bool HCDataDecompressor::uncompressDataFromFile(const std::string& source, const std::string& destination,
                                                base::ErrorPtr* error) {
  HCDataDecompressor d;
  d.setupStream();
  hchttp::detail::FileCoder coder{
      "Decompression",
      [&](const char* bytes, size_t length, bool last, const hchttp::detail::CodeSink& sink,
          base::ErrorPtr* e) -> std::optional<std::string> {
        // The final empty call comes after the source ended, so a stream still open at that point
        // means the file was cut short.
        if (last && !d.streamEnded()) {
          // The source stopped inside the compressed stream: the output is incomplete.
          if (e) *e = truncatedStreamError();
          return std::nullopt;
        }
        // Output goes to the file through sink as chunk-sized buffers fill, so memory stays
        // bounded however far the data inflates.
        return d.uncompressBytes(bytes, length, e, &sink);
      },
      [&] { return d.closeStream(); }};
  return hchttp::detail::codeFile(source, destination, coder, error);
}

base::ErrorPtr HCDataDecompressor::inflateErrorWithCode(int code) {
  return hchttp::makeError(HCCompressionError, base::format("Decompression of data failed with code %hi",
                                                            static_cast<short>(code)));
}

base::ErrorPtr HCDataDecompressor::inflatedSizeLimitError(uint64_t limit) {
  return hchttp::makeError(HCCompressionError,
                           base::format("Decompression of data failed: more than %llu bytes",
                                        static_cast<unsigned long long>(limit)));
}

base::ErrorPtr HCDataDecompressor::truncatedStreamError() {
  // The same code zlib gives for a stream that needs more input.
  return inflateErrorWithCode(Z_BUF_ERROR);
}
