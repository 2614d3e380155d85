#pragma once
// Internal: the file-to-file loop shared by the compressor and the decompressor.

#include <functional>
#include <optional>
#include <string>

#include "platform/base/error.h"

namespace hchttp::detail {

inline constexpr size_t kCoderFileChunk = 262144;

struct FileCoder {
  // "Compression" or "Decompression".
  const char* word;
  // Codes one chunk; `last` is true for the final call, made with no bytes after the source ended.
  std::function<std::optional<std::string>(const char* bytes, size_t length, bool last,
                                           base::ErrorPtr* error)>
      code;
  // Ends the coder; its error, if any.
  std::function<base::ErrorPtr()> end;
};

bool codeFile(const std::string& source, const std::string& destination, const FileCoder& coder,
              base::ErrorPtr* error);

}  // namespace hchttp::detail
