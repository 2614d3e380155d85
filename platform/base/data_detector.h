#pragma once
// base::DataDetector: finds links and phone numbers in a text, for labels that turn them into taps.
//
// Links are words that begin with "http://", "https://" (any case) or "www." and run to the next
// blank, line end, CJK character or full-width punctuation; closing punctuation at their end
// (".,;:!?'\")]") is not part of them. A "www." link's URL gets "http://" in front. Phone numbers are
// runs of 7 to 15 digits, optionally led by "+" and split by single blanks, hyphens, dots or a
// parenthesised group, standing apart from letters and digits and outside links. Addresses and dates
// are not detected. Ranges are in UTF-16 units, in text order. Stateless; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

enum DataDetectorTypes : unsigned {
  kDataDetectorTypePhoneNumber = 1,
  kDataDetectorTypeLink = 2,
  kDataDetectorTypeAddress = 4,
  kDataDetectorTypeCalendarEvent = 8,
};

struct TextCheckingMatch {
  enum class Type { PhoneNumber, Link };
  Type type = Type::Link;
  size_t location = 0;  // UTF-16 units
  size_t length = 0;
  std::string url;          // links
  std::string phoneNumber;  // phone numbers, as written
  bool operator==(const TextCheckingMatch&) const = default;
};

class DataDetector {
 public:
  explicit DataDetector(unsigned types) : types_(types) {}
  unsigned types() const { return types_; }
  std::vector<TextCheckingMatch> matches(std::string_view text) const;

 private:
  unsigned types_;
};

}  // namespace base
