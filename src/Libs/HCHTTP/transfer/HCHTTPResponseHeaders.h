#pragma once
// Internal: reading the values of a reply's head the client acts on ("Content-Length", "Keep-Alive",
// "Content-Range", "Content-Encoding"). Pure functions of the text they are given; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace hchttp::detail {
// A "Content-Range: bytes START-END/TOTAL" header (the unit in any case; TOTAL may be "*"; decimal,
// START and END 64 bits at most, START <= END < TOTAL); none when the header has another form.
struct ContentRange {
  uint64_t start = 0, end = 0;
  std::optional<uint64_t> total;  // none for "*" (or a total past 64 bits, past any END)
};
std::optional<ContentRange> parseContentRange(const std::string& header);
// Its START only.
std::optional<uint64_t> contentRangeStart(const std::string& header);
// The length of the rest of a body from byte `from` that a reply brings: a 206 whose "Content-Range"
// (`range`) runs from `from` to the body's last byte, of a total that is `total` when that is known,
// and whose "Content-Length" (`length`), when it names one, is that range's. None for any other
// reply: it is not the rest of that body.
std::optional<uint64_t> restOfBodyLength(int status, const std::optional<std::string>& range,
                                         const std::optional<std::string>& length, uint64_t from,
                                         std::optional<uint64_t> total);
// The content coding a "Content-Encoding" value names, as one compares it: lower case, without
// blanks, "" for none or "identity".
std::string contentCoding(const std::optional<std::string>& header);
// Whether a "Content-Encoding" value names gzip ("gzip" or "x-gzip" among its codings), read as
// contentCoding() reads it: in any case.
bool namesGzip(const std::optional<std::string>& header);
// "Content-Length" is decimal digits (a leading 0 is no octal prefix, "0x" no hex one); anything else,
// or a value past 64 bits, counts as no length.
std::optional<unsigned long long> parseContentLength(const std::optional<std::string>& header);
// "timeout=T, max=M": T after a leading "timeout=", M after the first "max="; 0 when absent.
std::pair<int, int> scanKeepAlive(std::string_view header);
}  // namespace hchttp::detail
