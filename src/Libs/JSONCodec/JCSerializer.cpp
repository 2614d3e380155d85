#include "src/Libs/JSONCodec/JCSerializer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/collections.h"
#include "platform/base/exception.h"
#include "platform/base/hex.h"
#include "platform/base/string_printf.h"
#include "platform/base/utf8.h"
#include "src/Libs/JSONCodec/JCCollections.h"
#include "src/Libs/JSONCodec/JCUnicode.h"
#include "src/Libs/JSONCodec/JSONDecoder.h"

namespace {

constexpr size_t kCacheSlots = 1024;
constexpr size_t kInlineStringLimit = 22;  // longer strings have a shared payload with identity
constexpr size_t kOutputGrowth = 32768;

// The class name of a value, as the error texts name it.
std::string valueClassName(const base::Value& v) {
  switch (v.kind()) {
    case base::Value::Kind::None:
      return "(null)";
    case base::Value::Kind::Null:
      return "Null";
    case base::Value::Kind::Bool:
    case base::Value::Kind::Int:
    case base::Value::Kind::UInt:
    case base::Value::Kind::Double:
      return "Number";
    case base::Value::Kind::String:
      return "String";
    case base::Value::Kind::Data:
      return "Data";
    case base::Value::Kind::Date:
      return "Date";
    default:
      return v.objectPtr()->className();
  }
}

// The length of the well-formed UTF-8 sequence at s and its code point; 0 when malformed.
int decodeUtf8(const uint8_t* s, const uint8_t* end, uint32_t* cp) {
  base::utf8::Sequence seq = base::utf8::decode(s, end);
  *cp = seq.codePoint;
  return seq.length;
}

char* writeUnicodeEscape(char* o, uint32_t unit) {
  o[0] = '\\';
  o[1] = 'u';
  o[2] = base::hexDigit(unit >> 12);
  o[3] = base::hexDigit(unit >> 8);
  o[4] = base::hexDigit(unit >> 4);
  o[5] = base::hexDigit(unit);
  return o + 6;
}

// Starts loading what a value points at (a collection or a long string) while the writer is busy
// with the value before it: a parsed tree is spread over many blocks. The pointer is the first
// word of the value; reading a wrong one would cost nothing, as a prefetch never faults.
inline void prefetchPayload(const base::Value& v) {
  const base::Value::Kind kind = v.kind();
  if (kind == base::Value::Kind::Array || kind == base::Value::Kind::Dictionary) {
    const void* payload;
    std::memcpy(&payload, &v, sizeof payload);
    __builtin_prefetch(payload);
    __builtin_prefetch(static_cast<const char*>(payload) + 64);
  }
}

// Two ASCII digits for each value below 100.
struct DigitPairs {
  char of[200];
  constexpr DigitPairs() : of() {
    for (int i = 0; i < 100; ++i) {
      of[2 * i] = static_cast<char>('0' + i / 10);
      of[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

// The eight decimal digits of v (below 10^8, with leading zeros) as the bytes of a little-endian
// word, first digit first, each still without its '0': the halves, quarters and single digits are
// split in all lanes at once, with multiplications that stand for the divisions.
inline uint64_t eightDigitLanes(uint32_t v) {
  uint64_t x = v;
  const uint64_t high = x / 10000;
  x = high | (x - high * 10000) << 32;
  const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007FULL;
  x = hundreds | (x - hundreds * 100) << 16;
  const uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000FULL;
  return tens | (x - tens * 10) << 8;
}

// v (below 10^8, not 0) without leading zeros at o; the end of the text. Writes 8 bytes.
inline char* writeLeadingDigits(char* o, uint32_t v) {
  const uint64_t lanes = eightDigitLanes(v);
  const unsigned zeros = static_cast<unsigned>(__builtin_ctzll(lanes)) / 8;
  const uint64_t text = (lanes >> (8 * zeros)) | 0x3030303030303030ULL;
  std::memcpy(o, &text, 8);
  return o + 8 - zeros;
}

// v (below 10^8) as eight digits at o, leading zeros included: four pairs from the table, which
// depend on two short divisions only.
inline char* writeEightDigits(char* o, uint32_t v) {
  const uint32_t high = v / 10000, low = v % 10000;
  std::memcpy(o, kDigitPairs.of + 2 * (high / 100), 2);
  std::memcpy(o + 2, kDigitPairs.of + 2 * (high % 100), 2);
  std::memcpy(o + 4, kDigitPairs.of + 2 * (low / 100), 2);
  std::memcpy(o + 6, kDigitPairs.of + 2 * (low % 100), 2);
  return o + 8;
}

// n in decimal at o; the end of the text. Writes at most 24 bytes.
char* writeUnsigned(char* o, uint64_t n) {
  if constexpr (std::endian::native != std::endian::little) return std::to_chars(o, o + 24, n).ptr;
  constexpr uint64_t k8 = 100000000;
  if (n == 0) {
    *o = '0';
    return o + 1;
  }
  if (n < k8) return writeLeadingDigits(o, static_cast<uint32_t>(n));
  if (n < k8 * k8) {
    // Nine and ten digits (identifiers, mostly) lead with one or two, from the pair table.
    const auto high = static_cast<uint32_t>(n / k8);
    if (high < 10) {
      *o++ = static_cast<char>('0' + high);
    } else if (high < 100) {
      std::memcpy(o, kDigitPairs.of + 2 * high, 2);
      o += 2;
    } else {
      o = writeLeadingDigits(o, high);
    }
    return writeEightDigits(o, static_cast<uint32_t>(n % k8));
  }
  o = writeLeadingDigits(o, static_cast<uint32_t>(n / (k8 * k8)));
  n %= k8 * k8;
  o = writeEightDigits(o, static_cast<uint32_t>(n / k8));
  return writeEightDigits(o, static_cast<uint32_t>(n % k8));
}

// The 17 decimal digits of n (10^16 <= n < 10^17) at o.
void writeSeventeenDigits(char* o, uint64_t n) {
  o[16] = static_cast<char>('0' + n % 10);
  n /= 10;
  for (int i = 14; i >= 0; i -= 2) {
    std::memcpy(o + i, kDigitPairs.of + 2 * (n % 100), 2);
    n /= 100;
  }
}

// The double d (finite, not zero) rounded to 17 significant digits, half to even, exactly: the
// digits as an integer in [10^16, 10^17) and the decimal exponent of the first. False when d is
// outside the range this handles without big numbers (about 1e-11 to 1e16).
bool seventeenDigits(double d, uint64_t* digits, int* exponent10) {
  static constexpr uint64_t kPow5[] = {1,
                                       5,
                                       25,
                                       125,
                                       625,
                                       3125,
                                       15625,
                                       78125,
                                       390625,
                                       1953125,
                                       9765625,
                                       48828125,
                                       244140625,
                                       1220703125,
                                       6103515625,
                                       30517578125,
                                       152587890625,
                                       762939453125,
                                       3814697265625,
                                       19073486328125,
                                       95367431640625,
                                       476837158203125,
                                       2384185791015625,
                                       11920928955078125,
                                       59604644775390625,
                                       298023223876953125,
                                       1490116119384765625,
                                       7450580596923828125};
  constexpr uint64_t kLow = 10000000000000000;  // 10^16
  constexpr uint64_t kHigh = 10 * kLow;
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int e2;
  if (biased == 0) {
    e2 = -1074;  // subnormal: far below the range handled here
  } else {
    m |= uint64_t{1} << 52;
    e2 = biased - 1075;
  }
  if (m == 0) return false;
  // d = m * 2^e2. The decimal exponent estimated from the binary one; corrected below.
  const int topBit = 63 - __builtin_clzll(m) + e2;
  int e10 = static_cast<int>(std::floor(topBit * 0.30102999566398120));
  for (int attempt = 0; attempt < 3; ++attempt) {
    // n = d * 10^(16 - e10) = m * 5^p * 2^(e2 + p), which has 17 digits when e10 is right.
    const int p = 16 - e10;
    if (p < 0 || p >= static_cast<int>(std::size(kPow5))) return false;
    const unsigned __int128 x = static_cast<unsigned __int128>(m) * kPow5[p];
    const int shift = e2 + p;
    uint64_t n;
    bool carry = false;
    if (shift >= 0) {
      if (shift > 60 || (x >> (64 - shift)) != 0) return false;
      n = static_cast<uint64_t>(x << shift);
      if (n >= kHigh) {
        ++e10;
        continue;
      }
    } else {
      const int down = -shift;
      if (down >= 127) return false;
      const unsigned __int128 q = x >> down;
      if (q >= kHigh) {
        ++e10;
        continue;
      }
      n = static_cast<uint64_t>(q);
      const unsigned __int128 rest = x - (q << down);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (down - 1);
      if (rest > half || (rest == half && (n & 1))) {
        ++n;
        carry = n == kHigh;
      }
    }
    if (carry) {
      // Rounded up to the next power of ten.
      n = kLow;
      ++e10;
    } else if (n < kLow) {
      --e10;
      continue;
    }
    *digits = n;
    *exponent10 = e10;
    return true;
  }
  return false;
}

// d as printf's "%.17g" writes it in the C locale, at o; the end of the text. At most 24 bytes.
char* writeDouble(char* o, double d) {
  uint64_t n;
  int e10;
  if (d == 0 || !seventeenDigits(std::fabs(d), &n, &e10))
    return std::to_chars(o, o + 32, d, std::chars_format::general, 17).ptr;
  if (std::signbit(d)) *o++ = '-';
  char digits[17];
  writeSeventeenDigits(digits, n);
  int last = 16;  // the last significant digit: "%g" drops trailing zeros
  while (last > 0 && digits[last] == '0') --last;
  if (e10 < -4 || e10 >= 17) {
    *o++ = digits[0];
    if (last > 0) {
      *o++ = '.';
      std::memcpy(o, digits + 1, static_cast<size_t>(last));
      o += last;
    }
    *o++ = 'e';
    *o++ = e10 < 0 ? '-' : '+';
    const int a = e10 < 0 ? -e10 : e10;
    if (a >= 100) *o++ = static_cast<char>('0' + a / 100);
    std::memcpy(o, kDigitPairs.of + 2 * (a % 100), 2);
    return o + 2;
  }
  if (e10 < 0) {
    // 0.000ddd
    *o++ = '0';
    *o++ = '.';
    for (int i = e10 + 1; i < 0; ++i) *o++ = '0';
    std::memcpy(o, digits, static_cast<size_t>(last + 1));
    return o + last + 1;
  }
  std::memcpy(o, digits, static_cast<size_t>(e10 + 1));
  o += e10 + 1;
  if (last > e10) {
    *o++ = '.';
    std::memcpy(o, digits + e10 + 1, static_cast<size_t>(last - e10));
    o += last - e10;
  }
  return o;
}

}  // namespace

// Output space kept by each thread between calls, so a call writes into memory that is already
// mapped and only copies its result out once. A call made while another one on the same thread is
// writing (from an unsupported-class block) uses space of its own.
struct OutputSpace {
  char* bytes = nullptr;
  size_t capacity = 0;
  bool busy = false;
  ~OutputSpace() { std::free(bytes); }
};
thread_local OutputSpace threadOutput;
constexpr size_t kOutputKept = size_t{4} << 20;  // larger space is returned after the call

// The state of one call: the output, the string cache, the depth and the first error.
class JCEncodeState {
 public:
  JCEncodeState(JCSerializeOptionFlags options, const JCSerializeUnsupportedClassesBlock& block,
                const JCUnsupportedClassesDelegate& delegate, const JCCodecNames& names)
      : options_(options),
        block_(block),
        delegate_(delegate),
        names_(names),
        hooked_(static_cast<bool>(block) || delegate.present) {
    if (!threadOutput.busy) {
      threadOutput.busy = true;
      borrowed_ = true;
      out_.reset(std::exchange(threadOutput.bytes, nullptr));
      capacity_ = std::exchange(threadOutput.capacity, 0);
    }
    for (int c = 0; c < 256; ++c) plain_[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    if (options_ & JCSerializeOptionEscapeForwardSlashes) plain_[static_cast<int>('/')] = false;
  }

  ~JCEncodeState() {
    if (!borrowed_) return;
    if (capacity_ <= kOutputKept) {
      threadOutput.bytes = out_.release();
      threadOutput.capacity = capacity_;
    }
    threadOutput.busy = false;
  }
  JCEncodeState(const JCEncodeState&) = delete;
  JCEncodeState& operator=(const JCEncodeState&) = delete;

  bool failed() const { return failed_; }
  const std::string& errorMessage() const { return errorMessage_; }
  void fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  bool write(const base::Value& v, const base::Value* original = nullptr);
  bool writeString(std::string_view s, bool quotes, bool cacheable);
  // A string value with quotes, the cache used for long ones outside replacements.
  bool writeStringValue(const base::Value& v) {
    std::string_view s = v.stringView();
    if (writeInlinePlain(v, s)) return true;
    return writeString(s, true, s.size() > kInlineStringLimit && replacing_ == 0);
  }
  std::string take() { return length_ ? std::string(out_.get(), length_) : std::string(); }

 private:
  char* reserve(size_t n) {
    if (capacity_ - length_ < n) grow(n);
    return out_.get() + length_;
  }
  void grow(size_t n) {
    // Grown by realloc, which keeps what was written and leaves the rest untouched: a large block
    // is remapped rather than copied, and spare room costs no page until it is written.
    size_t want = std::max(capacity_ * 2, length_ + n);
    want = (want + kOutputGrowth - 1) / kOutputGrowth * kOutputGrowth;
    void* grown = std::realloc(out_.get(), want);
    if (!grown) throw std::bad_alloc();
    out_.release();
    out_.reset(static_cast<char*>(grown));
    capacity_ = want;
  }
  void put(char c) { *reserve(1) = c, ++length_; }
  void put(const char* s, size_t n) {
    std::memcpy(reserve(n), s, n);
    length_ += n;
  }
  void newlineAndIndent() {
    char* o = reserve(1 + 2 * depth_);
    *o = '\n';
    std::memset(o + 1, ' ', 2 * depth_);
    length_ += 1 + 2 * depth_;
  }
  void open(char c) {
    put(c);
    if (options_ & JCSerializeOptionPretty) {
      ++depth_;
      newlineAndIndent();
    }
  }
  void separate() {
    put(',');
    if (options_ & JCSerializeOptionPretty) newlineAndIndent();
  }
  void close(char c) {
    if (options_ & JCSerializeOptionPretty) {
      --depth_;
      newlineAndIndent();
    }
    put(c);
  }
  void colon() {
    if (options_ & JCSerializeOptionPretty) {
      put(": ", 2);
    } else {
      put(':');
    }
  }

  // A read-only container made by the parser holds only values made before it, so it cannot
  // contain itself: only the others are looked for among the ancestors.
  bool enter(const base::Object* container, bool acyclic);
  void leave(bool acyclic) {
    --nesting_;
    if (!acyclic) ancestors_.pop_back();
  }
  bool writeInlinePlain(const base::Value& v, std::string_view s);
  bool writeArray(const base::Array& array);
  bool writeDictionary(const base::Dictionary& dictionary);
  bool writePair(const base::Value& key, const base::Value& object, bool first);
  bool writeNumber(const base::Value& v);

  // With a block or delegate, the caller's code runs in the middle of the walk and may change the
  // mutable collections being written: each is walked from a snapshot of its values, and every
  // snapshot is kept until the call ends, so nothing the walk met (no string the cache knows either)
  // is freed under it. A snapshot is the values of an array, or the keys and objects of a
  // dictionary one after the other. Pretty output, which sorts a dictionary's pairs, walks a
  // snapshot of every dictionary.
  const base::Value* snapshot(const base::Array& array);
  const base::Value* snapshot(const base::Dictionary& dictionary);

  const JCSerializeOptionFlags options_;
  const JCSerializeUnsupportedClassesBlock& block_;
  const JCUnsupportedClassesDelegate& delegate_;
  const JCCodecNames& names_;
  const bool hooked_;  // a block or delegate may run
  std::vector<std::vector<base::Value>> snapshots_;
  bool plain_[256];

  struct FreeBlock {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, FreeBlock> out_;
  size_t capacity_ = 0;
  bool borrowed_ = false;  // out_ is the thread's kept space
  size_t length_ = 0;
  size_t depth_ = 0;  // pretty indent level
  std::vector<const base::Object*> ancestors_;
  size_t nesting_ = 0;
  int replacing_ = 0;  // inside a value returned by the block or delegate

  struct CacheEntry {
    const void* identity = nullptr;
    size_t at = 0;
    size_t length = 0;
  };
  CacheEntry cache_[kCacheSlots];

  bool failed_ = false;
  std::string errorMessage_;
};

void JCEncodeState::fail(const char* fmt, ...) {
  if (failed_) return;
  failed_ = true;
  va_list ap;
  va_start(ap, fmt);
  errorMessage_ = base::vstringPrintf(fmt, ap);
  va_end(ap);
}

bool JCEncodeState::write(const base::Value& v, const base::Value* original) {
  switch (v.kind()) {
    case base::Value::Kind::Null:
      put("null", 4);
      return true;
    case base::Value::Kind::Bool:
    case base::Value::Kind::Int:
    case base::Value::Kind::UInt:
    case base::Value::Kind::Double:
      return writeNumber(v);
    case base::Value::Kind::String:
      return writeStringValue(v);
    case base::Value::Kind::Array:
      return writeArray(*v.array());
    case base::Value::Kind::Dictionary:
      return writeDictionary(*v.dictionary());
    default:
      break;
  }
  if (original) {
    fail(
        "Unable to serialize object class %s that was returned by the unsupported class formatter.  Original "
        "object class was %s.",
        valueClassName(v).c_str(), valueClassName(*original).c_str());
    return false;
  }
  base::Value replacement;
  if (block_) {
    replacement = block_(v);
  } else if (delegate_.present) {
    replacement = delegate_.selector(v);
  } else {
    fail("Unable to serialize object class %s.", valueClassName(v).c_str());
    return false;
  }
  // The replacement lives only for this write: its strings must not enter the cache.
  ++replacing_;
  bool ok = write(replacement, &v);
  --replacing_;
  return ok;
}

bool JCEncodeState::writeNumber(const base::Value& v) {
  char* o = reserve(32);
  switch (v.kind()) {
    case base::Value::Kind::Bool:
      if (v.boolValue()) {
        std::memcpy(o, "true", 4);
        length_ += 4;
      } else {
        std::memcpy(o, "false", 5);
        length_ += 5;
      }
      return true;
    case base::Value::Kind::Int: {
      const long long n = v.longLongValue();
      char* end = o;
      if (n < 0) *end++ = '-';
      end = writeUnsigned(end, n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
      length_ += static_cast<size_t>(end - o);
      return true;
    }
    case base::Value::Kind::UInt:
      length_ += static_cast<size_t>(writeUnsigned(o, v.unsignedLongLongValue()) - o);
      return true;
    default: {
      double d = v.doubleValue();
      if (!std::isfinite(d)) {
        fail("Floating point values must be finite.  %s does not support NaN or Infinity.",
             names_.formatName);
        return false;
      }
      length_ += static_cast<size_t>(writeDouble(o, d) - o);
      return true;
    }
  }
}

// Most keys and many values are short strings kept inside their value: the value's 24 bytes are
// checked and copied in two overlapping 16-byte blocks, without a loop. False (nothing written)
// when the string lives elsewhere or has a byte that needs a look.
bool JCEncodeState::writeInlinePlain(const base::Value& v, std::string_view s) {
#if defined(__SSE2__)
  const char* bytes = reinterpret_cast<const char*>(&v);
  static_assert(sizeof(base::Value) == 24);
  if (s.data() != bytes) return false;
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 8));
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i slash = _mm_set1_epi8((options_ & JCSerializeOptionEscapeForwardSlashes) ? '/' : '"');
  const __m128i belowSpace = _mm_set1_epi8(0x20);
  auto special = [&](__m128i x) {
    return static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi8(x, slash), _mm_cmplt_epi8(x, belowSpace)))));
  };
  const uint32_t mask = special(first) | special(second) << 8;
  const size_t n = s.size();
  if (mask & ((uint32_t{1} << n) - 1)) return false;
  char* o = reserve(2 + 24);
  o[0] = '"';
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 1), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 9), second);
  o[1 + n] = '"';
  length_ += n + 2;
  return true;
