/*
 * Provides string helpers that take UTF-8 text but count, slice and index it in UTF-16 code units.
 * Every scan reads code points through decode, which turns each malformed byte into U+FFFD and
 * consumes that one byte, so no helper stalls or fails on bad input. Case mapping and
 * case-insensitive comparison take an ASCII fast path and otherwise go through ICU on a UTF-16
 * copy. The remaining helpers split, replace, trim and convert between encodings. Percent escaping
 * works on raw bytes, and unescaping checks that the decoded bytes are UTF-8.
 */
#include "platform/base/strings.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>

#include "platform/base/ascii.h"
#include "platform/base/exception.h"
#include "platform/base/hex.h"
#include "platform/base/utf8.h"

namespace base {

namespace {

// Stands in for each malformed byte and each unpaired surrogate.
constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t cp;
  // Always at least 1, so every loop over decode advances.
  size_t length;  // bytes consumed
  bool valid;
};

// One code point at s[i]; a byte that does not start a well-formed sequence reads as U+FFFD and
// consumes that one byte.
Decoded decode(std::string_view s, size_t i) {
  const auto* begin = reinterpret_cast<const uint8_t*>(s.data());
  utf8::Sequence seq = utf8::decode(begin + i, begin + s.size());
  // utf8::decode reports a malformed sequence with length 0.
  if (seq.length == 0) return {kReplacement, 1, false};
  return {seq.codePoint, static_cast<size_t>(seq.length), true};
}

size_t unitsOf(char32_t cp) {
  // A code point from U+10000 up takes a surrogate pair: U+1F600 counts 2 units, U+00E9 counts 1.
  return cp >= 0x10000 ? 2 : 1;
}

[[noreturn]] void throwRange(const char* what, size_t index, size_t length, size_t total) {
  // For example: "utf16Substring: Range {4, 3} out of bounds; string length 6".
  throw Exception(kRangeException, std::string(what) + ": Range {" + std::to_string(index) + ", " +
                                       std::to_string(length) + "} out of bounds; string length " +
                                       std::to_string(total));
}

bool isWhitespaceOrNewline(char32_t c) {
  // Tab through carriage return, space, U+0085, the no-break spaces and the Unicode space and
  // line/paragraph separators.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

int sign(long v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Runs an ICU string transform with the usual preflight: the first call says how long the
// result is.
template <class F>
std::string icuTransform(std::string_view s, F&& f) {
  // The first try uses a buffer 8 units longer than the source, which fits most mappings. On
  // overflow ICU returns the needed length n, and the second call uses exactly that.
  std::u16string src = utf8ToUTF16(s);
  std::u16string dst(src.size() + 8, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n =
      f(dst.data(), static_cast<int32_t>(dst.size()), src.data(), static_cast<int32_t>(src.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    dst.assign(static_cast<size_t>(n), u'\0');
    err = U_ZERO_ERROR;
    n = f(dst.data(), static_cast<int32_t>(dst.size()), src.data(), static_cast<int32_t>(src.size()), &err);
  }
  // On failure the source comes back unchanged, so case mapping never fails.
  if (U_FAILURE(err)) return utf16ToUTF8(src);
  dst.resize(static_cast<size_t>(n));
  return utf16ToUTF8(dst);
}

bool isUrlLegal(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // Letters, digits and the URL reserved and unreserved marks plus '%'. c != 0 is needed because
  // strchr would match the terminating NUL.
  return c != 0 && std::strchr("-_.~!*'();:@&=+$,/?#[]%", c) != nullptr;
}

bool inSet(const char* set, unsigned char c) {
  // A null set matches nothing. Only ASCII bytes can match, and 0 is excluded for the same strchr
  // reason.
  return set && c != 0 && c < 0x80 && std::strchr(set, c);
}

}  // namespace

void appendUTF8(std::string& out, char32_t cp) {
  // Standard UTF-8 layout by size: U+00E9 gives 0xC3 0xA9, and U+20AC gives 0xE2 0x82 0xAC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ---- UTF-16 counting and slicing

size_t utf16Length(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // ASCII bytes are counted without decoding.
    if (b < 0x80) {
      ++units, ++i;
      continue;
    }
    Decoded d = decode(s, i);
    units += unitsOf(d.cp);
    i += d.length;
  }
  return units;
}

std::string utf16Substring(std::string_view s, size_t from, size_t length) {
  size_t total = utf16Length(s);
  // Written as length > total - from, so from + length cannot overflow. With total 6, from 4 and
  // length 3, it throws.
  if (from > total || length > total - from) throwRange("utf16Substring", from, length, total);
  size_t end = from + length;
  std::string out;
  size_t unit = 0;
  // Stops once the unit reaches end; the rest of s is never decoded.
  for (size_t i = 0; i < s.size() && unit < end;) {
    Decoded d = decode(s, i);
    size_t w = unitsOf(d.cp);
    // The overlap of this code point's units [unit, unit+w) with the range [from, end).
    size_t lo = std::max(unit, from), hi = std::min(unit + w, end);
    if (lo < hi) {
      // For an emoji at units 2-3 and from = 3: lo = 3, hi = 4, hi - lo = 1 < w = 2, so only half
      // of the pair is wanted and U+FFFD is written.
      if (hi - lo < w)
        appendUTF8(out, kReplacement);  // half of a surrogate pair
      else if (d.valid)
        out.append(s.substr(i, d.length));
      else
        appendUTF8(out, kReplacement);
    }
    unit += w;
    i += d.length;
  }
  return out;
}

std::string substringToIndex(std::string_view s, size_t to) {
  size_t total = utf16Length(s);
  // Checked here so the exception names this function.
  if (to > total) throwRange("substringToIndex", 0, to, total);
  return utf16Substring(s, 0, to);
}

std::string substringFromIndex(std::string_view s, size_t from) {
  size_t total = utf16Length(s);
  if (from > total) throwRange("substringFromIndex", from, 0, total);
  return utf16Substring(s, from, total - from);
}

char16_t characterAtIndex(std::string_view s, size_t index) {
  size_t unit = 0;
  for (size_t i = 0; i < s.size();) {
    Decoded d = decode(s, i);
    // U+1F600 gives v = 0xF600: unit 0xD83D at index unit, and 0xDC00 + 0x200 = 0xDE00 at unit +
    // 1.
    if (d.cp >= 0x10000) {
      char32_t v = d.cp - 0x10000;
      if (index == unit) return static_cast<char16_t>(0xD800 + (v >> 10));
      if (index == unit + 1) return static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      unit += 2;
    } else {
      if (index == unit) return static_cast<char16_t>(d.cp);
      ++unit;
    }
    i += d.length;
  }
  // An index at or past the end throws with unit, the full UTF-16 length.
  throwRange("characterAtIndex", index, 1, unit);
}

// ---- Searching

bool hasPrefix(std::string_view s, std::string_view prefix) {
  // An empty prefix never matches, even in an empty s.
  return !prefix.empty() && s.substr(0, prefix.size()) == prefix;
}

bool hasSuffix(std::string_view s, std::string_view suffix) {
  return !suffix.empty() && s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

size_t rangeOfStringByteOffset(std::string_view s, std::string_view needle) {
  // An empty needle is never found.
  if (needle.empty()) return kNotFound;
  size_t pos = s.find(needle);
  return pos == std::string_view::npos ? kNotFound : pos;
}

size_t rangeOfString(std::string_view s, std::string_view needle) {
  size_t pos = rangeOfStringByteOffset(s, needle);
  // Converts the byte offset to units: needle "!" in "é!" is at byte 2, which is unit 1.
  return pos == kNotFound ? kNotFound : utf16Length(s.substr(0, pos));
}

// ---- Splitting, replacing, trimming

std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator) {
  std::vector<std::string> parts;
  // An empty separator yields s whole, as one part.
  if (separator.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  size_t start = 0;
  // Adjacent, leading or trailing separators give empty parts: "a,,b" gives "a", "", "b", and an
  // empty s gives one empty part.
  for (size_t pos; (pos = s.find(separator, start)) != std::string_view::npos; start = pos + separator.size())
    parts.emplace_back(s.substr(start, pos - start));
  parts.emplace_back(s.substr(start));
  return parts;
}

std::string stringByReplacingOccurrencesOfString(std::string_view s, std::string_view target,
                                                 std::string_view replacement) {
  // An empty target leaves s unchanged.
  if (target.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t start = 0;
  // The search resumes in s after each match, so matches do not overlap and the replacement is
  // never rescanned: "aaa" with target "aa" gives one replacement.
  for (size_t pos; (pos = s.find(target, start)) != std::string_view::npos; start = pos + target.size()) {
    out.append(s.substr(start, pos - start));
    out.append(replacement);
  }
  out.append(s.substr(start));
  return out;
}

std::string trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    Decoded d = decode(s, begin);
    // A malformed byte counts as content and stops the leading trim.
    if (!d.valid || !isWhitespaceOrNewline(d.cp)) break;
    begin += d.length;
  }
  // Scan forward remembering where the last non-space character ends: a backward scan would
  // have to find sequence starts in possibly malformed text.
  size_t end = begin;
  for (size_t i = begin; i < s.size();) {
    Decoded d = decode(s, i);
    i += d.length;
    // end moves past each non-space code point, so trailing space after the last one is dropped.
    if (!d.valid || !isWhitespaceOrNewline(d.cp)) end = i;
  }
  std::string_view kept = s.substr(begin, end - begin);
  // Malformed bytes in the kept part become U+FFFD.
  return sanitizedUTF8(kept);
}

// ---- Case

std::string uppercaseString(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
  }
  return icuTransform(s, [](UChar* d, int32_t dn, const UChar* src, int32_t sn, UErrorCode* e) {
    // The empty locale is ICU's root, so no language-specific mapping applies.
    return u_strToUpper(d, dn, src, sn, "", e);
  });
}

std::string lowercaseString(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  return icuTransform(s, [](UChar* d, int32_t dn, const UChar* src, int32_t sn, UErrorCode* e) {
    return u_strToLower(d, dn, src, sn, "", e);
  });
}

std::string capitalizedString(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool wordStart = true;
  size_t i = 0;
  while (i < s.size()) {
    Decoded d = decode(s, i);
    // White space is copied as it is and starts a new word.
    if (d.valid && isWhitespaceOrNewline(d.cp)) {
      out.append(s.substr(i, d.length));
      i += d.length;
      wordStart = true;
      continue;
    }
    if (wordStart) {
      std::string first;
      appendUTF8(first, d.cp);
      // Title case of one character: ICU's title mapping of a one-character word.
      if (d.cp < 0x80)
        out += (d.cp >= 'a' && d.cp <= 'z') ? static_cast<char>(d.cp - 32) : static_cast<char>(d.cp);
      else
        out += icuTransform(first, [](UChar* dd, int32_t dn, const UChar* src, int32_t sn, UErrorCode* e) {
          // A null break iterator lets ICU find the word; on one character it title-cases that
          // character. A malformed byte arrives here as U+FFFD.
          return u_strToTitle(dd, dn, src, sn, nullptr, "", e);
        });
      i += d.length;
      wordStart = false;
      continue;
    }
    // The rest of the word in lower case.
    size_t j = i;
    // The word runs up to the next white space; malformed bytes stay inside it.
    while (j < s.size()) {
      Decoded w = decode(s, j);
      if (w.valid && isWhitespaceOrNewline(w.cp)) break;
      j += w.length;
    }
    out += lowercaseString(s.substr(i, j - i));
    i = j;
  }
  // A last check makes the result valid UTF-8 in every case.
  return isValidUTF8(out) ? out : utf16ToUTF8(utf8ToUTF16(out));
}

// ---- Comparing

int compareNumeric(std::string_view a, std::string_view b) {
  std::u16string x = utf8ToUTF16(a), y = utf8ToUTF16(b);
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    // Digit runs compare by value: "file9" < "file10". Leading zeros do not count: "a01" and "a1"
    // compare equal.
    if (digit(x[i]) && digit(y[j])) {
      size_t ei = i, ej = j;
      while (ei < x.size() && digit(x[ei])) ++ei;
      while (ej < y.size() && digit(y[ej])) ++ej;
      // Compare by value without converting: skip leading zeros, then length, then digits.
      size_t si = i, sj = j;
      while (si + 1 < ei && x[si] == u'0') ++si;
      while (sj + 1 < ej && y[sj] == u'0') ++sj;
      // A longer significant run is larger: "10" against "9" is 2 digits against 1, giving 1.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      for (; si < ei; ++si, ++sj)
        if (x[si] != y[sj]) return x[si] < y[sj] ? -1 : 1;
      i = ei, j = ej;
      continue;
    }
    if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
    ++i, ++j;
  }
  // When one string is a prefix of the other, the shorter sorts first.
  if (i < x.size()) return 1;
  if (j < y.size()) return -1;
  return 0;
}

int compareCaseInsensitive(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
      char ca = asciiLower(a[k]), cb = asciiLower(b[k]);
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With equal letters, the shorter string sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  std::u16string x = utf8ToUTF16(a), y = utf8ToUTF16(b);
  UErrorCode err = U_ZERO_ERROR;
  // Full case folding: "STRASSE" and "straße" compare equal.
  int r = u_strCaseCompare(x.data(), static_cast<int32_t>(x.size()), y.data(), static_cast<int32_t>(y.size()),
                           U_FOLD_CASE_DEFAULT, &err);
  // On ICU failure this falls back to plain code-unit order.
  if (U_FAILURE(err)) return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
  return sign(r);
}

// ---- Encodings

bool isValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Decoded d = decode(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string sanitizedUTF8(std::string_view s) {
  // The UTF-16 round trip turns each malformed byte into U+FFFD.
  return isValidUTF8(s) ? std::string(s) : utf16ToUTF8(utf8ToUTF16(s));
}

std::u16string utf8ToUTF16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Decoded d = decode(s, i);
    // Above U+FFFF a surrogate pair is written; every other code point is one unit.
    if (d.cp >= 0x10000) {
      char32_t v = d.cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(d.cp);
    }
    i += d.length;
  }
  return out;
}

std::string utf16ToUTF8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Only a high surrogate followed by a low one is joined. A lone surrogate of either kind
    // becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUTF8(out, c);
  }
  return out;
}

