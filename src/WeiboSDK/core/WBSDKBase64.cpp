/*
 * Implements the kit's Base64 and gzip helpers. Encoding hands the bytes to base::base64Encode and
 * then breaks the result into lines. Decoding first filters the text down to the alphabet and then
 * calls base::base64Decode. The gzip pair drive zlib directly: compression writes into a buffer
 * that grows by fixed chunks, and inflation writes into one that doubles up to one byte past the
 * bound. That extra byte means an expansion that keeps going is stopped and reported rather than
 * grown without end. Calls share no state.
 */
#include "src/WeiboSDK/core/WBSDKBase64.h"

#include <zlib.h>

#include <cmath>
#include <limits>
#include <new>

#include "platform/base/base64.h"

namespace WBSDKBase64 {

std::string wbsdk_base64EncodedString(std::string_view bytes) {
  const std::string flat = base::base64Encode(bytes);
  constexpr size_t kLine = 64;
  std::string out;
  // The reserve leaves room for one "\r\n" per full line of 64. For example, 130 characters make
  // lines of 64, 64 and 2, so there are two breaks and 134 characters in all.
  out.reserve(flat.size() + flat.size() / kLine * 2);
  for (size_t at = 0; at < flat.size(); at += kLine) {
    if (at > 0) out += "\r\n";
    out.append(flat, at, kLine);
  }
  return out;
}

base::Data wbsdk_dataFromBase64String(std::string_view text) {
  std::string alphabet;
  alphabet.reserve(text.size());
  for (char c : text) {
    // A byte at or above 0x80 rejects the whole text at once instead of being skipped like other
    // characters outside the alphabet.
    if (static_cast<unsigned char>(c) >= 0x80) return base::Data();
    if (base::isBase64Character(c)) alphabet += c;
  }
  // A lone character left at the end holds no whole byte.
  if (alphabet.size() % 4 == 1) alphabet.pop_back();
  // After the filter only alphabet characters remain, and their count is never 1 more than a
  // multiple of 4. For example, 5 characters become 4, while 6 stay 6 as a final group of two.
  auto bytes = base::base64Decode(alphabet, base::Base64Decoding::IgnoreUnknownCharacters);
  return bytes ? base::Data(std::move(*bytes)) : base::Data();
}

}  // namespace WBSDKBase64

namespace WBSDKGZIP {
namespace {

constexpr size_t kChunk = 16384;

}  // namespace

std::optional<base::Data> wbsdk_gzippedDataWithCompressionLevel(std::string_view bytes, float level) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream stream{};
  // The level is scaled to zlib's 0 to 9; for example, 0.5 gives lround(4.5) = 5. A level above
  // 1.0 maps past 9, which deflateInit2 refuses, so the answer is then none.
  const int zlevel = level < 0 ? Z_DEFAULT_COMPRESSION : static_cast<int>(std::lround(level * 9.0));
  // Window bits of 31 (15 plus 16) make zlib write a gzip header and trailer instead of a zlib
  // one.
  if (deflateInit2(&stream, zlevel, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out(kChunk, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  do {
    // The buffer grows by 16384 bytes whenever the output has filled it. A Z_BUF_ERROR with no
    // output room left only means the buffer is full, so the loop goes on until Z_STREAM_END.
    if (stream.total_out >= out.size()) out.resize(out.size() + kChunk);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = deflate(&stream, Z_FINISH);
  } while (status == Z_OK || (status == Z_BUF_ERROR && stream.avail_out == 0));
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return base::Data(std::move(out));
}

std::optional<base::Data> wbsdk_gzippedData(std::string_view bytes) {
  return wbsdk_gzippedDataWithCompressionLevel(bytes, -1.0f);
}

std::optional<base::Data> wbsdk_gunzippedData(std::string_view bytes, size_t limit, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  if (bytes.empty() || bytes.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  const auto maxBytes = static_cast<size_t>(base::inflatedBytesAllowed(bytes.size(), limit));
  z_stream stream{};
  // Window bits of 47 (15 plus 32) let zlib detect a gzip or a zlib header by itself.
  if (inflateInit2(&stream, 47) != Z_OK) return std::nullopt;
  // One byte of room past the bound tells a stream of exactly maxBytes from a longer one.
  const size_t room = maxBytes + 1;
  std::string out;
  int status = Z_OK;
  try {
    // The first guess is one and a half times the input plus one, but never more than the bound
    // plus one.
    out.resize(std::min(bytes.size() + bytes.size() / 2 + 1, room));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    // The loop ends on the stream's end or on any inflate error. That includes the Z_BUF_ERROR a
    // cut stream gives once all its input is used. It also ends as soon as the output passes
    // maxBytes.
    while (status == Z_OK && stream.total_out <= maxBytes) {
      // Doubling is capped at room. For example, starting at 1501 bytes with room 5000, the sizes
      // go to 3002 and then straight to 5000, because 3002 is already over half of room.
      if (stream.total_out >= out.size()) out.resize(out.size() > room / 2 ? room : out.size() * 2);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
      stream.avail_out = static_cast<uInt>(
          std::min<size_t>(out.size() - stream.total_out, std::numeric_limits<uInt>::max()));
      status = inflate(&stream, Z_SYNC_FLUSH);
    }
  } catch (const std::bad_alloc&) {
    status = Z_MEM_ERROR;  // no room for the output: a failure like a damaged stream, the inflater ended
  }
  // Only the bound decides tooLarge, so it is true even when an error or a failed allocation came
  // in the same step.
  const bool pastBound = stream.total_out > maxBytes;
  const bool ended = inflateEnd(&stream) == Z_OK;
  if (tooLarge) *tooLarge = pastBound;
  if (pastBound || !ended || status != Z_STREAM_END) return std::nullopt;
  out.resize(stream.total_out);
  return base::Data(std::move(out));
}

}  // namespace WBSDKGZIP