#else
  (void)v;
  (void)s;
  return false;
#endif
}

bool JCEncodeState::writeString(std::string_view s, bool quotes, bool cacheable) {
  size_t slot = 0;
  if (cacheable) {
    auto a = reinterpret_cast<uintptr_t>(s.data());
    slot = (((a >> 21) ^ (a >> 9)) + (a >> 4)) % kCacheSlots;
    const CacheEntry& e = cache_[slot];
    if (e.identity == s.data()) {
      char* o = reserve(e.length);
      std::memcpy(o, out_.get() + e.at, e.length);
      length_ += e.length;
      return true;
    }
  }
  const size_t start = length_;
  // Worst case: six bytes of escape per input byte, plus the quotes.
  char* o = reserve(6 * s.size() + 2);
  if (quotes) *o++ = '"';
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto* end = p + s.size();
  const bool escapeUnicode = options_ & JCSerializeOptionEscapeUnicode;
  [[maybe_unused]] const bool escapeSlash = options_ & JCSerializeOptionEscapeForwardSlashes;
  while (p < end) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: copied whole, then the output stops at the first byte that needs a
    // look (the room reserved above covers the overshoot).
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i slash = _mm_set1_epi8(escapeSlash ? '/' : '"');
    const __m128i belowSpace = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      // A signed compare puts the bytes from 0x80 up below 0x20 as well.
      __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmplt_epi8(v, belowSpace)));
      int mask = _mm_movemask_epi8(special);
      if (mask) {
        const unsigned n = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask)));
        p += n;
        o += n;
        break;
      }
      p += 16;
      o += 16;
    }