std::string latin1ToUTF8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  // Each Latin-1 byte is its own code point: 0xE9 becomes 0xC3 0xA9.
  for (char c : latin1) appendUTF8(out, static_cast<unsigned char>(c));
  return out;
}

std::optional<std::string> utf8ToLatin1(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Decoded d = decode(s, i);
    // Fails on a malformed sequence or on any code point above U+00FF, such as "€".
    if (!d.valid || d.cp > 0xFF) return std::nullopt;
    out += static_cast<char>(d.cp);
    i += d.length;
  }
  return out;
}

// ---- Percent escaping

std::string percentEscape(std::string_view s, const char* charsToLeaveUnescaped,
                          const char* legalCharsToEscape) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // charsToLeaveUnescaped wins over legalCharsToEscape. Bytes of non-ASCII text are escaped one
    // by one: "é" gives "%C3%A9", and a space gives "%20".
    if (inSet(charsToLeaveUnescaped, c) || (isUrlLegal(c) && !inSet(legalCharsToEscape, c))) {
      out += ch;
    } else {
      out += '%';
      appendHexByte(out, c, HexCase::Upper);
    }
  }
  return out;
}

std::string percentEscapeForQuery(std::string_view s) {
  // Escapes every reserved mark and '%', so the text stays one query component: "a&b=c" gives
  // "a%26b%3Dc".
  return percentEscape(s, nullptr, "!*'();:@&=+$,/?%#[]");
}

std::optional<std::string> percentUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A truncated escape fails: "%4" gives nullopt.
    if (s.size() - i < 3) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // The decoded bytes must be UTF-8: "%FF" gives nullopt.
  if (!isValidUTF8(out)) return std::nullopt;
  return out;
}

std::string percentUnescapeLenient(std::string_view s, bool plusAsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+' && plusAsSpace) {
      out += ' ';
    } else if (c == '%' && s.size() - i >= 3 && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  // Unlike percentUnescape, invalid bytes are replaced rather than refused.
  return isValidUTF8(out) ? out : utf16ToUTF8(utf8ToUTF16(out));
}

}  // namespace base
