#pragma once
// HCDataDecompressor: inflates gzip or zlib data (the header is detected), in one piece, chunk by
// chunk as a response arrives (the coder's state carries over between calls), or file to file.
// Errors are code 11 of "HCHTTPRequestErrorDomain". One object belongs to one thread at a time.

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

  // The bytes inflated from this chunk (possibly none); none with `error` set on a coding error.
  std::optional<std::string> uncompressBytes(const void* bytes, size_t length, base::ErrorPtr* error);

  // The whole buffer inflated at once. Data that stops before the end of its compressed stream is
  // an error too: a cut reply must not pass for a whole one.
  static std::optional<std::string> uncompressData(std::string_view data, base::ErrorPtr* error);
  // Inflates the file at `source` into a new file at `destination`; true on success.
  static bool uncompressDataFromFile(const std::string& source, const std::string& destination,
                                     base::ErrorPtr* error);
  // Code 11, "Decompression of data failed with code %hi".
  static base::ErrorPtr inflateErrorWithCode(int code);

 private:
  std::unique_ptr<z_stream_s> zStream_;
  bool streamReady_ = false;
  bool streamEnded_ = false;
};
