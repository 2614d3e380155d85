// The data detector's reader of street addresses (the forms are listed in data_detector.h).
#include <array>
#include <optional>

#include "platform/base/data_detector_internal.h"
#include "platform/base/strings.h"

namespace base::detection {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

std::string text(const std::u16string& u, size_t from, size_t to) {
  return utf16ToUTF8(u.substr(from, to - from));
}

// ---- English

struct Token {
  size_t start = 0, end = 0;
  std::string lowered;
  bool capitalised = false;  // first letter upper case
  bool upper = false;        // every letter upper case
};

// A word of letters (an apostrophe inside allowed) or an ordinal ("5th"), standing apart from
// letters and digits after it.
std::optional<Token> token(const std::u16string& u, size_t i) {
  Token t;
  t.start = i;
  size_t j = i;
  if (isAsciiDigit(unitAt(u, j))) {
    while (isAsciiDigit(unitAt(u, j)) && j - i < 4) ++j;
    std::u16string_view rest = std::u16string_view(u).substr(j);
    bool ordinal = false;
    for (std::u16string_view s : {u"st", u"nd", u"rd", u"th"})
      if (rest.starts_with(s)) ordinal = true;
    if (!ordinal) return std::nullopt;
    j += 2;
    t.capitalised = true;
  } else {
    if (!isAsciiLetter(unitAt(u, j))) return std::nullopt;
    t.capitalised = isAsciiUpper(u[j]);
    t.upper = true;
    while (j < u.size() && j - i < 24 &&
           (isAsciiLetter(u[j]) || (u[j] == u'\'' && isAsciiLetter(unitAt(u, j + 1))))) {
      if (isAsciiLower(u[j])) t.upper = false;
      ++j;
    }
  }
  if (isAsciiAlnum(unitAt(u, j))) return std::nullopt;
  t.end = j;
  for (size_t k = i; k < j; ++k)
    t.lowered.push_back(static_cast<char>(isAsciiUpper(u[k]) ? u[k] - u'A' + u'a' : u[k]));
  return t;
}

bool isStreetWord(const std::string& w) {
  static constexpr std::array<const char*, 26> words{
      "street", "st",     "avenue", "ave",     "road",    "rd",    "boulevard", "blvd", "lane",
      "ln",     "drive",  "dr",     "court",   "ct",      "place", "pl",        "way",  "parkway",
      "pkwy",   "square", "sq",     "terrace", "highway", "hwy",   "circle",    "loop"};
  for (const char* s : words)
    if (w == s) return true;
  return false;
}

bool isCompassPoint(const Token& t) {
  if (!t.upper) return false;
  for (const char* s : {"n", "s", "e", "w", "ne", "nw", "se", "sw"})
    if (t.lowered == s) return true;
  return false;
}

// A postcode at i: "94043", "94043-1351" or a British one ("SW1A 2AA", "EC1A 1BB", "M1 1AE").
size_t postcodeEnd(const std::u16string& u, size_t i) {
  size_t j = i;
  while (isAsciiDigit(unitAt(u, j)) && j - i < 5) ++j;
  if (j - i == 5) {
    if (unitAt(u, j) == u'-') {
      size_t k = j + 1;
      while (isAsciiDigit(unitAt(u, k)) && k - j - 1 < 4) ++k;
      if (k - j - 1 == 4) j = k;
    }
    return isAsciiAlnum(unitAt(u, j)) ? kNone : j;
  }
  // Outward code: one or two letters, a digit, an optional letter or digit; a blank; inward code:
  // a digit and two letters.
  j = i;
  size_t letters = 0;
  while (isAsciiUpper(unitAt(u, j)) && letters < 2) ++j, ++letters;
  if (letters == 0 || !isAsciiDigit(unitAt(u, j))) return kNone;
  ++j;
  if (isAsciiUpper(unitAt(u, j)) || isAsciiDigit(unitAt(u, j))) ++j;
  if (unitAt(u, j) != u' ' || !isAsciiDigit(unitAt(u, j + 1)) || !isAsciiUpper(unitAt(u, j + 2)) ||
      !isAsciiUpper(unitAt(u, j + 3)) || isAsciiAlnum(unitAt(u, j + 4)))
    return kNone;
  return j + 4;
}

struct AddressRead {
  size_t start = kNone;
  size_t end = kNone;
  std::map<std::string, std::string> components;
};

// "1600 Amphitheatre Parkway, Mountain View, CA 94043", "221B Baker Street, London NW1 6XE".
AddressRead englishAddress(const std::u16string& u, size_t i) {
  AddressRead a;
  a.start = i;
  size_t j = i;
  while (isAsciiDigit(unitAt(u, j)) && j - i < 6) ++j;
  if (j == i || isAsciiDigit(unitAt(u, j))) return a;
  if (isAsciiLetter(unitAt(u, j)) && unitAt(u, j + 1) == u' ') ++j;
  if (unitAt(u, j) != u' ') return a;
  // Name words, then the street word (the first one after at least one name word).
  std::vector<Token> words;
  size_t k = j;
  size_t streetEnd = kNone;
  while (words.size() < 5 && unitAt(u, k) == u' ') {
    auto t = token(u, k + 1);
    if (!t || !t->capitalised) break;
    words.push_back(*t);
    k = t->end;
    if (words.size() >= 2 && isStreetWord(t->lowered)) {
      streetEnd = t->end;
      break;
    }
  }
  if (streetEnd == kNone) return a;
  if (auto t = token(u, streetEnd + 1); t && unitAt(u, streetEnd) == u' ' && isCompassPoint(*t))
    streetEnd = t->end;
  a.end = streetEnd;
  a.components["Street"] = text(u, i, streetEnd);

  // ", City", then a state and a postcode.
  size_t c = streetEnd;
  if (unitAt(u, c) == u'.' && unitAt(u, c + 1) == u',') ++c;
  if (unitAt(u, c) != u',' || unitAt(u, c + 1) != u' ') return a;
  c += 1;
  std::vector<Token> city;
  while (city.size() < 4 && unitAt(u, c) == u' ') {
    auto t = token(u, c + 1);
    if (!t || !t->capitalised || isStreetWord(t->lowered)) break;
    city.push_back(*t);
    c = t->end;
    if (unitAt(u, c) == u',') break;
  }
  // A last word of two capitals after the city is its state ("Mountain View CA").
  std::optional<Token> state;
  if (city.size() >= 2 && city.back().upper && city.back().lowered.size() == 2) {
    state = city.back();
    city.pop_back();
  }
  if (city.empty() || city.size() > 3) return a;
  size_t end = city.back().end;
  size_t after = state ? state->end : end;
  if (!state) {
    size_t s = unitAt(u, after) == u',' ? after + 1 : after;
    if (unitAt(u, s) == u' ') {
      if (auto t = token(u, s + 1);
          t && t->upper && t->lowered.size() == 2 && !t->lowered.empty() && isAsciiLetter(unitAt(u, s + 1))) {
        state = t;
        after = t->end;
      }
    }
  }
  size_t zipStart = kNone, zipEnd = kNone;
  {
    size_t z = unitAt(u, after) == u',' ? after + 1 : after;
    if (unitAt(u, z) == u' ') {
      zipEnd = postcodeEnd(u, z + 1);
      if (zipEnd != kNone) zipStart = z + 1;
    }
  }
  if (zipEnd == kNone && !state) {
    // A city alone ends the address, not a sentence that goes on ("…, London is …").
    if (unitAt(u, end) == u' ' && isAsciiLower(unitAt(u, end + 1))) return a;
  }
  a.components["City"] = text(u, city.front().start, end);
  a.end = end;
  if (state) {
    a.components["State"] = text(u, state->start, state->end);
    a.end = state->end;
  }
  if (zipEnd != kNone) {
    a.components["ZIP"] = text(u, zipStart, zipEnd);
    a.end = zipEnd;
  }
  return a;
}

// ---- Chinese

// Words that cannot be part of a place name: a name starts after them.
bool isStopCharacter(char16_t c) {
  static constexpr std::u16string_view stops =
      u"的在于是住到从往去来我你他她它们这那条与及或请址为被把向对给让叫说要想会能可也都就还又很个些了着过";
  return stops.find(c) != std::u16string_view::npos;
}

bool isNameCharacter(char16_t c) {
  return isIdeograph(c) && !isStopCharacter(c);
}

enum Level { kProvince = 0, kCity, kDistrict, kRoad };

struct SuffixRead {
  Level level = kProvince;
  size_t length = 0;
};

std::optional<SuffixRead> suffixAt(const std::u16string& u, size_t i) {
  static constexpr std::array<std::pair<std::u16string_view, Level>, 16> suffixes{{
      {u"特别行政区", kProvince},
      {u"自治区", kProvince},
      {u"自治州", kCity},
      {u"省", kProvince},
      {u"市", kCity},
      {u"区", kDistrict},
      {u"县", kDistrict},
      {u"旗", kDistrict},
      {u"大道", kRoad},
      {u"大街", kRoad},
      {u"胡同", kRoad},
      {u"路", kRoad},
      {u"街", kRoad},
      {u"道", kRoad},
      {u"巷", kRoad},
      {u"弄", kRoad},
  }};
  for (const auto& [s, level] : suffixes)
    if (startsWith(u, i, s)) return SuffixRead{level, s.size()};
  return std::nullopt;
}

// The province-level names, where a first name may start inside a longer run of text.
size_t provinceNameIn(const std::u16string& u, size_t from, size_t to) {
  static constexpr std::array<std::u16string_view, 34> names{
      u"北京",   u"天津", u"上海", u"重庆", u"河北", u"山西", u"辽宁", u"吉林", u"黑龙江",
      u"江苏",   u"浙江", u"安徽", u"福建", u"江西", u"山东", u"河南", u"湖北", u"湖南",
      u"广东",   u"海南", u"四川", u"贵州", u"云南", u"陕西", u"甘肃", u"青海", u"台湾",
      u"内蒙古", u"广西", u"西藏", u"宁夏", u"新疆", u"香港", u"澳门"};
  for (size_t p = from; p < to; ++p)
    for (std::u16string_view n : names)
      if (p + n.size() <= to && startsWith(u, p, n)) return p;
  return kNone;
}

constexpr size_t kFirstNameMost = 4, kRoadNameMost = 6, kOtherNameMost = 5;

// "88号", "12-3号", "5之1号" after a road.
size_t houseNumberEnd(const std::u16string& u, size_t i) {
  size_t j = i;
  while (isAsciiDigit(unitAt(u, j)) && j - i < 5) ++j;
  if (j == i) return kNone;
  if ((unitAt(u, j) == u'-' || unitAt(u, j) == u'之') && isAsciiDigit(unitAt(u, j + 1))) {
    size_t k = j + 1;
    while (isAsciiDigit(unitAt(u, k)) && k - j - 1 < 4) ++k;
    j = k;
  }
  return unitAt(u, j) == u'号' ? j + 1 : kNone;
}

// A Chinese address from the start of a run of name characters at i.
AddressRead chineseAddress(const std::u16string& u, size_t i) {
  AddressRead a;
  int level = -1;
  size_t pos = i, start = kNone, streetStart = kNone, numberEnd = kNone;
  int parts = 0;
  bool road = false;
  while (!road) {
    // The name runs to the first suffix after at least one character.
    size_t k = pos + 1;
    std::optional<SuffixRead> suffix;
    const size_t most = start == kNone ? 10 : kRoadNameMost;
    while (k < u.size() && k - pos <= most && isNameCharacter(u[k - 1])) {
      suffix = suffixAt(u, k);
      if (suffix) break;
      ++k;
    }
    if (!suffix || static_cast<int>(suffix->level) <= level) break;
    size_t nameStart = pos;
    if (start == kNone) {
      if (size_t p = provinceNameIn(u, pos, k); p != kNone)
        nameStart = p;
      else if (k - pos > kFirstNameMost)
        nameStart = k - kFirstNameMost;
    } else if (suffix->level != kRoad && k - pos > kOtherNameMost) {
      break;
    }
    const size_t end = k + suffix->length;
    const std::string component = text(u, nameStart, end);
    if (start == kNone) start = nameStart;
    switch (suffix->level) {
      case kProvince:
        a.components["State"] = component;
        break;
      case kCity:
        a.components["City"] = component;
        break;
      case kDistrict:
        a.components["District"] = component;
        break;
      case kRoad:
        road = true;
        streetStart = nameStart;
        break;
    }
    ++parts;
    level = suffix->level;
    pos = end;
  }
  if (!road) return a;
  numberEnd = houseNumberEnd(u, pos);
  if (numberEnd == kNone && parts < 2) return a;
  const size_t end = numberEnd != kNone ? numberEnd : pos;
  a.components["Street"] = text(u, streetStart, end);
  a.start = start;
  a.end = end;
  return a;
}

}  // namespace

void findAddresses(const std::u16string& u, std::vector<TextCheckingMatch>& out) {
  for (size_t i = 0; i < u.size();) {
    const char16_t before = i > 0 ? u[i - 1] : u' ';
    AddressRead a;
    if (isAsciiDigit(u[i]) && !isAsciiAlnum(before))
      a = englishAddress(u, i);
    else if (isNameCharacter(u[i]) && !isNameCharacter(before))
      a = chineseAddress(u, i);
    if (a.end == kNone) {
      ++i;
      continue;
    }
    TextCheckingMatch m;
    m.type = TextCheckingMatch::Type::Address;
    m.location = a.start;
    m.length = a.end - a.start;
    m.addressComponents = std::move(a.components);
    out.push_back(std::move(m));
    i = a.end;
  }
}

}  // namespace base::detection
