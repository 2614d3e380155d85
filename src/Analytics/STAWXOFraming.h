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

#include "platform/base/error_list.h"

inline constexpr size_t kSTAWXOGzipThreshold = 256;
inline constexpr const char* kSTAWXOReportPath = "/mstat/report";

// Why a body could not be framed or unframed (no error domain: the codes stay inside the framing).
#define STAWXO_FRAMING_ERRORS(X)                                             \
  /* The text could not be compressed. */                                    \
  X(GzipFailed, 0, "The report text could not be compressed.")               \
  /* The key is empty or too long for RC4. */                                \
  X(BadKey, 1, "The report key is empty or too long.")                       \
  /* The Content-Encoding is neither "rc4" nor "rc4,gzip". */                \
  X(UnknownEncoding, 2, "The content encoding is neither rc4 nor rc4,gzip.") \
  /* A compressed body is shorter than its length prefix. */                 \
  X(Truncated, 3, "The body is shorter than its length prefix.")             \
  /* The declared length is over the reader's limit. */                      \
  X(TooLarge, 4, "The declared length is over the limit.")                   \
  /* The compressed stream does not inflate. */                              \
  X(BadGzip, 5, "The compressed text does not inflate.")                     \
  /* The inflated text is not as long as the prefix says. */                 \
  X(LengthMismatch, 6, "The inflated text is not as long as its prefix says.")
enum class STAWXOFramingError : long { STAWXO_FRAMING_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(STAWXOFramingError, kSTAWXOFramingErrorCodes, STAWXO_FRAMING_ERRORS)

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