#endif
    const uint8_t* run = p;
    while (p < end && plain_[*p]) ++p;
    std::memcpy(o, run, static_cast<size_t>(p - run));
    o += p - run;
    if (p >= end) break;
    uint8_t c = *p;
    if (c >= 0x80) {
      uint32_t cp;
      if (!escapeUnicode) {
        // A run of multi-byte sequences (text in other scripts) is checked, then copied at once.
        const uint8_t* run = p;
        while (p < end && *p >= 0x80) {
          int n = decodeUtf8(p, end, &cp);
          if (n == 0) {
            fail("Error converting UTF8.");
            return false;
          }
          p += n;
        }
        std::memcpy(o, run, static_cast<size_t>(p - run));
        o += p - run;
        continue;
      }
      // Escaped text is checked as strictly as the decoder reads it: no noncharacter either.
      int n = decodeUtf8(p, end, &cp);
      if (n == 0 || jsoncodec::isNoncharacter(cp)) {
        fail("Error converting UTF8.");
        return false;
      }
      if (cp < 0x10000) {
        o = writeUnicodeEscape(o, cp);
      } else {
        o = writeUnicodeEscape(o, 0xD7C0 + (cp >> 10));
        o = writeUnicodeEscape(o, 0xDC00 + (cp & 0x3FF));
      }
      p += n;
      continue;
    }
    *o++ = '\\';
    switch (c) {
      case '\b':
        *o++ = 'b';
        break;
      case '\f':
        *o++ = 'f';
        break;
      case '\n':
        *o++ = 'n';
        break;
      case '\r':
        *o++ = 'r';
        break;
      case '\t':
        *o++ = 't';
        break;
      case '"':
      case '\\':
      case '/':
        *o++ = static_cast<char>(c);
        break;
      default:
        o = writeUnicodeEscape(o - 1, c);
        break;
    }
    ++p;
  }
  if (quotes) *o++ = '"';
  length_ = static_cast<size_t>(o - out_.get());
  if (cacheable) cache_[slot] = CacheEntry{s.data(), start, length_ - start};
  return true;
}

