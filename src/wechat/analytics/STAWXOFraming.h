#pragma once
// The report wire format shared by the upload and the collector that receives it.
//
// A body is built from the JSON array text of a batch:
//   text shorter than 256 bytes:  RC4(text)                                 "Content-Encoding: rc4"
//   256 bytes or longer:          RC4(4-byte big-endian text length + gzip(text))  "rc4,gzip"
// RC4 runs once over the whole body with the report key, starting fresh for every body.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kSTAWXOGzipThreshold = 256;
inline constexpr const char* kSTAWXOReportPath = "/mstat/report";

enum class STAWXOFramingError {
  // The text could not be compressed.
  GzipFailed,
  // The key is empty or too long for RC4.
  BadKey,
  // The Content-Encoding is neither "rc4" nor "rc4,gzip".
  UnknownEncoding,
  // A compressed body is shorter than its length prefix.
  Truncated,
  // The declared length is over the reader's limit.
  TooLarge,
  // The compressed stream does not inflate.
  BadGzip,
  // The inflated text is not as long as the prefix says.
  LengthMismatch,
};
const char* to_string(STAWXOFramingError error);

struct STAWXOFramedBody {
  std::string body;
  std::string contentEncoding;
};

// "[" + texts joined with "," + "]".
std::string stawxoArrayText(const std::vector<std::string>& texts);
// The body for an array text; GzipFailed when compression fails.
std::optional<STAWXOFramedBody> stawxoFrameBody(const std::string& arrayText, std::string_view key,
                                                STAWXOFramingError* error = nullptr);
// The array text of a received body; at most maxText bytes are accepted.
std::optional<std::string> stawxoUnframeBody(const std::string& body, const std::string& contentEncoding,
                                             std::string_view key, size_t maxText,
                                             STAWXOFramingError* error = nullptr);
