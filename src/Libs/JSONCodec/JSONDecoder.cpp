#include "src/Libs/JSONCodec/JSONDecoder.h"

#include <fast_float/fast_float.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/base/collections.h"
#include "platform/base/exception.h"
#include "platform/base/hex.h"
#include "platform/base/process_memory.h"
#include "platform/base/read_budget.h"
#include "platform/base/string_printf.h"
#include "platform/base/strings.h"
#include "platform/base/utf8.h"
#include "src/Libs/JSONCodec/JCCollections.h"
#include "src/Libs/JSONCodec/JCUnicode.h"

namespace {

enum class Token : uint8_t {
  None = 0,
  Number = 1,
  String = 2,
  ObjectBegin = 3,
  ObjectEnd = 4,
  ArrayBegin = 5,
  ArrayEnd = 6,
  Separator = 7,
  Comma = 8,
  True = 9,
  False = 10,
  Null = 11,
};

enum class NumberType : uint8_t { Signed, Unsigned, Double };

constexpr size_t kValueTypeString = 5;
// The string cache and the short-key hashes grow with the inputs a decoder meets, one bucket per
// so many input bytes, from a few buckets up to these: a small reply sets up and releases a table
// of its own size, not one made for a large document.
constexpr size_t kMaxCacheItems = 1024;
constexpr size_t kMaxKeyHashItems = 256;
constexpr size_t kMinTableItems = 16;
constexpr size_t kInputBytesPerTableItem = 64;
constexpr size_t kCacheProbes = 4;
constexpr size_t kLongKeyItems = 64;
constexpr size_t kStackGrowth = 2048;
// The most value-stack entries a thread keeps between parses (24 bytes each).
constexpr size_t kKeptStackCapacity = size_t{1} << 16;
// What a container costs the read's budget besides its values: the object, its share of the
// allocator's bookkeeping and, for a mutable one, its shared count. An object's pair also counts its
// share of the dictionary's index.
constexpr size_t kContainerBytes = 96;
constexpr size_t kPairBytes = 2 * sizeof(base::Value) + 2 * sizeof(size_t);
// The most of a number's text an error quotes.
constexpr int kQuotedNumberBytes = 64;

// The value stack's storage a thread keeps between parses, so a parse does not allocate and grow
// its stack again (as the writer keeps its output space). A parse takes it and gives it back at its
// end; one that starts while another on the thread holds it makes a stack of its own.
struct KeptStack {
  base::Value* values = nullptr;
  size_t* hashes = nullptr;
  size_t capacity = 0;
  size_t hashCapacity = 0;
  ~KeptStack() {
    std::free(values);
    std::free(hashes);
  }
};
thread_local KeptStack keptStack;
thread_local size_t stackBytesMoved = 0;

constexpr const char* kUnexpectedToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";
constexpr const char* kKeyLabel = "a \"STRING\"";

// How the string scan treats each byte.
enum : uint8_t { kPlain = 0, kQuote, kBackslash, kControl, kHigh };
struct ByteClasses {
  uint8_t of[256];
  constexpr ByteClasses() : of() {
    for (int c = 0; c < 256; ++c) of[c] = c < 0x20 ? kControl : c >= 0x80 ? kHigh : kPlain;
    of[static_cast<int>('"')] = kQuote;
    of[static_cast<int>('\\')] = kBackslash;
  }
};
constexpr ByteClasses kByteClass;

// The bytes that begin no white space, comment or line break, so a token begins there: white
// space and control bytes are at or below ' ', a comment begins with '/' and a line break the
// options may allow with a byte from 0x80 on.
struct TokenBytes {
  bool of[256];
  constexpr TokenBytes() : of() {
    for (int c = '!'; c < 0x80; ++c) of[c] = c != '/';
  }
};
constexpr TokenBytes kTokenByte;

// A string's print from three of its words and its length, for the string cache and the short-key
// hashes: the product spreads a change in any word to the top bits, which pick an item.
inline uint64_t printOf(uint64_t a, uint64_t b, uint64_t c, size_t n) {
  return ((a ^ (b * 0x9E3779B97F4A7C15ULL) ^ (c * 0xC2B2AE3D27D4EB4FULL)) + n) * 0xFF51AFD7ED558CCDULL;
}

// The first byte at or after p that a string scan must look at: a quote, a backslash, a control
// byte or a byte of a multi-byte sequence.
inline const uint8_t* findStringSpecial(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i belowSpace = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed compare puts the bytes from 0x80 up below 0x20 as well.
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                   _mm_cmplt_epi8(v, belowSpace));
    int mask = _mm_movemask_epi8(special);
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && kByteClass.of[*p] == kPlain) ++p;
  return p;
}

// The first byte at or after p that is not a space (indentation comes in long runs).
inline const uint8_t* skipSpaces(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, space)) ^ 0xFFFF;
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p == ' ') ++p;
  return p;
}

using jsoncodec::isNoncharacter;

// The length of the well-formed UTF-8 sequence at s (no surrogates, no overlong forms, at most
// U+10FFFF, no noncharacter); 0 when it is malformed (*span: the bytes it covers); -1 when the
// input ends inside a sequence that was well-formed so far.
int decodeUtf8(const uint8_t* s, const uint8_t* end, uint32_t* cp, int* span) {
  base::utf8::Sequence seq = base::utf8::decode(s, end);
  if (seq.length == 0) {
    if (seq.truncated) return -1;
    *span = seq.span;
    return 0;
  }
  if (isNoncharacter(seq.codePoint)) {
    *span = seq.length;
    return 0;
  }
  *cp = seq.codePoint;
  return seq.length;
}

// Past a run of well-formed multi-byte sequences at s, stopping at the first ASCII byte, the end
// of the input or a sequence decodeUtf8 would not accept (which the caller then looks at). Text in
// other scripts comes in such runs; two- and three-byte forms are checked here without a call.
inline const uint8_t* skipUtf8Run(const uint8_t* s, const uint8_t* end) {
  while (s < end) {
    const uint8_t c = *s;
    if (c < 0x80) break;
    if ((c & 0xF0) == 0xE0) {
      // Three bytes first: most non-Latin text (CJK among it) is made of them.
      if (end - s < 3 || ((s[1] & 0xC0) | (s[2] & 0xC0) << 8) != 0x8080) break;
      const uint32_t cp = (uint32_t{c} & 0x0F) << 12 | (uint32_t{s[1]} & 0x3F) << 6 | (s[2] & 0x3F);
      // Below the surrogates and from U+0800 on, one comparison; overlong forms, surrogates and
      // noncharacters go to the careful path.
      if (cp - 0x800 >= 0xD800 - 0x800 && (cp < 0x800 || cp <= 0xDFFF || isNoncharacter(cp))) break;
      s += 3;
    } else if (c >= 0xC2 && c < 0xE0) {
      if (end - s < 2 || (s[1] & 0xC0) != 0x80) break;
      s += 2;
    } else {
      uint32_t cp;
      int span;
      const int n = decodeUtf8(s, end, &cp, &span);
      if (n <= 0) break;
      s += n;
    }
  }
  return s;
}

// Eight bytes of text in a little-endian word: how many of them, from the first, are ASCII
// digits, and the value of eight digits.
inline unsigned leadingDigits(uint64_t v) {
  // A byte becomes 0x33 exactly when it is a digit (a carry out of a byte only follows a
  // non-digit, after which nothing counts).
  const uint64_t x = ((v & 0xF0F0F0F0F0F0F0F0) | (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ^
                     0x3333333333333333;
  return x ? static_cast<unsigned>(__builtin_ctzll(x)) / 8 : 8;
}
constexpr uint64_t kPow10Small[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

#if defined(__SSE2__)
constexpr uint64_t kPow10To16[17] = {1,
                                     10,
                                     100,
                                     1000,
                                     10000,
                                     100000,
                                     1000000,
                                     10000000,
                                     100000000,
                                     1000000000,
                                     10000000000,
                                     100000000000,
                                     1000000000000,
                                     10000000000000,
                                     100000000000000,
                                     1000000000000000,
                                     10000000000000000};
// Sixteen zero bytes, then sixteen 0xFF: the sixteen from n on keep the last n bytes of a vector.
alignas(16) constexpr uint8_t kKeepLast[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// How many of the sixteen bytes at p, from the first, are ASCII digits (16 when all are).
inline unsigned leadingDigits16(const uint8_t* p) {
  const __m128i digits =
      _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digits, _mm_set1_epi8(9)), digits);
  return static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(isDigit))));
}

