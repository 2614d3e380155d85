#pragma once
// base::DataDetector: finds links, phone numbers, dates and street addresses in a text, for labels
// that turn them into taps.
//
// Links are words that begin with "http://", "https://" (any case) or "www." and run to the next
// blank, line end, CJK character or full-width punctuation; closing punctuation at their end
// (".,;:!?'\")]") is not part of them. A "www." link's URL gets "http://" in front. Phone numbers are
// runs of 7 to 15 digits, optionally led by "+" and split by single blanks, hyphens, dots or a
// parenthesised group, standing apart from letters and digits and outside links; groups are not
// joined across a date found ("1234567 2026-12-15 7654321" holds two numbers).
//
// Dates (calendar events) in these written forms, full-width digits and colons read as ASCII ones:
//   - year first: "2026-12-15", "2026/12/15", with a time "2026-12-15 10:30", "2026-12-15T10:30:00Z"
//     ("Z", "+08:00", "-0500" or "+08" right after the T time name its zone: there a sign never
//     starts a range); seconds may have a fraction ("10:30:00.5", in a T time also "10:30:00,5"),
//     read with them, so the zone after it is too. A time is read to its end or not at all: with a
//     fraction of a minute ("T10:30.5Z"), with letters after it, with an offset not read whole
//     ("T08:00+053", "T08:00-00:"), or running on into an offset
//     outside a T time ("2026-12-15 10:30+05:00", "10:30+05:00 tomorrow") it is no time (a date
//     before it stands alone; one with a T is not taken);
//   - English, with a year: "15 December 2026", "15th Dec. 2026", "Dec 15, 2026", "December 15 2026";
//     a time may follow (", " and "at " allowed): "10:30", "10:30 pm", "3pm", "3 p.m."; without a
//     year, with a time, in the year of `now` ("Dec 15 at 3pm");
//   - Chinese: "2026年12月15日", "12月15号" (the year of `now`), a time after: "10:30", "下午3点",
//     "晚上8点半", "三点十五分" (the period words 上午 早上 凌晨 中午 下午 傍晚 晚上 夜里);
//   - relative days with a time: "今天/明天/后天/大后天", "今晚", "明早", "明晚" and "today",
//     "tomorrow", "tonight", counted from `now` in the zone ("明天下午3点", "tomorrow at 3pm"); an
//     English time may come first ("3pm tomorrow", "9:30 tonight"). A relative day without a time
//     is not taken (such words are too common in running text). Tonight's hours are the evening's,
//     its twelve o'clock is midnight and its one to four o'clock the night's early hours ("tonight
//     12:30", "今晚12点半" are 00:30 of the next day, "tonight 1:30", "今晚1点半" 01:30; so is an
//     evening's "晚上1点半" after a date). A `now` that is no time (not a number, infinite, outside
//     years 1000 to 9999) has no today: no day is counted from it, and "12月15号" and "Dec 15 at
//     3pm", which need its year, are not read.
//     Weekdays ("next Monday at 3pm", "下周一下午3点") are not read.
// A time may end a range ("10:30-11:30", "下午3点到5点", "10am to 12pm"): the range's length is the
// match's duration, otherwise 0. "UTC" or "GMT" after the time, with an optional offset ("GMT+8",
// "UTC+05:30"), names the zone. A date is taken in the zone it names (then `timeZone` holds that
// zone's name), else in the zone given to matches() (`timeZone` empty); a date without a time stands
// for its noon. A local time that zone skips (its clocks going forward) is read with the offset
// before the change, one it repeats (its clocks going back) is its first reading. Impossible dates
// ("2026-02-30", "Feb 29, 2027") and times are not taken; numeric dates other than year first
// ("12/15/2026") are not read, being ambiguous.
//
// Street addresses:
//   - English: a house number (optionally with a letter) and one to four capitalised name words
//     ending in a street word (Street, St, Avenue, Ave, Road, Rd, Boulevard, Blvd, Lane, Ln, Drive,
//     Dr, Court, Ct, Place, Pl, Way, Parkway, Pkwy, Square, Sq, Terrace, Highway, Hwy, Circle, Loop),
//     an optional compass point ("NW"), then optionally ", City" (one to three capitalised words),
//     a state ("CA") and a postcode ("94043", "94043-1351", "SW1A 2AA"). Components "Street", "City",
//     "State", "ZIP".
//   - Chinese: in order, a province (…省, …自治区, …特别行政区), a city (…市), a district (…区, …县,
//     …旗) and a road (…路, …街, …大道, …大街, …道, …巷, …弄, …胡同) with its number ("88号"); a road
//     with a number alone, or a road after at least one of the others. Components "State", "City",
//     "District", "Street" (the road and its number). A name is the CJK text before its suffix; the
//     first one starts after punctuation, a non-CJK character or a word that cannot be part of a
//     place name ("在", "于", "的", "这", …), at a province-level name found there, and holds at
//     most four characters (a road name six).
//
// Matches do not overlap: where two would, a link wins over a date, a date over an address and an
// address over a phone number. Ranges are in UTF-16 units, in text order. Stateless; any thread.
// Finding them costs in proportion to the text: the kinds are kept apart by one walk in text order.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"

namespace base {

enum DataDetectorTypes : unsigned {
  kDataDetectorTypePhoneNumber = 1,
  kDataDetectorTypeLink = 2,
  kDataDetectorTypeAddress = 4,
  kDataDetectorTypeCalendarEvent = 8,
};

struct TextCheckingMatch {
  enum class Type { PhoneNumber, Link, Address, Date };
  Type type = Type::Link;
  size_t location = 0;  // UTF-16 units
  size_t length = 0;
  std::string url;                                       // links
  std::string phoneNumber;                               // phone numbers, as written
  std::map<std::string, std::string> addressComponents;  // addresses
  Date date;                                             // dates
  std::optional<std::string> timeZone;                   // dates that name their zone
  double duration = 0;                                   // dates: seconds to the range's end
  bool operator==(const TextCheckingMatch&) const = default;
};

class DataDetector {
 public:
  explicit DataDetector(unsigned types) : types_(types) {}
  unsigned types() const { return types_; }
  // Dates are read in the process's zone, relative days counted from now.
  std::vector<TextCheckingMatch> matches(std::string_view text) const;
  std::vector<TextCheckingMatch> matches(std::string_view text, Date now, const TimeZone& zone) const;

 private:
  unsigned types_;
};

// For tests of the cost: the comparisons of match ranges (a phone number's digits with the links, a
// match of one kind with those of a stronger one) that matches() makes on the text.
size_t dataDetectorStepsForTesting(const DataDetector& detector, std::string_view text, Date now,
                                   const TimeZone& zone);

}  // namespace base
