#include "platform/base/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/base/hex.h"
#include "platform/base/number_text.h"
#include "platform/base/strings.h"
#include "platform/base/value.h"

namespace base {

// Reads the private fields of a FormatArg for vformat.
struct FormatArgAccess {
  static const auto& u(const FormatArg& a) { return a.u_; }
};

namespace {

using Kind = FormatArg::Kind;

// Caps a width or precision, whether written as digits or taken by "*", so the int arithmetic
// cannot overflow: "%999999d" gets width 100000.
constexpr int kMaxWidth = 100000;

// Big stands for q, z, t, j and L; formatInteger treats L, LL and Big all as 64 bits.
enum class Length { None, HH, H, L, LL, Big };

// One conversion as parsed by formatTo; formatOne may rewrite conv and length, and its callees
// copy it to drop the precision.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  Length length = Length::None;
  char conv = 0;
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// NaN gives 0 and values past the type's range clamp to its limits. For int8_t, digits is 7 and
// the bound is 128: 300.0 gives 127, -200.0 gives -128, and -128.0 passes to the cast, which
// truncates toward zero.
template <class T>
T saturate(double d) {
  if (std::isnan(d)) return 0;
  // The bounds are powers of two, so the comparisons are exact.
  if (d >= std::ldexp(1.0, std::numeric_limits<T>::digits)) return std::numeric_limits<T>::max();
  if (std::is_signed_v<T> && d < -std::ldexp(1.0, std::numeric_limits<T>::digits))
    return std::numeric_limits<T>::min();
  return static_cast<T>(d);
}

// The signed 64-bit reading of an argument; `bits` is how many bits the conversion takes, so a
// double saturates within that width rather than wrapping.
int64_t toSigned(const FormatArg& a, int bits) {
  const auto& u = FormatArgAccess::u(a);
  double d;
  switch (a.kind()) {
    case Kind::Int:
      return u.i;
    case Kind::UInt:
      return static_cast<int64_t>(u.u);
    case Kind::Pointer:
      return static_cast<int64_t>(reinterpret_cast<uintptr_t>(u.p));
    case Kind::Double:
      d = u.d;
      break;
    case Kind::Value: {
      const Value& v = *static_cast<const Value*>(u.p);
      if (v.kind() == Value::Kind::Double) {
        d = v.doubleValue();
        break;
      }
      // An unsigned Value keeps its bit pattern, so a value above INT64_MAX reads as negative here
      // and formatInteger's mask restores it.
      if (v.kind() == Value::Kind::UInt) return static_cast<int64_t>(v.unsignedLongLongValue());
      return v.isNumber() ? v.longLongValue() : 0;  // text prints 0, as a string object would
    }
    default:
      return 0;
  }
  // Only a double reaches this point; any width other than 8, 16 or 32 saturates as 64 bits.
  switch (bits) {
    case 8:
      return saturate<int8_t>(d);
    case 16:
      return saturate<int16_t>(d);
    case 32:
      return saturate<int32_t>(d);
    default:
      return saturate<int64_t>(d);
  }
}

// Text, null, pointer and missing arguments read as 0, so "%f" of them prints 0.000000.
double toDouble(const FormatArg& a) {
  const auto& u = FormatArgAccess::u(a);
  switch (a.kind()) {
    case Kind::Int:
      return static_cast<double>(u.i);
    case Kind::UInt:
      return static_cast<double>(u.u);
    case Kind::Double:
      return u.d;
    case Kind::Value: {
      const Value& v = *static_cast<const Value*>(u.p);
      return v.isNumber() ? v.doubleValue() : 0;
    }
    default:
      return 0;
  }
}

// Digits are built lowest first, then "x0" is appended and the whole string reversed, so 0 gives
// "0x0" and every value gets at least one digit.
std::string hexPointer(uintptr_t p) {
  std::string s;
  do {
    s += hexDigit(static_cast<unsigned>(p & 15));
    p >>= 4;
  } while (p);
  s += "x0";
  std::reverse(s.begin(), s.end());
  return s;
}

// The "%@" text of an argument.
std::string describe(const FormatArg& a) {
  const auto& u = FormatArgAccess::u(a);
  switch (a.kind()) {
    case Kind::Missing:
    case Kind::Null:
      return "(null)";
    case Kind::Int:
      return std::to_string(u.i);
    case Kind::UInt:
      return std::to_string(u.u);
    case Kind::Double:
      return Value(u.d).description();
    case Kind::Text:
      return std::string(u.text.p, u.text.n);
    case Kind::Pointer:
      return hexPointer(reinterpret_cast<uintptr_t>(u.p));
    case Kind::Value:
      return static_cast<const Value*>(u.p)->description();
    case Kind::Object:
      return u.obj.describe(u.obj.p);
  }
  return {};
}

// An integer argument given to "%p" prints its number as the address.
uintptr_t pointerOf(const FormatArg& a) {
  const auto& u = FormatArgAccess::u(a);
  switch (a.kind()) {
    case Kind::Pointer:
    case Kind::Value:
      return reinterpret_cast<uintptr_t>(u.p);
    case Kind::Object:
      return reinterpret_cast<uintptr_t>(u.obj.p);
    case Kind::Text:
      return reinterpret_cast<uintptr_t>(u.text.p);
    case Kind::Int:
    case Kind::UInt:
      return static_cast<uintptr_t>(u.u);
    default:
      return 0;
  }
}

void pad(std::string& out, size_t n, char c) {
  out.append(n, c);
}

// Writes prefix (sign, "0x") and body with the conversion's width; zero padding goes between them.
void emitNumber(std::string& out, const Spec& s, std::string_view prefix, std::string_view body,
                bool zeroOk) {
  // The fill counts bytes. With width 6, prefix "-", body "42" and the zero flag, the result is
  // "-00042"; when zeroOk is false the same input gives "   -42".
  size_t len = prefix.size() + body.size();
  size_t fill = static_cast<size_t>(s.width) > len ? s.width - len : 0;
  if (s.left) {
    out.append(prefix).append(body);
    pad(out, fill, ' ');
  } else if (s.zero && zeroOk) {
    out.append(prefix);
    pad(out, fill, '0');
    out.append(body);
  } else {
    pad(out, fill, ' ');
    out.append(prefix).append(body);
  }
}

void emitText(std::string& out, const Spec& s, std::string_view text) {
  if (s.precision >= 0) {
    // Keep at most `precision` UTF-16 units without cutting a character.
    size_t units = 0, i = 0;
    while (i < text.size()) {
      auto b = static_cast<unsigned char>(text[i]);
      size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // A lead byte whose sequence runs past the end counts only the bytes left, so a cut-off
      // character at the end cannot index out of the text.
      n = std::min(n, text.size() - i);
      // A 4-byte UTF-8 sequence is a surrogate pair in UTF-16, so it costs 2 units. With precision
      // 2, "a" followed by an emoji keeps only "a", because 1 + 2 exceeds 2.
      size_t w = n == 4 ? 2 : 1;
      if (units + w > static_cast<size_t>(s.precision)) break;
      units += w, i += n;
    }
    text = text.substr(0, i);
  }
  // The width is measured in UTF-16 units like the precision, and only measured when a width was
  // given.
  size_t len = s.width > 0 ? utf16Length(text) : 0;
  size_t fill = static_cast<size_t>(s.width) > len ? s.width - len : 0;
  if (!s.left) pad(out, fill, ' ');
  out.append(text);
  if (s.left) pad(out, fill, ' ');
}

void appendCodePoint(std::string& out, uint32_t cp) {
  // A surrogate code point cannot stand alone in UTF-8, so it becomes U+FFFD; callers mask the
  // code to 16 bits, so it fits a char16_t.
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  std::u16string one(1, static_cast<char16_t>(cp));
  out += utf16ToUTF8(one);
}

void formatInteger(std::string& out, const Spec& s, const FormatArg& a) {
  // With no length the conversion is an int (32 bits); l, ll and Big are 64.
  int bits = s.length == Length::HH ? 8 : s.length == Length::H ? 16 : s.length == Length::None ? 32 : 64;
  bool isSigned = s.conv == 'd' || s.conv == 'i';
  int64_t raw = toSigned(a, bits);
  uint64_t mag;
  std::string prefix;
  if (isSigned) {
    // Signed conversions narrow by cast: "%hhd" of 200 reads 200 and prints -56.
    int64_t v = bits == 8    ? static_cast<int8_t>(raw)
                : bits == 16 ? static_cast<int16_t>(raw)
                : bits == 32 ? static_cast<int32_t>(raw)
                             : raw;
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN negates without overflow.
    mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    if (v < 0)
      prefix = "-";
    else if (s.plus)
      prefix = "+";
    else if (s.space)
      prefix = " ";
  } else {
    mag = static_cast<uint64_t>(raw);
    // Unsigned conversions mask to the width: "%x" of -1 with no length gives ffffffff.
    if (bits < 64) mag &= (uint64_t{1} << bits) - 1;
  }
  unsigned base = (s.conv == 'x' || s.conv == 'X') ? 16 : s.conv == 'o' ? 8 : 10;
  const char* digits = s.conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string body;
  for (uint64_t m = mag; m; m /= base) body += digits[m % base];
  if (s.precision != 0 && body.empty()) body = "0";  // "%.0d" of 0 prints nothing, as in C
  if (s.precision > 0 && body.size() < static_cast<size_t>(s.precision))
    body.append(s.precision - body.size(), '0');
  // The body is still lowest digit first, so back() is the leading digit; "#o" adds a 0 only when
  // there is none.
  if (s.alt && base == 8 && (body.empty() || body.back() != '0')) body += '0';
  std::reverse(body.begin(), body.end());
  // As in C, "#x" adds "0x" only to a nonzero value.
  if (s.alt && base == 16 && mag != 0) prefix = s.conv == 'X' ? "0X" : "0x";
  // As in C, a given precision turns off zero padding.
  emitNumber(out, s, prefix, body, s.precision < 0);
}

void formatFloat(std::string& out, const Spec& s, const FormatArg& a) {
  double d = toDouble(a);
  int precision = s.precision < 0 ? 6 : s.precision;
  // to_chars prints as printf does in the C locale, without printf's locale switching; "#" and
  // texts that do not fit the buffer go the long way.
  char buf[512];
  std::string text;
  // Setting bit 0x20 lowercases the letter; F, E and G are printed by the lowercase format, then
  // uppercased.
  char lower = static_cast<char>(s.conv | 0x20);
  auto fmt = lower == 'f'   ? std::chars_format::fixed
             : lower == 'e' ? std::chars_format::scientific
                            : std::chars_format::general;
  std::to_chars_result r{};
  // With "#" to_chars is not tried; an error from it, such as a too-small buffer for a huge "%f",
  // also goes to formatDouble.
  if (!s.alt) r = std::to_chars(buf, buf + sizeof buf, d, fmt, precision);
  if (!s.alt && r.ec == std::errc()) {
    text.assign(buf, r.ptr);
    if (s.conv != lower)
      for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  } else {
    text = formatDouble(d, precision, s.conv, s.alt);
  }
  std::string_view body = text, prefix;
  if (!body.empty() && body[0] == '-') {
    prefix = "-";
    body.remove_prefix(1);
  } else if (s.plus) {
    prefix = "+";
  } else if (s.space) {
    prefix = " ";
  }
  // Infinity and NaN are padded with spaces even with the zero flag.
  emitNumber(out, s, prefix, body, std::isfinite(d));
}

void formatOne(std::string& out, Spec& s, const FormatArg& a) {
  switch (s.conv) {
    // D, U and O are the long forms of d, u and o.
    case 'D':
      s.conv = 'd', s.length = Length::L;
      [[fallthrough]];
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      formatInteger(out, s, a);
      return;
    case 'U':
      s.conv = 'u', s.length = Length::L;
      formatInteger(out, s, a);
      return;
    case 'O':
      s.conv = 'o', s.length = Length::L;
      formatInteger(out, s, a);
      return;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      formatFloat(out, s, a);
      return;
    case '@':
    case 's': {
      const auto& u = FormatArgAccess::u(a);
      // A Text argument is printed from its own bytes without building a copy through describe.
      if (a.kind() == Kind::Text)
        emitText(out, s, std::string_view(u.text.p, u.text.n));
      else
        emitText(out, s, describe(a));
      return;
    }
    case 'c':
    case 'C': {
      auto code = static_cast<uint32_t>(toSigned(a, 32));
      // "%c" keeps 8 bits and "%C" 16; a code of 0 prints nothing, but the width still pads.
      code &= s.conv == 'c' ? 0xFF : 0xFFFF;
      std::string one;
      if (code != 0) appendCodePoint(one, code);  // a 'c' byte above 0x7F reads as Latin-1
      Spec t = s;
      // Precision is dropped so it cannot cut the character or the address.
      t.precision = -1;
      emitText(out, t, one);
      return;
    }
    case 'p': {
      Spec t = s;
      t.precision = -1;
      emitText(out, t, hexPointer(pointerOf(a)));
      return;
    }
    // "%n" takes an argument like any conversion but writes nothing.
    case 'n':
      return;  // never writes through an argument
  }
}

// vformat's work, writing to `out`, which neither the format nor an argument may live in.
void formatTo(std::string& out, const char* fmt, const FormatArg* args, size_t count) {
  size_t next = 0;
  // It is allocated once and never freed. Positions past count read as this Missing argument,
  // which prints "(null)" for "%@" and 0 for numbers, while next still advances.
  static const auto& kMissing = *new const FormatArg();
  auto take = [&]() -> const FormatArg& { return next < count ? args[next++] : (++next, kMissing); };
  auto takeInt = [&]() {
    int64_t v = toSigned(take(), 32);
    // A "*" argument is read as an int and clamped to plus or minus kMaxWidth.
    return static_cast<int>(std::clamp<int64_t>(static_cast<int32_t>(v), -kMaxWidth, kMaxWidth));
  };
  const char* p = fmt;
  while (*p) {
    const char* pct = p;
    while (*pct && *pct != '%') ++pct;
    out.append(p, pct);
    if (!*pct) break;
    const char* start = pct;
    p = pct + 1;
    Spec s;
    for (;; ++p) {
      if (*p == '-')
        s.left = true;
      else if (*p == '+')
        s.plus = true;
      else if (*p == ' ')
        s.space = true;
      else if (*p == '#')
        s.alt = true;
      else if (*p == '0')
        s.zero = true;
      else if (*p == '\'')
        continue;
      else
        break;
    }
    if (*p == '*') {
      int w = takeInt();
      // As in C, a negative "*" width means left-justified with its magnitude.
      if (w < 0) s.left = true, w = -w;
      s.width = w;
      ++p;
    } else {
      while (isDigit(*p)) s.width = std::min(s.width * 10 + (*p++ - '0'), kMaxWidth);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int pr = takeInt();
        // A negative "*" precision counts as no precision.
        s.precision = pr < 0 ? -1 : pr;
        ++p;
      } else {
        // A "." with no digits is precision 0.
        s.precision = 0;
        while (isDigit(*p)) s.precision = std::min(s.precision * 10 + (*p++ - '0'), kMaxWidth);
      }
    }
    if (*p == 'h') {
      ++p;
      s.length = Length::H;
      if (*p == 'h') ++p, s.length = Length::HH;
    } else if (*p == 'l') {
      ++p;
      s.length = Length::L;
      if (*p == 'l') ++p, s.length = Length::LL;
    } else if (*p == 'q' || *p == 'z' || *p == 't' || *p == 'j' || *p == 'L') {
      ++p;
      s.length = Length::Big;
    }
    // conv may be the terminating NUL when the format ends mid-conversion.
    s.conv = *p;
    if (s.conv == '%') {
      out += '%';
      ++p;
      continue;
    }
    if (s.conv == 0 || !std::strchr("diuxXoDUOfFeEgG@scCpn", s.conv)) {
      // Not a conversion: keep the text as written and take no argument.
      if (s.conv == 0) {
        out.append(start, p);
      } else {
        out.append(start, p + 1);
        ++p;
      }
      continue;
    }
    ++p;
    formatOne(out, s, take());
  }
}

}  // namespace

void vformat(std::string& out, const char* fmt, const FormatArg* args, size_t count) {
  // A null format leaves out unchanged.
  if (!fmt) return;
  // The format or an argument may be text of `out` itself, which growing it would move: the text is
  // made in a string of its own and appended once, after everything was read.
  std::string text;
  formatTo(text, fmt, args, count);
  // When out is empty the text is moved in rather than copied.
  if (out.empty()) {
    out = std::move(text);
  } else {
    out.append(text);
  }
}

}  // namespace base