// The value of the n digits (1 to 16) that end at the end of the sixteen bytes at p.
inline uint64_t lastDigitsValue(const uint8_t* p, unsigned n) {
  __m128i digits = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
  digits = _mm_and_si128(digits, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepLast + n)));
  const __m128i zero = _mm_setzero_si128();
  const __m128i tens = _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1);
  // Pairs of digits, then groups of four, then of eight, the first of each the most significant.
  const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                        _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
  const uint64_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(eights));
  const uint64_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
  return high * 100000000 + low;
}
#endif

inline uint64_t eightDigitsValue(uint64_t v) {
  v -= 0x3030303030303030;
  v = v * 10 + (v >> 8);  // pairs of digits
  return (((v & 0x000000FF000000FF) * 0x000F424000000064) +
          (((v >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
         32;
}

// The double of a number whose digits were read already, when one exact operation gives it: a
// mantissa of at most 53 bits times or divided by a power of ten that a double holds exactly (up to
// 1e22) is rounded once, correctly. False otherwise; fast_float's from_chars then reads the text.
bool exactSmallDouble(bool negative, uint64_t mantissa, size_t digitCount, int64_t exponent, double* out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (digitCount > 19 || mantissa > (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  double d = static_cast<double>(mantissa);
  d = exponent < 0 ? d / kPow10[-exponent] : d * kPow10[exponent];
  *out = negative ? -d : d;
  return true;
}

// The correctly rounded double of mantissa * 10^exponent10 (a mantissa of at most 19 digits, read
// exactly), when the fast algorithm decides it; false when only the slow one can.
bool readDoubleFromDigits(bool negative, uint64_t mantissa, int64_t exponent10, double* out) {
  using Format = fast_float::binary_format<double>;
  fast_float::adjusted_mantissa am = fast_float::compute_float<Format>(exponent10, mantissa);
  if (am.power2 < 0) return false;
  fast_float::to_float(negative, am, *out);
  return true;
}

// The stack's storage `block` (the first `used` bytes of it in use) made `grown` bytes
// long, its contents moved by their bytes (values only where base::kValuesRelocateByBytes: see
// growValues); null when there is no memory, with the block unchanged. A block the allocator maps on
// its own (see base::adviseMappedBlock) is new memory whatever way it grows: it is advised before the
// used part is copied in, so its pages come 2 MB at a time. (Letting realloc remap it instead
// measured slower: the remapped pages cost more to read afterwards.)
void* growBlock(void* block, size_t used, size_t grown) {
  stackBytesMoved += used;
  if (grown < base::kMapThreshold) return std::realloc(block, grown);
  void* fresh = std::malloc(grown);
  if (!fresh) return nullptr;
  base::adviseMappedBlock(fresh, grown);
  if (used) std::memcpy(fresh, block, used);
  std::free(block);
  return fresh;
}

// The value stack's storage made room for `grown` values, its first `used` values relocated; null
// when there is no memory, with the storage unchanged.
base::Value* growValues(base::Value* values, size_t used, size_t grown) {
  if constexpr (base::kValuesRelocateByBytes) {
    return static_cast<base::Value*>(
        growBlock(values, used * sizeof(base::Value), grown * sizeof(base::Value)));
  } else {
    auto* fresh = static_cast<base::Value*>(std::malloc(grown * sizeof(base::Value)));
    if (!fresh) return nullptr;
    stackBytesMoved += used * sizeof(base::Value);
    base::relocateValues(fresh, values, used);
    std::free(values);
    return fresh;
  }
}

// Whether the digits of a number before its exponent hold anything but zeros.
bool hasNonZeroDigit(const char* p, const char* end) {
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p >= '1' && *p <= '9') return true;
  }
  return false;
}

}  // namespace

// The state of one decoder: options, the position in the current input, the current token, the
// stack of values under construction and the string cache.
class JCParseState {
 public:
  JCParseState(JCParseOptionFlags options, const JCCodecNames& names) : options_(options), names_(names) {}
  ~JCParseState() {
    releaseStack(0);
    freeStack();
  }

  JCParseOptionFlags options() const { return options_; }
  base::Value parse(const uint8_t* bytes, size_t length, bool mutableCollections, base::ErrorPtr* error);
  void clearCache() {
    for (size_t i = 0; i < cacheItems_; ++i) cache_[i] = CacheItem{};
    for (size_t i = 0; i < keyHashItems_; ++i) keyHashes_[i] = KeyHashItem{};
    if (cacheItems_) std::memset(ages_.get(), 0, cacheItems_);
  }

 private:
  // A cached string: only strings are cached, and only long ones (a long key is rare, so its hash
  // is not kept).
  struct CacheItem {
    base::Value value;
    uint32_t print = 0;  // the top half of the bytes' print, which picks the buckets (see makeString)
    uint32_t size = 0;
  };
  // A short key and its hash: the key's bytes in three words (see shortKeyItem) and its length
  // plus one (0: an empty item); in a read-only parse, also where the tree's block keeps the key,
  // for the parse of that number.
  struct KeyHashItem {
    uint64_t a = 0, b = 0, c = 0;
    size_t hash = 0;
    uint32_t sizePlusOne = 0;
    uint32_t keptInParse = 0;
    const base::Value* kept = nullptr;
  };
  // A long key of a read-only parse, found by the address of its payload (see pushLongKey).
  struct LongKeyItem {
    const char* bytes = nullptr;
    size_t hash = 0;
    const base::Value* kept = nullptr;
    uint32_t keptInParse = 0;
  };

  // --- errors ---
  void fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Counts `bytes` more built; past the read's budget, records the failure and answers false.
  bool build(size_t bytes) {
    built_ += bytes;
    return built_ <= buildLimit_ || failOverBudget();
  }
  bool failOverBudget() __attribute__((noinline, cold));
  void failExpected(const char* first, const char* second = nullptr);
  void failInternal(const char* fmt, int line);

  // --- tokens ---
  void skipWhitespace();
  bool skipSpecial();
  bool nextToken();
  bool scanString();
  bool scanStringSlow(const uint8_t* s);
  bool readHex4(const uint8_t* s, uint32_t* value);
  bool scanNumber();
  bool scanDoubleSlow(const uint8_t* s) __attribute__((noinline));
  bool failIntegerRange(const uint8_t* s, bool negative) __attribute__((noinline, cold));

  // --- values ---
  void makeString(base::Value* out, size_t* keyHash);
  KeyHashItem& shortKeyItem(const char* bytes, size_t n);
  // A key onto the stack at stackIndex_, with its hash; in a read-only parse, the key as the block
  // keeps it (JCArena::keepKey), or null for a key the dictionary keeps when it is made.
  const base::Value* pushKey();
  const base::Value* pushLongKey(base::Value* out, size_t* hash);
  // Notes where the block keeps the key of the pair just read (pushKey's answer) in the hash slot of
  // its value, which holds no hash, for the dictionary to take.
  void keepKeyOfPair(const base::Value* kept) { hashes_[stackIndex_ - 1] = reinterpret_cast<size_t>(kept); }
  bool pushValue(size_t depth);
  bool readNumber();
  void placeNumber(base::Value* slot);
  bool skipToToken();
  int readValue(size_t depth);
  int readElement(size_t depth);
  bool parseArray(size_t depth);
  bool parseObject(size_t depth);
  // The container of the values from `start` on; false (recorded, its values released) when the
  // read may not build it.
  bool finishArray(size_t start, size_t owningStart);
  bool finishObject(size_t start, size_t owningStart);

  // --- the value stack ---
  // Room for four more entries, and for an object four more hashes.
  bool ensureStack(bool forArray) {
    return (stackCapacity_ - stackIndex_ >= 4 && (forArray || hashCapacity_ >= stackIndex_ + 4)) ||
           growStack(forArray);
  }
  bool growStack(bool forArray);
  void releaseStack(size_t from);
  void freeStack();
  void takeKeptStack();
  void keepStack();

  const JCParseOptionFlags options_;
  const JCCodecNames& names_;

  // Input and position.
  const uint8_t* begin_ = nullptr;
  const uint8_t* end_ = nullptr;
  const uint8_t* p_ = nullptr;
  size_t line_ = 1;
  const uint8_t* lineStart_ = nullptr;
  bool mutableCollections_ = false;

  // The current token.
  Token type_ = Token::None;
  const uint8_t* tokenStart_ = nullptr;
  const char* valueBytes_ = nullptr;
  size_t valueLength_ = 0;
  NumberType numberType_ = NumberType::Signed;
  union {
    int64_t i;
    uint64_t u;
    double d;
  } number_{};
  std::string tokenBuffer_;

  // Values of the containers being built; an object's pairs take two entries, key first, and the
  // key's hash is kept at the key's index. The hashes grow only as far as objects reach, so a long
  // array does not drag them along.
  base::Value* values_ = nullptr;
  size_t* hashes_ = nullptr;
  size_t stackCapacity_ = 0;
  size_t hashCapacity_ = 0;
  size_t stackIndex_ = 0;
  // How many values on the stack own a payload (boxed strings: a read-only parse's containers own
  // nothing), so the block learns how many it must release without looking at every value.
  size_t owning_ = 0;

  // The block a read-only parse builds its tree in.
  std::shared_ptr<JCArena> arena_;

  // The string cache, and the hashes of recent short keys: sizeTables() makes them, each a power of
  // two long.
  void sizeTables(size_t inputLength);
  std::unique_ptr<CacheItem[]> cache_;
  std::unique_ptr<uint8_t[]> ages_;
  size_t cacheItems_ = 0;
  unsigned cacheShift_ = 64;  // a print's top bits pick its bucket
  std::unique_ptr<KeyHashItem[]> keyHashes_;
  size_t keyHashItems_ = 0;
  unsigned keyHashShift_ = 64;               // a print's top bits pick its item
  std::unique_ptr<LongKeyItem[]> longKeys_;  // kLongKeyItems, made for the first long key
  uint32_t prng_ = 1;
  uint32_t parseNumber_ = 0;  // counts the parses, so a kept key is used only in its own

  // What the current parse has built, in the bytes base::ReadBudget counts, and the most it may
  // build (a budget of the input's length). Counted here, an add and a compare per container, and
  // handed to the read's budget when the parse ends.
  size_t built_ = 0;
  size_t buildLimit_ = 0;

  // The first error of the current parse.
  bool failed_ = false;
  std::string errorMessage_;
  size_t errorIndex_ = 0;
  size_t errorLine_ = 0;
};

// --- errors ----------------------------------------------------------------------------------

void JCParseState::fail(const char* fmt, ...) {
  if (failed_) return;
  failed_ = true;
  va_list ap;
  va_start(ap, fmt);
  errorMessage_ = base::vstringPrintf(fmt, ap);
  va_end(ap);
  errorIndex_ = static_cast<size_t>(p_ - begin_);
  errorLine_ = line_;
}

// "Expected <what the state allows>, not '<the offending token's text>'".
void JCParseState::failExpected(const char* first, const char* second) {
  if (failed_) return;
  std::string text(reinterpret_cast<const char*>(tokenStart_), static_cast<size_t>(p_ - tokenStart_));
  if (second) {
    fail("Expected %s or %s, not '%s'", first, second, text.c_str());
  } else {
    fail("Expected %s, not '%s'", first, text.c_str());
  }
}

bool JCParseState::failOverBudget() {
  fail("The %s text builds more than a text of its length may.", names_.formatName);
  return false;
}

void JCParseState::failInternal(const char* fmt, int line) {
  fail(fmt, names_.sourcePath, static_cast<long>(line));
}

// --- white space and tokens ------------------------------------------------------------------

inline void JCParseState::skipWhitespace() {
  while (p_ < end_) {
    uint8_t c = *p_;
    if (c == '\n') {
      // Indented text: a line break, the indentation, and mostly a token right after it.
      ++p_;
      ++line_;
      lineStart_ = p_;
      p_ = skipSpaces(p_, end_);
      if (p_ < end_ && kTokenByte.of[*p_]) return;
    } else if (c == ' ') {
      p_ = skipSpaces(p_ + 1, end_);
      if (p_ < end_ && kTokenByte.of[*p_]) return;
    } else if (c == '\t') {
      ++p_;
    } else if (c == '\r') {
      ++p_;
      if (p_ < end_ && *p_ == '\n') ++p_;
      ++line_;
      lineStart_ = p_;
    } else if (!(options_ & (JCParseOptionAllowComments | JCParseOptionUnicodeLineBreaks)) ||
               !skipSpecial()) {
      return;
    }
  }
}

// Comments and Unicode line breaks, when the options allow them. False when p_ starts neither.
bool JCParseState::skipSpecial() {
  size_t left = static_cast<size_t>(end_ - p_);
  if ((options_ & JCParseOptionUnicodeLineBreaks) && left >= 2) {
    size_t n = 0;
    if (p_[0] == 0xC2 && p_[1] == 0x85) n = 2;
    if (left >= 3 && p_[0] == 0xE2 && p_[1] == 0x80 && (p_[2] == 0xA8 || p_[2] == 0xA9)) n = 3;
    if (n) {
      p_ += n;
      ++line_;
      lineStart_ = p_;
      return true;
    }
  }
  if (!(options_ & JCParseOptionAllowComments) || left < 2 || p_[0] != '/') return false;
  if (p_[1] == '/') {
    // The line break itself is left for the caller to count.
    p_ += 2;
    while (p_ < end_ && *p_ != '\n' && *p_ != '\r') ++p_;
    return true;
  }
  if (p_[1] != '*') return false;
  p_ += 2;
  while (p_ < end_) {
    if (*p_ == '*' && p_ + 1 < end_ && p_[1] == '/') {
      p_ += 2;
      return true;
    }
    if (*p_ == '\n' || *p_ == '\r') {
      if (*p_ == '\r' && p_ + 1 < end_ && p_[1] == '\n') ++p_;
      ++p_;
      ++line_;
      lineStart_ = p_;
    } else {
      ++p_;
    }
  }
  return true;  // an unterminated comment runs to the end of the input
}

inline bool JCParseState::nextToken() {
  skipWhitespace();
  if (p_ >= end_) {
    fail("%s", kUnexpectedToken);
    return false;
  }
  tokenStart_ = p_;
  switch (*p_) {
    case '{':
      type_ = Token::ObjectBegin;
      ++p_;
      return true;
    case '}':
      type_ = Token::ObjectEnd;
      ++p_;
      return true;
    case '[':
      type_ = Token::ArrayBegin;
      ++p_;
      return true;
    case ']':
      type_ = Token::ArrayEnd;
      ++p_;
      return true;
    case ',':
      type_ = Token::Comma;
      ++p_;
      return true;
    case ':':
      type_ = Token::Separator;
      ++p_;
      return true;
    case '"':
      type_ = Token::String;
      if (scanString()) return true;
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      type_ = Token::Number;
      if (scanNumber()) return true;
      break;
    // A literal must be followed by at least one more byte.
    case 't':
      if (end_ - p_ > 4 && std::memcmp(p_, "true", 4) == 0) {
        type_ = Token::True;
        p_ += 4;
        return true;
      }
      break;
    case 'f':
      if (end_ - p_ > 5 && std::memcmp(p_, "false", 5) == 0) {
        type_ = Token::False;
        p_ += 5;
        return true;
      }
      break;
    case 'n':
      if (end_ - p_ > 4 && std::memcmp(p_, "null", 4) == 0) {
        type_ = Token::Null;
        p_ += 4;
        return true;
      }
      break;
    default:
      break;
  }
  fail("%s", kUnexpectedToken);
  return false;
}

// A string without escapes and with well-formed UTF-8 is the input bytes themselves; they are
// copied only when they become a value.
inline bool JCParseState::scanString() {
  const uint8_t* s = p_ + 1;
  for (;;) {
    s = findStringSpecial(s, end_);
    if (s >= end_) {
      p_ = s;
      fail("Invalid string.");
      return false;
    }
    uint8_t c = *s;
    if (c == '"') {
      valueBytes_ = reinterpret_cast<const char*>(p_ + 1);
      valueLength_ = static_cast<size_t>(s - (p_ + 1));
      p_ = s + 1;
      return true;
    }
    if (c >= 0x80) {
      s = skipUtf8Run(s, end_);
      if (s >= end_ || *s < 0x80) continue;
    } else if (c < 0x20) {
      p_ = s;
      fail("Invalid character < 0x20 found in string: 0x%2.2x.", c);
      return false;
    }
    return scanStringSlow(s);
  }
}

bool JCParseState::readHex4(const uint8_t* s, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (s + i >= end_) {
      p_ = end_;
      fail("Invalid string.");
      return false;
    }
    int d = base::hexValue(static_cast<char>(s[i]));
    if (d < 0) {
      p_ = s + i;
      fail("Unexpected character found in \\u Unicode escape sequence.  Found '%c', expected [0-9a-fA-F].",
           s[i]);
      fail("Invalid string.");
      return false;
    }
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

// Escapes or malformed UTF-8: the value is decoded into the token buffer.
bool JCParseState::scanStringSlow(const uint8_t* s) {
  const bool lenient = options_ & JCParseOptionLenientUnicode;
  tokenBuffer_.assign(reinterpret_cast<const char*>(p_ + 1), static_cast<size_t>(s - (p_ + 1)));
  for (;;) {
    if (s >= end_) {
      p_ = s;
      fail("Invalid string.");
      return false;
    }
    uint8_t c = *s;
    if (c == '"') break;
    if (c < 0x20) {
      p_ = s;
      fail("Invalid character < 0x20 found in string: 0x%2.2x.", c);
      fail("Invalid string.");
      return false;
    }
    if (c < 0x80 && c != '\\') {
      const uint8_t* run = s;
      while (s < end_ && kByteClass.of[*s] == kPlain) ++s;
      tokenBuffer_.append(reinterpret_cast<const char*>(run), static_cast<size_t>(s - run));
      continue;
    }
    if (c >= 0x80) {
      uint32_t cp;
      int span = 1;
      int n = decodeUtf8(s, end_, &cp, &span);
      if (n > 0) {
        tokenBuffer_.append(reinterpret_cast<const char*>(s), static_cast<size_t>(n));
        s += n;
      } else if (n < 0) {
        p_ = s;
        fail("End of buffer reached while parsing UTF8 in \"\" string.");
        fail("Invalid string.");
        return false;
      } else if (lenient) {
        base::appendUTF8(tokenBuffer_, 0xFFFD);
        s += span;
      } else {
        p_ = s;
        fail("Illegal UTF8 sequence found in \"\" string.");
        fail("Invalid string.");
        return false;
      }
      continue;
    }
    // A backslash.
    if (s + 1 >= end_) {
      p_ = end_;
      fail("Invalid string.");
      return false;
    }
    char simple = 0;
    switch (s[1]) {
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case '\\':
        simple = '\\';
        break;
      case '/':
        simple = '/';
        break;
      case '"':
        simple = '"';
        break;
      case 'u':
        break;
      default:
        p_ = s;
        fail("Invalid escape sequence found in \"\" string.");
        fail("Invalid string.");
        return false;
    }
    if (simple) {
      tokenBuffer_ += simple;
      s += 2;
      continue;
    }
    uint32_t unit;
    if (!readHex4(s + 2, &unit)) return false;
    const uint8_t* escape = s;
    s += 6;
    uint32_t cp = unit;
    bool illegal = false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (end_ - s >= 2 && s[0] == '\\' && s[1] == 'u') {
        uint32_t low;
        if (!readHex4(s + 2, &low)) return false;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = ((unit - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
          s += 6;
        } else {
          // Lenient: the lone surrogate becomes U+FFFD and the escape after it is read on its own.
          illegal = true;
        }
      } else if (lenient) {
        cp = 0xFFFD;  // what follows is read as it stands
      } else {
        p_ = s;
        fail(
            "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape "
            "sequence.");
        fail("Invalid string.");
        return false;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      illegal = true;
    }
    if (!illegal && (cp == 0 || isNoncharacter(cp))) illegal = true;
    if (illegal) {
      if (!lenient) {
        p_ = escape;
        fail("Illegal \\u Unicode escape sequence.");
        fail("Invalid string.");
        return false;
      }
      cp = 0xFFFD;
    }
    base::appendUTF8(tokenBuffer_, cp);
  }
  valueBytes_ = tokenBuffer_.data();
  valueLength_ = tokenBuffer_.size();
  p_ = s + 1;
  return true;
}

inline bool JCParseState::scanNumber() {
  const uint8_t* s = p_;
  bool negative = false, isDouble = false, overflow = false;
  uint64_t magnitude = 0;
  if (*s == '-') {
    negative = true;
    ++s;
  }
  // Every way of running into the end of the input inside a number is an invalid number: a
  // number needs a byte after it.
  auto invalid = [&] {
    p_ = s;
    fail("Invalid number.");
    return false;
  };
  if (s >= end_ || *s < '0' || *s > '9') return invalid();
  const uint8_t* digits = s;
  if (*s == '0') {
    ++s;
  } else {
    // Most integer parts are short (a decimal's, a count's): up to four digits one by one. Longer
    // ones go on eight bytes at a time while the digits cannot overflow (up to 19 of them), as for
    // fractions below; the checked loop reads any further digits.
    magnitude = static_cast<uint64_t>(*s++ - '0');
    for (int i = 0; i < 3 && s < end_ && *s >= '0' && *s <= '9'; ++i)
      magnitude = magnitude * 10 + static_cast<uint64_t>(*s++ - '0');
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t eight;
      while (end_ - s >= 8 && *s >= '0' && *s <= '9') {
        std::memcpy(&eight, s, 8);
        const unsigned n = leadingDigits(eight);
        const size_t read = static_cast<size_t>(s - digits);
        if (n == 8 && read <= 8) {
          magnitude = magnitude * 100000000 + eightDigitsValue(eight);
          s += 8;
          continue;
        }
        if (n && n < 8 && read + n <= 19) {
          const uint64_t padded = (eight << (8 - n) * 8) | (0x3030303030303030 >> n * 8);
          magnitude = magnitude * kPow10Small[n] + eightDigitsValue(padded);
          s += n;
        }
        break;
      }
    }
    while (s < end_ && *s >= '0' && *s <= '9') {
      uint64_t digit = static_cast<uint64_t>(*s - '0');
      overflow |= __builtin_mul_overflow(magnitude, 10, &magnitude);
      overflow |= __builtin_add_overflow(magnitude, digit, &magnitude);
      ++s;
    }
  }
  if (s >= end_) return invalid();
  // For a double the digits go on into the mantissa; it is right when there are at most 19 of
  // them (it may wrap otherwise, and is not used then).
  uint64_t mantissa = magnitude;
  size_t digitCount = static_cast<size_t>(s - digits);
  const uint8_t* fraction = s;
  size_t fractionDigits = 0;
  int64_t exponent = 0;
  if (*s == '.') {
    isDouble = true;
    fraction = ++s;
    // Long fractions (coordinates) are read eight bytes at a time, the last digits included: a
    // digit loop of varying length costs more in mispredicted branches than in arithmetic. Only
    // the last few bytes of the input are read one by one.
    for (;;) {
#if defined(__SSE2__)
      // Nine to sixteen digits (a coordinate's) sixteen bytes at a time: read from the vector that
      // ends with the last digit, the bytes before the first one cleared.
      if (end_ - s >= 16) {
        const unsigned n = leadingDigits16(s);
        if (n > 8 && s + n - 16 >= begin_) {
          mantissa = mantissa * kPow10To16[n] + lastDigitsValue(s + n - 16, n);
          s += n;
          if (n == 16) continue;
          break;  // the byte at s is no digit
        }
      }
#endif
      if (std::endian::native != std::endian::little || end_ - s < 8) {
        while (s < end_ && *s >= '0' && *s <= '9') {
          mantissa = mantissa * 10 + static_cast<uint64_t>(*s - '0');
          ++s;
        }
        break;
      }
      uint64_t eight;
      std::memcpy(&eight, s, 8);
      const unsigned n = leadingDigits(eight);
      if (n == 8) {
        mantissa = mantissa * 100000000 + eightDigitsValue(eight);
        s += 8;
        continue;
      }
      if (n) {
        // The n digits moved to the end of the word, behind zeros.
        const uint64_t padded = (eight << (8 - n) * 8) | (0x3030303030303030 >> n * 8);
        mantissa = mantissa * kPow10Small[n] + eightDigitsValue(padded);
        s += n;
      }
      break;  // the byte at s is no digit
    }
    if (s == fraction || s >= end_) return invalid();
    fractionDigits = static_cast<size_t>(s - fraction);
    digitCount += fractionDigits;
  }
  if (*s == 'e' || *s == 'E') {
    isDouble = true;
    ++s;
    bool negativeExponent = false;
    if (s < end_ && (*s == '+' || *s == '-')) negativeExponent = *s++ == '-';
    if (s >= end_ || *s < '0' || *s > '9') return invalid();
    while (s < end_ && *s >= '0' && *s <= '9') {
      // Saturated: far beyond the range of a double the result is the same.
      if (exponent < 100000) exponent = exponent * 10 + (*s - '0');
      ++s;
    }
    if (s >= end_) return invalid();
    if (negativeExponent) exponent = -exponent;
  }
  if (isDouble) {
    const int64_t exponent10 = exponent - static_cast<int64_t>(fractionDigits);
    double d;
    // The digits were read above; only numbers out of range go the long way round.
    if (!exactSmallDouble(negative, mantissa, digitCount, exponent10, &d) &&
        !(digitCount <= 19 && readDoubleFromDigits(negative, mantissa, exponent10, &d) && std::isfinite(d) &&
          (d != 0 || mantissa == 0))) {
      return scanDoubleSlow(s);
    }
    numberType_ = NumberType::Double;
    number_.d = d;
  } else if (!negative) {
    if (overflow) return failIntegerRange(s, false);
    numberType_ = NumberType::Unsigned;
    number_.u = magnitude;
  } else if (magnitude == 0) {
    // "-0" is the double minus zero.
    numberType_ = NumberType::Double;
    number_.d = -0.0;
  } else {
    if (overflow || magnitude > (uint64_t{1} << 63)) return failIntegerRange(s, true);
    numberType_ = NumberType::Signed;
    number_.i = static_cast<int64_t>(~magnitude + 1);
  }
  p_ = s;
  return true;
}

// The number from p_ to s, a double that only the full algorithm reads, or one out of range.
bool JCParseState::scanDoubleSlow(const uint8_t* s) {
  const char* text = reinterpret_cast<const char*>(p_);
  const char* textEnd = reinterpret_cast<const char*>(s);
  double d = 0;
  auto [end, ec] = fast_float::from_chars(text, textEnd, d);
  if (ec == std::errc() && end == textEnd && (std::isinf(d) || (d == 0 && hasNonZeroDigit(text, textEnd)))) {
    const int length = static_cast<int>(std::min<ptrdiff_t>(textEnd - text, kQuotedNumberBytes));
    fail("The value '%.*s%s' could not be represented as a 'double' due to %s.", length, text,
         textEnd - text > length ? "..." : "", d == 0 ? "underflow" : "overflow");
    return false;
  }
  if (ec != std::errc() || end != textEnd) {
    fail("The conversion function did not consume all of the number tokens characters.");
    return false;
  }
  numberType_ = NumberType::Double;
  number_.d = d;
  p_ = s;
  return true;
}

// The integer from p_ to s does not fit 64 bits.
bool JCParseState::failIntegerRange(const uint8_t* s, bool negative) {
  // A long number is quoted by its first digits.
  const char* text = reinterpret_cast<const char*>(p_);
  const int length = static_cast<int>(std::min<ptrdiff_t>(s - p_, kQuotedNumberBytes));
  const char* more = s - p_ > length ? "..." : "";
  if (negative) {
    fail("The value '%.*s%s' exceeded the minimum value that could be represented: %lld.", length, text, more,
         LLONG_MIN);
  } else {
    fail("The value '%.*s%s' exceeded the maximum value that could be represented: %llu.", length, text, more,
         ULLONG_MAX);
  }
  return false;
}

// --- values ----------------------------------------------------------------------------------

// The current string token as a value, through the cache: the same bytes give the same payload.
// With keyHash (a key), the key's base::placementHash is handed out too: a short key's from the
// short-key hashes, a long one's hashed. The cache buckets by a print of three of the string's
// words and its length, which costs a fraction of the hash.
void JCParseState::makeString(base::Value* out, size_t* keyHash) {
  const size_t n = valueLength_;
  // A short string lives inside its value, so sharing it through the cache would save nothing.
  if (n <= base::Value::kInlineStringCapacity) {
    if (keyHash) *keyHash = shortKeyItem(valueBytes_, n).hash;
    new (out) base::Value(std::string_view(valueBytes_, n));
    return;
  }
  uint64_t a, b, c;
  std::memcpy(&a, valueBytes_, 8);
  std::memcpy(&b, valueBytes_ + n / 2 - 4, 8);
  std::memcpy(&c, valueBytes_ + n - 8, 8);
  const size_t print = printOf(a, b, c, n);
  // The print's top bits pick the bucket: a product carries a change only upwards, so strings that
  // differ in their last bytes (ids, numbered names) have prints that differ in the top bits alone.
  const size_t mask = cacheItems_ - 1;
  const size_t first = print >> cacheShift_;
  size_t bucket = first;
  CacheItem* store = nullptr;
  for (size_t x = 0; x < kCacheProbes; ++x) {
    CacheItem& item = cache_[bucket];
    if (item.value.isNil()) {
      if (!store) store = &item;
      break;
    }
    if (item.print == print >> 32 && item.size == n) {
      std::string_view cached = item.value.stringView();
      if (std::memcmp(cached.data(), valueBytes_, n) == 0) {
        if (keyHash) *keyHash = base::placementHash(cached);
        ages_[bucket] = static_cast<uint8_t>((ages_[bucket] << 1) | 1);
        new (out) base::Value(item.value);
        ++owning_;
        return;
      }
    }
    if (!store) {
      if (ages_[bucket] == 0) {
        store = &item;
      } else {
        // Age this bucket and two others picked at random, so stale items make room in time.
        ages_[bucket] >>= 1;
        for (int k = 0; k < 2; ++k) {
          prng_ = (prng_ >> 1) ^ ((prng_ & 1) ? 0x80200003u : 0u);
          ages_[prng_ & mask] >>= 1;
        }
      }
    }
    bucket = (first + (n + kValueTypeString + 3) * (x + 1)) & mask;
  }
  if (keyHash) *keyHash = base::placementHash(std::string_view(valueBytes_, n));
  new (out) base::Value(std::string_view(valueBytes_, n));
  ++owning_;
  // Checked with the container that takes it.
  built_ += n + kContainerBytes / 2;
  if (store) {
    // Constructed in place: the evicted item (if any) is released, no assignment is needed.
    store->value.~Value();
    new (&store->value) base::Value(*out);
    store->print = static_cast<uint32_t>(print >> 32);
    store->size = static_cast<uint32_t>(n);
    ages_[store - cache_.get()] = 0;
  }
}

// base::placementHash of a key of at most kInlineStringCapacity bytes. The same key names come back
// in every object of a kind, and reading a key into three words and comparing them costs less than
// hashing it: the words hold every byte of the key, so equal words and lengths are equal keys.
inline JCParseState::KeyHashItem& JCParseState::shortKeyItem(const char* p, size_t n) {
  static_assert(base::Value::kInlineStringCapacity <= 24);
  uint64_t a = 0, b = 0, c = 0;
  if (n >= 8) {
    // The first eight bytes, the last eight and, past sixteen, the eight after the first.
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    if (n > 16) std::memcpy(&c, p + 8, 8);
  } else if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    a = lo | uint64_t{hi} << 32;
  } else if (n > 0) {
    a = static_cast<uint8_t>(p[0]) | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
        uint64_t{static_cast<uint8_t>(p[n - 1])} << 16;
  }
  auto holds = [&](const KeyHashItem& item) {
    return item.sizePlusOne == n + 1 && item.a == a && item.b == b && item.c == c;
  };
  // Two places per key, its own and its neighbour: the few dozen names of a document share 256
  // items, and two names on one item would push each other out at every object of their kind.
  const size_t at = printOf(a, b, c, n) >> keyHashShift_;
  KeyHashItem& first = keyHashes_[at];
  if (holds(first)) return first;
  KeyHashItem& second = keyHashes_[at ^ 1];
  if (holds(second)) return second;
  // A new key takes the first place; the key there moves to the second, and the one there goes.
  second = first;
  first = KeyHashItem{a, b, c, base::placementHash(std::string_view(p, n)), static_cast<uint32_t>(n + 1)};
  return first;
}

inline const base::Value* JCParseState::pushKey() {
  base::Value* out = values_ + stackIndex_;
  size_t* hash = hashes_ + stackIndex_;
  ++stackIndex_;
  const size_t n = valueLength_;
  if (!arena_) {
    makeString(out, hash);
    return nullptr;
  }
  if (n > base::Value::kInlineStringCapacity) return pushLongKey(out, hash);
  KeyHashItem& item = shortKeyItem(valueBytes_, n);
  *hash = item.hash;
  new (out) base::Value(std::string_view(valueBytes_, n));
  if (item.keptInParse != parseNumber_) {
    // A short key owns nothing, so the block's copy needs no tracking.
    item.kept = arena_->keepKey(*out, item.hash);
    item.keptInParse = parseNumber_;
  }
  return item.kept;
}

// A long key comes through the string cache, which mostly gives every use of one name the same
// payload; the payload's address finds the key's hash and where the block keeps it. An item is
// written only when the kept key holds that very payload, which keeps the address from being taken
// by another string while the parse lasts.
const base::Value* JCParseState::pushLongKey(base::Value* out, size_t* hash) {
  makeString(out, nullptr);
  const std::string_view bytes = out->stringView();
  if (!longKeys_) longKeys_ = std::make_unique<LongKeyItem[]>(kLongKeyItems);
  LongKeyItem& item = longKeys_[(reinterpret_cast<uintptr_t>(bytes.data()) >> 4) % kLongKeyItems];
  if (item.bytes == bytes.data() && item.keptInParse == parseNumber_) {
    *hash = item.hash;
    return item.kept;
  }
  *hash = base::placementHash(bytes);
  arena_->reserveTracking(1);
  const base::Value* kept = arena_->keepKey(*out, *hash);
  if (kept->stringView().data() == bytes.data()) item = LongKeyItem{bytes.data(), *hash, kept, parseNumber_};
  return kept;
}

// The number just scanned, as a value made in the raw storage at `slot`: a double, or the integer
// in the signed kind when it fits there.
inline void JCParseState::placeNumber(base::Value* slot) {
  if (numberType_ == NumberType::Double) {
    new (slot) base::Value(number_.d);
  } else if (numberType_ == NumberType::Signed || number_.u <= static_cast<uint64_t>(INT64_MAX)) {
    new (slot) base::Value(number_.i);
  } else {
    new (slot) base::Value(number_.u);
  }
}

inline bool JCParseState::pushValue(size_t depth) {
  base::Value* slot = values_ + stackIndex_;
  switch (type_) {
    case Token::String:
      makeString(slot, nullptr);
      break;
    case Token::Number:
      placeNumber(slot);
      break;
    case Token::True:
      new (slot) base::Value(true);
      break;
    case Token::False:
      new (slot) base::Value(false);
      break;
    case Token::Null:
      new (slot) base::Value(base::Value::null());
      break;
    case Token::ArrayBegin:
      return parseArray(depth + 1);
    case Token::ObjectBegin:
      return parseObject(depth + 1);
    default:
      failInternal("Internal error: Unknown token type. %s line #%ld", __LINE__);
      return false;
  }
  ++stackIndex_;
  return true;
}

bool JCParseState::growStack(bool forArray) {
  bool grown = true;
  if (stackCapacity_ - stackIndex_ < 4) {
    // Geometric: a flat container of n values costs O(n) moves in all.
    size_t capacity = std::max(stackCapacity_ * 2, stackCapacity_ + 128);
    capacity = (capacity + kStackGrowth - 1) / kStackGrowth * kStackGrowth;
    base::Value* values = growValues(values_, stackIndex_, capacity);
    if (values) {
      values_ = values;
      stackCapacity_ = capacity;
    }
    grown = values != nullptr;
  }
  if (grown && !forArray && hashCapacity_ < stackIndex_ + 4) {
    // Only the hashes below the old capacity were ever written.
    void* hashes = growBlock(hashes_, std::min(stackIndex_, hashCapacity_) * sizeof(size_t),
                             stackCapacity_ * sizeof(size_t));
    if (hashes) {
      hashes_ = static_cast<size_t*>(hashes);
      hashCapacity_ = stackCapacity_;
    }
    grown = hashes != nullptr;
  }
  if (grown) return true;
  if (forArray) {
    fail("Internal error: [array] objectsIndex > %zu, resize failed? %s line #%ld", stackCapacity_,
         names_.sourcePath, static_cast<long>(__LINE__));
  } else {
    fail("Internal error: [dictionary] objectsIndex > %zu, resize failed? %s line #%ld", stackCapacity_,
         names_.sourcePath, static_cast<long>(__LINE__));
  }
  return false;
}

void JCParseState::releaseStack(size_t from) {
  for (size_t i = from; i < stackIndex_; ++i) values_[i].~Value();
  stackIndex_ = from;
}

void JCParseState::takeKeptStack() {
  if (values_ || !keptStack.values) return;
  values_ = std::exchange(keptStack.values, nullptr);
  hashes_ = std::exchange(keptStack.hashes, nullptr);
  stackCapacity_ = std::exchange(keptStack.capacity, 0);
  hashCapacity_ = std::exchange(keptStack.hashCapacity, 0);
}

// Every entry must have been released.
void JCParseState::keepStack() {
  if (values_ && !keptStack.values && stackCapacity_ <= kKeptStackCapacity) {
    keptStack.values = std::exchange(values_, nullptr);
    keptStack.hashes = std::exchange(hashes_, nullptr);
    keptStack.capacity = std::exchange(stackCapacity_, 0);
    keptStack.hashCapacity = std::exchange(hashCapacity_, 0);
  }
  freeStack();
}

// Entries below stackIndex_ must have been released or relocated.
void JCParseState::freeStack() {
  std::free(values_);
  std::free(hashes_);
  values_ = nullptr;
  hashes_ = nullptr;
  stackCapacity_ = 0;
  hashCapacity_ = 0;
}

// Skips white space before a token that well-formed input has next. False when the input ends
// there, with the failure the token-by-token path records for that case.
inline bool JCParseState::skipToToken() {
  // Compact input: the next byte is the token.
  if (p_ < end_ && kTokenByte.of[*p_]) return true;
  const uint8_t* before = p_;
  skipWhitespace();
  if (p_ < end_) return true;
  if (before < end_) fail("%s", kUnexpectedToken);
  return false;
}

// A number at p_ onto the stack, as nextToken and pushValue would put it. False on a failure
// (recorded).
inline bool JCParseState::readNumber() {
  tokenStart_ = p_;
  if (!scanNumber()) return false;
  placeNumber(values_ + stackIndex_);
  ++stackIndex_;
  return true;
}

// A value at p_ (white space skipped) onto the stack, as nextToken and pushValue would put it.
// 1 when done, 0 on a failure (recorded), -1 when p_ starts no value (nothing consumed).
inline int JCParseState::readValue(size_t depth) {
  base::Value* slot = values_ + stackIndex_;
  tokenStart_ = p_;
  switch (*p_) {
    case '"':
      if (!scanString()) return 0;
      makeString(slot, nullptr);
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return readNumber() ? 1 : 0;
    case '[':
      ++p_;
      return parseArray(depth + 1) ? 1 : 0;
    case '{':
      ++p_;
      return parseObject(depth + 1) ? 1 : 0;
    // A literal must be followed by at least one more byte.
    case 't':
      if (end_ - p_ <= 4 || std::memcmp(p_, "true", 4) != 0) return -1;
      p_ += 4;
      new (slot) base::Value(true);
      break;
    case 'f':
      if (end_ - p_ <= 5 || std::memcmp(p_, "false", 5) != 0) return -1;
      p_ += 5;
      new (slot) base::Value(false);
      break;
    case 'n':
      if (end_ - p_ <= 4 || std::memcmp(p_, "null", 4) != 0) return -1;
      p_ += 4;
      new (slot) base::Value(base::Value::null());
      break;
    default:
      return -1;
  }
  ++stackIndex_;
  return 1;
}

bool JCParseState::finishArray(size_t start, size_t owningStart) {
  const size_t count = stackIndex_ - start;
  if (!build(kContainerBytes + count * sizeof(base::Value))) {
    releaseStack(start);
    owning_ = owningStart;
    return false;
  }
  const size_t owning = owning_ - owningStart;
  owning_ = owningStart;
  if (arena_) {
    JCArray* array = JCArray::adoptIn(*arena_, values_ + start, count, owning);
    stackIndex_ = start;  // the values now belong to the array
    new (values_ + stackIndex_)
        base::Value(base::Value::inBlock(base::Value::Kind::Array, array, arena_.get()));
  } else {
    auto array = JCArray::adopt(names_, values_ + start, count);
    stackIndex_ = start;
    new (values_ + stackIndex_) base::Value(base::Value::fromArray(std::move(array)));
  }
  ++stackIndex_;
  return true;
}

bool JCParseState::finishObject(size_t start, size_t owningStart) {
  const size_t count = (stackIndex_ - start) / 2;
  if (!build(kContainerBytes + count * kPairBytes)) {
    releaseStack(start);
    owning_ = owningStart;
    return false;
  }
  const size_t owning = owning_ - owningStart;
  owning_ = owningStart;
  if (arena_) {
    JCDictionary* dictionary =
        JCDictionary::adoptIn(*arena_, values_ + start, hashes_ + start, count, owning);
    stackIndex_ = start;  // the pairs now belong to the dictionary
    new (values_ + stackIndex_)
        base::Value(base::Value::inBlock(base::Value::Kind::Dictionary, dictionary, arena_.get()));
  } else {
    auto dictionary = JCDictionary::adopt(names_, values_ + start, hashes_ + start, count);
    stackIndex_ = start;
    new (values_ + stackIndex_) base::Value(base::Value::fromDictionary(std::move(dictionary)));
  }
  ++stackIndex_;
  return true;
}

// A member's value or an array's element: numbers (the bulk of long arrays) and nested containers
// without the general reader's switch, anything else through readValue; answers as readValue does.
__attribute__((always_inline)) inline int JCParseState::readElement(size_t depth) {
  const uint8_t c = *p_;
  if ((c >= '0' && c <= '9') || c == '-') return readNumber() ? 1 : 0;
  if (c == '[' || c == '{') {
    ++p_;
    return (c == '[' ? parseArray(depth + 1) : parseObject(depth + 1)) ? 1 : 0;
  }
  return readValue(depth);
}

// Both container readers first follow well-formed input byte by byte, each structural byte where
// it must be. At anything else they hand over, in the state reached, to the token-by-token path,
// which reads the rest of the container and words every error.
bool JCParseState::parseArray(size_t depth) {
  if (depth > kJCMaxNestingDepth) {
    fail("Maximum nesting depth of %zu exceeded.", kJCMaxNestingDepth);
    return false;
  }
  const size_t start = stackIndex_;
  const size_t owningStart = owning_;
  enum { ValueOrEnd, CommaOrEnd, ValueOnly } state = ValueOrEnd;
  if (!ensureStack(true) || !skipToToken()) goto failed;
  if (*p_ == ']') {
    ++p_;
    return finishArray(start, owningStart);
  }
  for (;;) {
    if (const int read = readElement(depth); read <= 0) {
      if (read == 0) goto failed;
      break;
    }
    state = CommaOrEnd;
    if (!ensureStack(true) || !skipToToken()) goto failed;
    if (*p_ == ',') {
      ++p_;
      state = ValueOnly;
      if (!skipToToken()) goto failed;
      continue;
    }
    if (*p_ == ']') {
      ++p_;
      return finishArray(start, owningStart);
    }
    break;
  }
  while (p_ < end_) {
    if (!ensureStack(true) || !nextToken()) break;
    switch (type_) {
      case Token::String:
      case Token::Number:
      case Token::True:
      case Token::False:
      case Token::Null:
      case Token::ArrayBegin:
      case Token::ObjectBegin:
        if (state == CommaOrEnd) {
          fail("Unexpected value.");
          goto failed;
        }
        if (!pushValue(depth)) goto failed;
        state = CommaOrEnd;
        continue;
      case Token::Comma:
        if (state != CommaOrEnd) {
          fail("Unexpected ','.");
          goto failed;
        }
        state = ValueOnly;
        continue;
      case Token::ArrayEnd:
        if (state == ValueOnly) {
          fail("Unexpected ']'.");
          goto failed;
        }
        return finishArray(start, owningStart);
      default:
        if (state == ValueOrEnd) {
          failExpected("a value", "a ']'");
        } else if (state == CommaOrEnd) {
          failExpected("a comma", "a ']'");
        } else {
          failExpected("a value");
        }
        goto failed;
    }
  }
failed:
  releaseStack(start);
  owning_ = owningStart;
  return false;
}

bool JCParseState::parseObject(size_t depth) {
  if (depth > kJCMaxNestingDepth) {
    fail("Maximum nesting depth of %zu exceeded.", kJCMaxNestingDepth);
    return false;
  }
  const size_t start = stackIndex_;
  const size_t owningStart = owning_;
  enum { KeyOrEnd, Colon, Value, CommaOrEnd, KeyOnly } state = KeyOrEnd;
  bool firstPair = true;
  const base::Value* kept = nullptr;
  if (!ensureStack(false) || !skipToToken()) goto failed;
  if (*p_ == '}') {
    ++p_;
    return finishObject(start, owningStart);
  }
  for (;;) {
    if (*p_ != '"') break;
    tokenStart_ = p_;
    if (!scanString()) goto failed;
    // The key goes on the stack, its value will follow it.
    kept = pushKey();
    state = Colon;
    if (!skipToToken()) goto failed;
    if (*p_ != ':') break;
    ++p_;
    state = Value;
    if (!skipToToken()) goto failed;
    if (const int read = readElement(depth); read <= 0) {
      if (read == 0) goto failed;
      break;
    }
    keepKeyOfPair(kept);
    state = CommaOrEnd;
    firstPair = false;
    if (!ensureStack(false) || !skipToToken()) goto failed;
    if (*p_ == ',') {
      ++p_;
      state = KeyOnly;
      if (!skipToToken()) goto failed;
      continue;
    }
    if (*p_ == '}') {
      ++p_;
      return finishObject(start, owningStart);
    }
    break;
  }
  while (p_ < end_) {
    if (!ensureStack(false) || !nextToken()) break;
    if (state == Colon) {
      if (type_ != Token::Separator) {
        fail("Expected ':'.");
        goto failed;
      }
      state = Value;
      continue;
    }
    switch (type_) {
      case Token::String:
        if (state == KeyOrEnd || state == KeyOnly) {
          // The key goes on the stack, its value will follow it.
          kept = pushKey();
          state = Colon;
          continue;
        }
        if (state == CommaOrEnd) {
          fail("Unexpected string.");
          goto failed;
        }
        [[fallthrough]];
      case Token::Number:
      case Token::True:
      case Token::False:
      case Token::Null:
      case Token::ArrayBegin:
      case Token::ObjectBegin: {
        if (state != Value) break;
        if (!pushValue(depth)) goto failed;
        keepKeyOfPair(kept);
        state = CommaOrEnd;
        firstPair = false;
        continue;
      }
      case Token::Comma:
        if (state != CommaOrEnd) {
          fail("Unexpected ','.");
          goto failed;
        }
        state = KeyOnly;
        continue;
      case Token::ObjectEnd:
        if (state == KeyOnly || state == Value) {
          fail("Unexpected '}'.");
          goto failed;
        }
        return finishObject(start, owningStart);
      default:
        break;
    }
    // A token the state does not allow.
    if (state == KeyOrEnd) {
      failExpected(kKeyLabel, "a '}'");
    } else if (state == KeyOnly) {
      failExpected(kKeyLabel);
    } else if (state == Value) {
      failExpected("a value", firstPair ? "a '}'" : nullptr);
    } else {
      failExpected("a comma", "a '}'");
    }
    goto failed;
  }
failed:
  releaseStack(start);
  owning_ = owningStart;
  return false;
}

base::Value JCParseState::parse(const uint8_t* bytes, size_t length, bool mutableCollections,
                                base::ErrorPtr* error) {
  begin_ = p_ = lineStart_ = bytes;
  end_ = bytes + length;
  line_ = 1;
  mutableCollections_ = mutableCollections;
  failed_ = false;
  errorMessage_.clear();
  type_ = Token::None;
  owning_ = 0;
  base::ReadBudget budget(length);
  built_ = 0;
  buildLimit_ = budget.limit();
  if (++parseNumber_ == 0) {
    // Numbers come round again: no item may claim a key of a parse long gone.
    for (size_t i = 0; i < keyHashItems_; ++i) keyHashes_[i].keptInParse = 0;
    if (longKeys_) {
      for (size_t i = 0; i < kLongKeyItems; ++i) longKeys_[i].keptInParse = 0;
    }
    parseNumber_ = 1;
  }
  takeKeptStack();

  base::Value result;
  try {
    sizeTables(length);
    if (!mutableCollections) {
      arena_ = JCArena::create(names_, length);
    }
    bool ok = false;
    if (length > 0 && ensureStack(true) && nextToken()) {
      if (type_ == Token::ArrayBegin) {
        ok = parseArray(1);
      } else if (type_ == Token::ObjectBegin) {
        ok = parseObject(1);
      } else {
        fail("Expected either '[' or '{'.");
      }
    }
    if (ok) {
      // A copy: the tree's root inside the block counts nothing, the result shares the block.
      result = values_[0];
      releaseStack(0);
      if (!(options_ & JCParseOptionAllowTrailingText)) {
        skipWhitespace();
        if (p_ < end_) {
          fail(
              "A valid %s object was parsed but there were additional non-white-space characters "
              "remaining.",
              names_.formatName);
          result = base::Value();
        }
      }
    } else {
      if (p_ == end_) fail("Reached the end of the buffer.");
      fail("Unable to parse %s.", names_.formatName);
    }
  } catch (const std::bad_alloc&) {
    // What was built goes first: the message below needs memory too.
    result = base::Value();
    releaseStack(0);
    owning_ = 0;
    if (arena_) arena_->endKeys();
    arena_.reset();
    std::string().swap(tokenBuffer_);
    try {
      failInternal("Internal error: Unable to resize temporary buffer. %s line #%ld", __LINE__);
    } catch (const std::bad_alloc&) {
      // Still none: the failure stands without its words.
      failed_ = true;
    }
  }
  (void)budget.build(built_);
  // Values of unfinished containers may remain after a failure. The block ends here unless the
  // result holds it.
  releaseStack(0);
  // The tree is built: no more of its keys are looked for.
  if (arena_) arena_->endKeys();
  arena_.reset();
  keepStack();
  if (tokenBuffer_.capacity() > 64 * 1024) std::string().swap(tokenBuffer_);
  begin_ = end_ = p_ = lineStart_ = nullptr;

  if (error) {
    *error = nullptr;
    if (failed_) {
      auto info =
          base::Dictionary::create({{base::kLocalizedDescriptionKey, base::Value(errorMessage_)},
                                    {names_.atIndexKey, base::Value(static_cast<uint64_t>(errorIndex_))},
                                    {names_.lineNumberKey, base::Value(static_cast<uint64_t>(errorLine_))}},
                                   false);
      *error = std::make_shared<base::Error>(names_.errorDomain, -1, std::move(info));
    }
  }
  return result;
}

void JCParseState::sizeTables(size_t inputLength) {
  const size_t wanted = std::bit_ceil(std::max(inputLength / kInputBytesPerTableItem, kMinTableItems));
  const size_t cacheItems = std::min(wanted, kMaxCacheItems);
  if (cacheItems > cacheItems_) {
    // What the smaller cache held is dropped: it only saves work.
    cache_ = std::make_unique<CacheItem[]>(cacheItems);
    ages_ = std::make_unique<uint8_t[]>(cacheItems);
    cacheItems_ = cacheItems;
    cacheShift_ = 64 - static_cast<unsigned>(std::countr_zero(cacheItems));
  }
  const size_t keyHashItems = std::min(wanted, kMaxKeyHashItems);
  if (keyHashItems > keyHashItems_) {
    keyHashes_ = std::make_unique<KeyHashItem[]>(keyHashItems);
    keyHashItems_ = keyHashItems;
    keyHashShift_ = 64 - static_cast<unsigned>(std::countr_zero(keyHashItems));
  }
}

// --- JSONDecoder -----------------------------------------------------------------------------

size_t JCStackBytesMovedForTesting() {
  return stackBytesMoved;
}

JSONDecoder::JSONDecoder(JCParseOptionFlags options, const JCCodecNames& names) {
  if (options > JCParseOptionValidFlags)
    throw base::Exception(base::kInvalidArgumentException, "Invalid parse options.");
  parseState_ = std::make_unique<JCParseState>(options, names);
}

JSONDecoder::~JSONDecoder() = default;

std::shared_ptr<JSONDecoder> JSONDecoder::create(JCParseOptionFlags options, const JCCodecNames& names) {
  return std::make_shared<JSONDecoder>(options, names);
}

base::Value JSONDecoder::parse(const char* bytes, size_t length, bool mutableCollections,
                               base::ErrorPtr* error) {
  if (!bytes) throw base::Exception(base::kInvalidArgumentException, "The string argument is NULL.");
  return parseState_->parse(reinterpret_cast<const uint8_t*>(bytes), length, mutableCollections, error);
}

base::Value JSONDecoder::objectWithUTF8String(const char* bytes, size_t length, base::ErrorPtr* error) {
  return parse(bytes, length, false, error);
}
base::Value JSONDecoder::mutableObjectWithUTF8String(const char* bytes, size_t length,
                                                     base::ErrorPtr* error) {
  return parse(bytes, length, true, error);
}
base::Value JSONDecoder::objectWithData(const base::Data& data, base::ErrorPtr* error) {
  return parseState_->parse(data.bytes() ? data.bytes() : reinterpret_cast<const uint8_t*>(""), data.size(),
                            false, error);
}
base::Value JSONDecoder::mutableObjectWithData(const base::Data& data, base::ErrorPtr* error) {
  return parseState_->parse(data.bytes() ? data.bytes() : reinterpret_cast<const uint8_t*>(""), data.size(),
                            true, error);
}

void JSONDecoder::clearCache() {
  parseState_->clearCache();
}
JCParseOptionFlags JSONDecoder::parseOptions() const {
  return parseState_->options();
}
