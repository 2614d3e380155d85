// The "Content-Range" of a reply to a resumed download: only a 206 whose range starts where the
// file on disk ends continues it. The start read must be exactly the decimal number between
// "bytes " (the unit in any case, as the reader takes it) and "-", the whole header the form
// "bytes START-END/TOTAL" (or "/*") with START <= END < TOTAL, the end and total read those of the
// header, and the form written from it reads back the same.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>

#include "fuzz/check.h"
#include "platform/base/ascii.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPResponseHeaders.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string header(reinterpret_cast<const char*>(data), size);
  auto start = hchttp::detail::contentRangeStart(header);
  if (!start) return 0;
  const std::string trimmed = base::trim(header);
  check(base::startsWithIgnoringASCIICase(trimmed, "bytes "));
  const std::string digits = trimmed.substr(6, trimmed.find('-') - 6);
  check(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos);
  check(std::stoull(digits) == *start);
  static const std::regex form("[Bb][Yy][Tt][Ee][Ss] ([0-9]+)-([0-9]+)/([0-9]+|\\*)");
  std::smatch parts;
  check(std::regex_match(trimmed, parts, form));
  const unsigned long long end = std::stoull(parts[2].str());
  check(*start <= end);
  const auto range = hchttp::detail::parseContentRange(header);
  check(range && range->start == *start && range->end == end);
  if (parts[3] == "*") {
    check(!range->total);
  } else {
    try {
      const unsigned long long total = std::stoull(parts[3].str());
      check(end < total && range->total == total);
    } catch (const std::out_of_range&) {
      // A total past 64 bits is past any end.
      check(!range->total);
    }
  }
  check(hchttp::detail::contentRangeStart("bytes " + std::to_string(*start) + "-" + std::to_string(*start) +
                                          "/*") == start);
  return 0;
}
