#pragma once
// HCDataDecompressor: inflates gzip or zlib data (the header is detected), in one piece, chunk by
// chunk as a response arrives (the coder's state carries over between calls), or file to file.
// Errors are code 11 of "HCHTTPRequestErrorDomain". One object belongs to one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

struct z_stream_s;

class HCDataDecompressor {
 public:
  // A new decompressor with its stream set up.
  static std::unique_ptr<HCDataDecompressor> decompressor();
  HCDataDecompressor();
  // Ends the stream when it is still ready.
  ~HCDataDecompressor();
  HCDataDecompressor(const HCDataDecompressor&) = delete;
  HCDataDecompressor& operator=(const HCDataDecompressor&) = delete;

  bool streamReady() const { return streamReady_; }
  // Both answer no error when there is nothing to do.
  base::ErrorPtr setupStream();
  base::ErrorPtr closeStream();
  // True once the end of the compressed stream has been seen.
  bool streamEnded() const { return streamEnded_; }

  // The bytes inflated from this chunk (possibly none); none with `error` set on a coding error, or
  // when the stream inflates past the limit. With a sink, output is handed to it in pieces of about
  // 256 KB as it is made (memory stays flat however far the chunk inflates) and only the rest is
  // answered. None with code 11 (zlib's Z_MEM_ERROR) when there is no memory for the output.
  std::optional<std::string> uncompressBytes(const void* bytes, size_t length, base::ErrorPtr* error,
                                             const std::function<bool(std::string_view)>* sink = nullptr);

  // Inflates from `bytes` until `out` holds `maxOut` bytes, the input is used up or the stream ends;
  // `out` is replaced by what was made and the answer is how many input bytes were taken (the caller
  // comes back with the rest). -1 with `error` set on a coding error or past the size limit. However
  // far a chunk inflates, one call never makes more than `maxOut` bytes.
  long uncompressSlice(const void* bytes, size_t length, size_t maxOut, std::string& out,
                       base::ErrorPtr* error);

  // The most bytes the whole stream may inflate to; 0 (the default) for no limit. Past it inflation
  // fails with code 11 "Decompression of data failed: more than %llu bytes": a small reply must not
  // take the process's memory (a gzip bomb).
  void setMaxInflatedSize(uint64_t bytes) { maxInflatedSize_ = bytes; }
  // Bounds the stream also by the compressed bytes it has taken so far (base::inflatedBytesAllowed,
  // under the limit above or, without one, its default cap): for a body held in memory and read.
  void setBoundByInput(bool bound) { boundByInput_ = bound; }
  static base::ErrorPtr inflatedSizeLimitError(uint64_t limit);
  // The error for a stream that stopped before its end (a cut reply).
  static base::ErrorPtr truncatedStreamError();

  // The whole buffer inflated at once, up to `maxSize` bytes (0: no limit). Data that stops before
  // the end of its compressed stream is an error too: a cut reply must not pass for a whole one.
  static std::optional<std::string> uncompressData(std::string_view data, base::ErrorPtr* error,
                                                   uint64_t maxSize = 0);
  // Whether the whole buffer inflates to no more than `maxSize` bytes: the size-limit error when it
  // inflates further, else none (a coding error is left to the read). Memory stays flat: what is
  // made is counted and dropped.
  static base::ErrorPtr checkInflatedSize(std::string_view data, uint64_t maxSize);
  // Inflates the file at `source` into a new file at `destination`; true on success.
  static bool uncompressDataFromFile(const std::string& source, const std::string& destination,
                                     base::ErrorPtr* error);
  // Code 11, "Decompression of data failed with code %hi".
  static base::ErrorPtr inflateErrorWithCode(int code);

 private:
  std::unique_ptr<z_stream_s> zStream_;
  bool streamReady_ = false;
  bool streamEnded_ = false;
  uint64_t maxInflatedSize_ = 0;
  bool boundByInput_ = false;
  // The most the stream may have made by now; 0 for no limit.
  uint64_t limitNow() const;
  bool pastLimit(base::ErrorPtr* error) const;
};