bool JCEncodeState::enter(const base::Object* container, bool acyclic) {
  if (!acyclic && std::find(ancestors_.begin(), ancestors_.end(), container) != ancestors_.end()) {
    fail("Unable to serialize a container that contains itself.");
    return false;
  }
  if (nesting_ >= kJCMaxNestingDepth) {
    fail("Maximum nesting depth of %zu exceeded.", kJCMaxNestingDepth);
    return false;
  }
  ++nesting_;
  if (!acyclic) ancestors_.push_back(container);
  return true;
}

const base::Value* JCEncodeState::snapshot(const base::Array& array) {
  // The outer list may move its vectors; their storage stays where it is.
  return snapshots_.emplace_back(array.toVector()).data();
}

const base::Value* JCEncodeState::snapshot(const base::Dictionary& dictionary) {
  std::vector<base::Value> pairs;
  pairs.reserve(2 * dictionary.count());
  dictionary.enumerate([&](const base::Value& k, const base::Value& v) {
    pairs.push_back(k);
    pairs.push_back(v);
    return true;
  });
  return snapshots_.emplace_back(std::move(pairs)).data();
}

bool JCEncodeState::writeArray(const base::Array& array) {
  JCArray::View jc;
  const bool own = JCArray::view(array, &jc);
  const bool acyclic = own && jc.readOnly;
  if (!enter(&array, acyclic)) return false;
  open('[');
  bool ok = true;
  const bool snapshotted = hooked_ && array.isMutable();
  if (own || snapshotted) {
    // The codec's own arrays are read straight from their storage, unless they may change.
    const size_t n = snapshotted ? array.count() : jc.count;
    const base::Value* objects = snapshotted ? snapshot(array) : jc.objects;
    if (n) prefetchPayload(objects[0]);
    for (size_t i = 0; ok && i < n; ++i) {
      if (i) separate();
      if (i + 1 < n) prefetchPayload(objects[i + 1]);
      ok = write(objects[i]);
    }
  } else {
    for (size_t i = 0, n = array.count(); ok && i < n; ++i) {
      if (i) separate();
      ok = write(array.objectAtIndex(i));
    }
  }
  if (!ok) return false;
  close(']');
  leave(acyclic);
  return true;
}

