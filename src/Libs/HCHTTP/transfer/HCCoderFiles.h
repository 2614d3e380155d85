#pragma once
// Internal: the loops shared by the compressor and the decompressor: one over a buffer of bytes
// (feeding zlib and growing the output) and one from file to file.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

struct z_stream_s;

namespace hchttp::detail {

// What one deflate or inflate call made of the stream.
enum class ZStep { More, Done, Failed };

// The step by which a coder's output grows for an input of `length` bytes: half the input, but
// never less than 16 KiB (half of a 1-byte input would be 0; a gzip header and trailer alone need 18).
size_t codingGrowth(size_t length);

// Codes `length` bytes at `bytes` through `z`, into an output that starts at `initialSize` bytes and
// grows by codingGrowth(length) whenever it is full. Before each call of `step` the input is topped up
// in slices zlib can count (it counts in 32 bits) and the free output is handed to zlib;
// `step(inputLeft)` calls deflate or inflate once (`inputLeft`: bytes are still to be handed to zlib)
// and says whether to go on. The bytes made; none when `step` answers Failed.
// With a `sink`, the output is handed to it whenever a buffer of about kCoderFileChunk bytes is full
// (and the answer holds only the rest), so one call never holds more than that however far the
// input inflates; a sink answering false stops the coding with no answer.
using CodeSink = std::function<bool(std::string_view bytes)>;
std::optional<std::string> codeBytes(z_stream_s& z, const void* bytes, size_t length, size_t initialSize,
                                     const std::function<ZStep(bool inputLeft)>& step,
                                     const CodeSink* sink = nullptr);

inline constexpr size_t kCoderFileChunk = 262144;

struct FileCoder {
  // "Compression" or "Decompression".
  const char* word;
  // Codes one chunk; `last` is true for the final call, made with no bytes after the source ended.
  // Output may go to `sink` (the destination file) before the call ends, the rest is answered.
  std::function<std::optional<std::string>(const char* bytes, size_t length, bool last, const CodeSink& sink,
                                           base::ErrorPtr* error)>
      code;
  // Ends the coder; its error, if any.
  std::function<base::ErrorPtr()> end;
};

// Codes the file at `source` into the new file `destination`; false with `error` when it cannot (no
// memory for its buffer included).
bool codeFile(const std::string& source, const std::string& destination, const FileCoder& coder,
              base::ErrorPtr* error);

}  // namespace hchttp::detail
