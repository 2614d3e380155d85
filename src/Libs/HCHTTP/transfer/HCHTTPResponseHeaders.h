#pragma once
// Internal: reading the values of a reply's head the client acts on ("Content-Length", "Keep-Alive",
// "Content-Range"). Pure functions of the text they are given; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace hchttp::detail {
// The START of a "Content-Range: bytes START-END/TOTAL" header (TOTAL may be "*"; decimal, START and
// END 64 bits at most, START <= END < TOTAL); none when the header has another form.
std::optional<uint64_t> contentRangeStart(const std::string& header);
// "Content-Length" is decimal digits (a leading 0 is no octal prefix, "0x" no hex one); anything else,
// or a value past 64 bits, counts as no length.
std::optional<unsigned long long> parseContentLength(const std::optional<std::string>& header);
// "timeout=T, max=M": T after a leading "timeout=", M after the first "max="; 0 when absent.
std::pair<int, int> scanKeepAlive(std::string_view header);
}  // namespace hchttp::detail