bool JCEncodeState::writePair(const base::Value& key, const base::Value& object, bool first) {
  if (!key.isString()) {
    fail("Key must be a string object.");
    return false;
  }
  if (!first) separate();
  if (!writeStringValue(key)) return false;
  colon();
  return write(object);
}

bool JCEncodeState::writeDictionary(const base::Dictionary& dictionary) {
  const auto* jc =
      typeid(dictionary) == typeid(JCDictionary) ? static_cast<const JCDictionary*>(&dictionary) : nullptr;
  const bool acyclic = jc && !jc->isMutable();
  if (!enter(&dictionary, acyclic)) return false;
  open('{');
  bool ok = true;
  bool first = true;
  // Pretty output sorts pointers to the pairs, so it walks a snapshot as well: a mutable dictionary
  // hands its visitor copies that last only for the visit.
  const bool pretty = options_ & JCSerializeOptionPretty;
  const base::Value* snapshotted =
      (hooked_ && dictionary.isMutable()) || pretty ? snapshot(dictionary) : nullptr;
  const size_t snapshotPairs = snapshotted ? snapshots_.back().size() / 2 : 0;
  if (pretty) {
    std::vector<std::pair<const base::Value*, const base::Value*>> pairs;
    pairs.reserve(snapshotPairs);
    for (size_t i = 0; ok && i < snapshotPairs; ++i) {
      if (!snapshotted[2 * i].isString()) {
        fail("Key must be a string object.");
        ok = false;
      }
      pairs.emplace_back(&snapshotted[2 * i], &snapshotted[2 * i + 1]);
    }
    if (ok) {
      std::sort(pairs.begin(), pairs.end(),
                [](const auto& a, const auto& b) { return a.first->stringView() < b.first->stringView(); });
      for (size_t i = 0; ok && i < pairs.size(); ++i)
        ok = writePair(*pairs[i].first, *pairs[i].second, i == 0);
    }
  } else if (snapshotted) {
    for (size_t i = 0; ok && i < snapshotPairs; ++i)
      ok = writePair(snapshotted[2 * i], snapshotted[2 * i + 1], i == 0);
  } else if (jc && !jc->isMutable()) {
    const JCDictionary::DenseEntry* entries = jc->denseEntries();
    for (size_t i = 0, n = jc->count(); ok && i < n; ++i) {
      if (i + 1 < n) prefetchPayload(entries[i + 1].object);
      ok = writePair(*entries[i].key, entries[i].object, first);
      first = false;
    }
  } else if (jc) {
    const JCDictionary::Entry* entries = jc->entries();
    for (size_t i = 0, n = jc->slotCount(); ok && i < n; ++i) {
      if (entries[i].key.isNil()) continue;
      if (i + 1 < n) prefetchPayload(entries[i + 1].object);
      ok = writePair(entries[i].key, entries[i].object, first);
      first = false;
    }
  } else {
    dictionary.enumerate([&](const base::Value& k, const base::Value& v) {
      ok = writePair(k, v, first);
      first = false;
      return ok;
    });
  }
  if (!ok) return false;
  close('}');
  leave(acyclic);
  return true;
}

