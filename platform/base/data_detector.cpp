#include "platform/base/data_detector.h"

#include <algorithm>
#include <iterator>

#include "platform/base/data_detector_internal.h"
#include "platform/base/strings.h"

namespace base {

namespace detection {

std::u16string asciiForms(const std::u16string& u) {
  std::u16string out = u;
  for (char16_t& c : out) {
    if (c >= 0xFF01 && c <= 0xFF5E)
      c = static_cast<char16_t>(c - 0xFF01 + 0x21);
    else if (c == 0x3000)
      c = u' ';
  }
  return out;
}

}  // namespace detection

namespace {

using detection::isAsciiDigit;
using detection::isAsciiLetter;

// Where a link stops: blanks, controls, CJK and full-width forms (the text around a link in Chinese).
bool endsLink(char16_t c) {
  return c <= u' ' || c == 0x7F || c == 0x3000 || (c >= 0x2E80 && c <= 0x9FFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || c == u'<' || c == u'>' || c == u'"' ||
         (c >= 0x3000 && c <= 0x303F) || (c >= 0x2000 && c <= 0x206F);
}

bool closingPunctuation(char16_t c) {
  return std::u16string_view(u".,;:!?'\")]").find(c) != std::u16string_view::npos;
}

bool startsWithAt(const std::u16string& u, size_t i, std::u16string_view prefix) {
  if (u.size() - i < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    char16_t c = u[i + k];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[k]) return false;
  }
  return true;
}

void findLinks(const std::u16string& u, std::vector<TextCheckingMatch>& out) {
  for (size_t i = 0; i < u.size();) {
    const bool word = i == 0 || !(isAsciiLetter(u[i - 1]) || isAsciiDigit(u[i - 1]));
    size_t prefix = 0;
    if (word && startsWithAt(u, i, u"https://"))
      prefix = 8;
    else if (word && startsWithAt(u, i, u"http://"))
      prefix = 7;
    else if (word && startsWithAt(u, i, u"www."))
      prefix = 4;
    if (prefix == 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < u.size() && !endsLink(u[end])) ++end;
    while (end > i + prefix && closingPunctuation(u[end - 1])) --end;
    if (end == i + prefix) {
      i = end;
      continue;
    }
    TextCheckingMatch m;
    m.type = TextCheckingMatch::Type::Link;
    m.location = i;
    m.length = end - i;
    m.url = utf16ToUTF8(u.substr(i, end - i));
    if (prefix == 4) m.url = "http://" + m.url;
    out.push_back(std::move(m));
    i = end;
  }
}

// The one decision of overlap between kinds. Asked about ranges in text order (starts that never go
// back), it walks `taken` (in text order, apart) once; `steps` counts the ranges compared.
class TakenRanges {
 public:
  TakenRanges(const std::vector<TextCheckingMatch>& taken, size_t& steps) : taken_(taken), steps_(steps) {}
  bool overlap(size_t from, size_t to) {
    while (next_ < taken_.size() && taken_[next_].location + taken_[next_].length <= from) {
      ++steps_;
      ++next_;
    }
    ++steps_;
    return next_ < taken_.size() && taken_[next_].location < to;
  }
  // Where the range holding `at` ends, or `at` when none holds it.
  size_t endAround(size_t at) {
    return overlap(at, at + 1) ? taken_[next_].location + taken_[next_].length : at;
  }

