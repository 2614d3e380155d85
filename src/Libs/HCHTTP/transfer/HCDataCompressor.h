#pragma once
// HCDataCompressor: makes gzip data (default level, 15-bit window, gzip header), in one piece, chunk
// by chunk, or file to file. Errors are code 11 of "HCHTTPRequestErrorDomain". One object belongs
// to one thread at a time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

struct z_stream_s;

class HCDataCompressor {
 public:
  static std::unique_ptr<HCDataCompressor> compressor();
  HCDataCompressor();
  ~HCDataCompressor();
  HCDataCompressor(const HCDataCompressor&) = delete;
  HCDataCompressor& operator=(const HCDataCompressor&) = delete;

  bool streamReady() const { return streamReady_; }
  base::ErrorPtr setupStream();
  base::ErrorPtr closeStream();

  // The bytes deflated from this chunk; with `shouldFinish` the gzip member is ended (an empty
  // chunk with `shouldFinish` still ends it). None with `error` set on a coding error.
  std::optional<std::string> compressBytes(const void* bytes, size_t length, base::ErrorPtr* error,
                                           bool shouldFinish);

  static std::optional<std::string> compressData(std::string_view data, base::ErrorPtr* error);
  // Compresses the file at `source` into a new file at `destination`, always ending the gzip
  // member, whatever the source's size; true on success.
  static bool compressDataFromFile(const std::string& source, const std::string& destination,
                                   base::ErrorPtr* error);
  // Code 11, "Compression of data failed with code %hi".
  static base::ErrorPtr deflateErrorWithCode(int code);

 private:
  std::unique_ptr<z_stream_s> zStream_;
  bool streamReady_ = false;
  bool finished_ = false;
};