std::optional<std::string> JCSerializer::serializeObject(const base::Value& object,
                                                         JCSerializeOptionFlags options,
                                                         JCEncodeOptionType encodeOption,
                                                         const JCSerializeUnsupportedClassesBlock& block,
                                                         const JCUnsupportedClassesDelegate& delegate,
                                                         base::ErrorPtr* error, const JCCodecNames& names) {
  if (error) *error = nullptr;
  if (delegate.present && !delegate.selector) {
    throw base::Exception(base::kInvalidArgumentException,
                          "The delegate argument is not NULL, but the selector argument is NULL.");
  }
  auto state = std::make_unique<JCEncodeState>(options, block, delegate, names);
  // The block or delegate may drop what the caller's value holds: the walk keeps a reference of its own.
  const bool hooked = block || delegate.present;
  const base::Value kept = hooked ? object : base::Value();
  if ((encodeOption & JCEncodeOptionCollectionObj) && !object.isArray() && !object.isDictionary()) {
    state->fail("Unable to serialize object class %s, expected a NSArray or NSDictionary.",
                valueClassName(object).c_str());
  } else if ((encodeOption & JCEncodeOptionStringObj) && !object.isString()) {
    state->fail("Unable to serialize object class %s, expected a NSString.", valueClassName(object).c_str());
  } else if (object.isString()) {
    state->writeString(object.stringView(), !(encodeOption & JCEncodeOptionStringObjTrimQuotes), false);
  } else {
    state->write(hooked ? kept : object);
  }
  const JCEncodeOptionType asType = encodeOption & JCEncodeOptionAsTypeMask;
  if (!state->failed() && asType != JCEncodeOptionAsData && asType != JCEncodeOptionAsString) {
    state->fail("Unknown encode as type.");
  }
  if (state->failed()) {
    if (error) *error = base::Error::make(names.errorDomain, -1, state->errorMessage());
    return std::nullopt;
  }
  return state->take();
}