 private:
  const std::vector<TextCheckingMatch>& taken_;
  size_t& steps_;
  size_t next_ = 0;
};

// `taken` with the matches of a weaker kind that overlap none of them, in text order.
std::vector<TextCheckingMatch> addApart(std::vector<TextCheckingMatch> taken,
                                        std::vector<TextCheckingMatch> weaker, size_t& steps) {
  std::vector<TextCheckingMatch> kept;
  TakenRanges ranges(taken, steps);
  for (TextCheckingMatch& m : weaker)
    if (!ranges.overlap(m.location, m.location + m.length)) kept.push_back(std::move(m));
  std::vector<TextCheckingMatch> out;
  out.reserve(taken.size() + kept.size());
  std::merge(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()),
             std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
             std::back_inserter(out),
             [](const TextCheckingMatch& a, const TextCheckingMatch& b) { return a.location < b.location; });
  return out;
}

// A date wins over a phone number, so digit groups are not joined across one: the number before it
// stops there and none starts inside it ("1234567 2026-12-15 7654321" holds two).
void findPhoneNumbers(const std::u16string& u, const std::vector<TextCheckingMatch>& links,
                      const std::vector<TextCheckingMatch>& dates, std::vector<TextCheckingMatch>& out,
                      size_t& steps) {
  TakenRanges inLink(links, steps), inDate(dates, steps);
  for (size_t i = 0; i < u.size();) {
    const bool start = (u[i] == u'+' && i + 1 < u.size() && isAsciiDigit(u[i + 1])) || isAsciiDigit(u[i]) ||
                       (u[i] == u'(' && i + 1 < u.size() && isAsciiDigit(u[i + 1]));
    const bool apart = i == 0 || !(isAsciiLetter(u[i - 1]) || isAsciiDigit(u[i - 1]) || u[i - 1] == u'+');
    if (!start || !apart) {
      ++i;
      continue;
    }
    if (const size_t past = inDate.endAround(i); past > i) {
      i = past;
      continue;
    }
    if (inLink.overlap(i, i + 1)) {
      ++i;
      continue;
    }
    size_t j = i, digits = 0, lastDigitEnd = i;
    bool open = false;
    if (u[j] == u'+') ++j;
    while (j < u.size()) {
      char16_t c = u[j];
      if (isAsciiDigit(c)) {
        ++digits;
        lastDigitEnd = ++j;
        continue;
      }
      const bool opens = c == u'(' && !open && j + 1 < u.size() && isAsciiDigit(u[j + 1]);
      const bool closes = c == u')' && open;
      // One separator between digit groups.
      const bool separates = (c == u' ' || c == u'-' || c == u'.') && j > i &&
                             (isAsciiDigit(u[j - 1]) || u[j - 1] == u')') && j + 1 < u.size() &&
                             (isAsciiDigit(u[j + 1]) || u[j + 1] == u'(');
      // A date starts only after a non-digit: nothing is joined past one into a date.
      if (!(opens || closes || separates) || inDate.overlap(j + 1, j + 2)) break;
      if (opens || closes) open = opens;
      ++j;
    }
    const bool endsApart =
        lastDigitEnd >= u.size() || !(isAsciiLetter(u[lastDigitEnd]) || isAsciiDigit(u[lastDigitEnd]));
    if (digits >= 7 && digits <= 15 && endsApart && !open &&
        !inLink.overlap(lastDigitEnd - 1, lastDigitEnd)) {
      TextCheckingMatch m;
      m.type = TextCheckingMatch::Type::PhoneNumber;
      m.location = i;
      m.length = lastDigitEnd - i;
      m.phoneNumber = utf16ToUTF8(u.substr(i, m.length));
      out.push_back(std::move(m));
    }
    i = std::max(j, i + 1);
  }
}

std::vector<TextCheckingMatch> detect(unsigned types, std::string_view text, Date now, const TimeZone& zone,
                                      size_t& steps) {
  const std::u16string u = utf8ToUTF16(text);
  std::vector<TextCheckingMatch> links, dates, addresses, phones;
  findLinks(u, links);
  if (types & (kDataDetectorTypeCalendarEvent | kDataDetectorTypeAddress)) {
    const std::u16string ascii = detection::asciiForms(u);
    if (types & kDataDetectorTypeCalendarEvent) detection::findDates(ascii, now, zone, dates);
    if (types & kDataDetectorTypeAddress) detection::findAddresses(ascii, addresses);
  }
  if (types & kDataDetectorTypePhoneNumber) findPhoneNumbers(u, links, dates, phones, steps);
  // Links are always found, so nothing is taken from inside one; where others overlap, a date wins
  // over an address and an address over a phone number.
  std::vector<TextCheckingMatch> out = std::move(links);
  for (auto* kind : {&dates, &addresses, &phones}) out = addApart(std::move(out), std::move(*kind), steps);
  if (!(types & kDataDetectorTypeLink))
    std::erase_if(out, [](const TextCheckingMatch& m) { return m.type == TextCheckingMatch::Type::Link; });
  return out;
}

}  // namespace

std::vector<TextCheckingMatch> DataDetector::matches(std::string_view text) const {
  return matches(text, Date::now(), TimeZone::local());
}

std::vector<TextCheckingMatch> DataDetector::matches(std::string_view text, Date now,
                                                     const TimeZone& zone) const {
  size_t steps = 0;
  return detect(types_, text, now, zone, steps);
}

size_t dataDetectorStepsForTesting(const DataDetector& detector, std::string_view text, Date now,
                                   const TimeZone& zone) {
  size_t steps = 0;
  detect(detector.types(), text, now, zone, steps);
  return steps;
}

}  // namespace base
