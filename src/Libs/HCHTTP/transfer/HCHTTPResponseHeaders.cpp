// Reading the values of a reply's head the client acts on: "Content-Length", "Keep-Alive",
// "Content-Range" and "Content-Encoding".

#include "src/Libs/HCHTTP/transfer/HCHTTPResponseHeaders.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/number_text.h"
#include "platform/base/strings.h"
#include "platform/net/http_message.h"

namespace {

// Reads an integer at `pos` after optional spaces; 0 when there is none.
int scanInt(std::string_view s, size_t& pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  size_t start = pos;
  if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) ++pos;
  size_t digits = pos;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  if (pos == digits) {
    pos = start;
    return 0;
  }
  return static_cast<int>(base::parseLeadingInteger(s.substr(start, pos - start), INT32_MIN, INT32_MAX));
}

}  // namespace

// "timeout=T, max=M": T after a leading "timeout=", M after the first "max="; 0 when absent.
std::pair<int, int> hchttp::detail::scanKeepAlive(std::string_view header) {
  size_t pos = 0;
  while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) ++pos;
  int timeout = 0, max = 0;
  if (header.substr(pos, 8) == "timeout=") {
    pos += 8;
    timeout = scanInt(header, pos);
  }
  size_t m = header.find("max=", pos);
  if (m != std::string_view::npos) {
    pos = m + 4;
    max = scanInt(header, pos);
  }
  return {timeout, max};
}

// "Content-Length" is decimal digits (a leading 0 is no octal prefix, "0x" no hex one); anything else,
// or a value past 64 bits, counts as no length.
std::optional<unsigned long long> hchttp::detail::parseContentLength(
    const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  std::string trimmed = base::trim(*header);
  std::string_view v = trimmed;
  if (v.empty() || v.size() > 20) return std::nullopt;
  unsigned long long value = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (~0ULL - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// "bytes START-END/TOTAL" or "bytes START-END/*" (the unit in any case), nothing else around or
// between the parts: START <= END, and END < TOTAL when the total is known (a total past 64 bits is
// past any END).
std::optional<hchttp::detail::ContentRange> hchttp::detail::parseContentRange(const std::string& header) {
  std::string trimmed = base::trim(header);
  std::string_view v = trimmed;
  if (!base::startsWithIgnoringASCIICase(v, "bytes ")) return std::nullopt;
  v.remove_prefix(6);
  const size_t dash = v.find('-');
  const size_t slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  // Digits only (parseContentLength alone would let blanks around them through); none past 64 bits.
  auto number = [](std::string_view text) -> std::optional<uint64_t> {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return parseContentLength(std::string(text));
  };
  const auto start = number(v.substr(0, dash));
  const auto end = number(v.substr(dash + 1, slash - dash - 1));
  if (!start || !end || *start > *end) return std::nullopt;
  ContentRange range{*start, *end, std::nullopt};
  const std::string_view total = v.substr(slash + 1);
  if (total == "*") return range;
  if (total.empty() || total.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Leading zeros do not make a total larger: only its significant digits can pass 64 bits.
  std::string_view significant = total.substr(std::min(total.find_first_not_of('0'), total.size() - 1));
  range.total = number(significant);
  if (range.total && *end >= *range.total) return std::nullopt;
  return range;
}

std::optional<uint64_t> hchttp::detail::contentRangeStart(const std::string& header) {
  const auto range = parseContentRange(header);
  return range ? std::optional<uint64_t>(range->start) : std::nullopt;
}

std::optional<uint64_t> hchttp::detail::restOfBodyLength(int status, const std::optional<std::string>& range,
                                                         const std::optional<std::string>& length,
                                                         uint64_t from, std::optional<uint64_t> total) {
  if (status != 206 || !range) return std::nullopt;
  const auto r = parseContentRange(*range);
  if (!r || r->start != from) return std::nullopt;
  // The body's whole length: the one known before, which the reply may not contradict, else the
  // reply's own. Without either, nothing shows the range runs to the body's end.
  if (total && r->total && *total != *r->total) return std::nullopt;
  if (!total) total = r->total;
  if (!total || r->end + 1 != *total) return std::nullopt;
  const uint64_t rest = r->end - r->start + 1;
  if (length) {
    const auto declared = parseContentLength(length);
    if (!declared || *declared != rest) return std::nullopt;
  }
  return rest;
}

std::string hchttp::detail::contentCoding(const std::optional<std::string>& header) {
  if (!header) return {};
  std::string coding;
  for (char c : *header)
    if (c != ' ' && c != '\t') coding += base::asciiLower(c);
  return coding == "identity" ? std::string() : coding;
}

bool hchttp::detail::namesGzip(const std::optional<std::string>& header) {
  // A token list, read without case and blanks around its items.
  return header && (net::HTTPMessage::listHasToken(*header, "gzip") ||
                    net::HTTPMessage::listHasToken(*header, "x-gzip"));
}
