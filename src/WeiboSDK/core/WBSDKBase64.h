#pragma once
// The Weibo kit's Base64 and gzip helpers on byte buffers. Pure functions, any thread.
//
// Base64 (the standard alphabet with "=" padding) is written in lines of 64 characters joined by
// "\r\n", with no line break at the end. Reading skips every character outside the alphabet ("=",
// line breaks and blanks included), so a final group of two or three characters reads with or
// without its padding; a text that is not pure ASCII reads as no bytes.
//
// gzip streams are made and read through zlib. Reading takes a gzip or a zlib stream and bounds
// the expanded size by the bytes given (base::inflatedBytesAllowed) and by a limit
// (kMaxGunzippedBytes): past it, or on a damaged or cut stream, the answer is none.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/inflation_bound.h"
#include "platform/base/value.h"

namespace WBSDKBase64 {

std::string wbsdk_base64EncodedString(std::string_view bytes);
base::Data wbsdk_dataFromBase64String(std::string_view text);

}  // namespace WBSDKBase64

namespace WBSDKGZIP {

inline constexpr size_t kMaxGunzippedBytes = base::kMaxInflatedInMemory;

// `level` from 0.0 to 1.0 maps to zlib's levels 0 to 9 (rounded); below 0 the library's default.
// None for empty input or when the compressor cannot start.
std::optional<base::Data> wbsdk_gzippedDataWithCompressionLevel(std::string_view bytes, float level);
std::optional<base::Data> wbsdk_gzippedData(std::string_view bytes);
// None for empty input, a damaged or cut stream, no memory for the output, or one that expands past
// `maxBytes` or past what the bytes given allow; *tooLarge, when given, tells the last (the expansion stopped
// at the bound) from the others.
std::optional<base::Data> wbsdk_gunzippedData(std::string_view bytes, size_t maxBytes = kMaxGunzippedBytes,
                                              bool* tooLarge = nullptr);

}  // namespace WBSDKGZIP
