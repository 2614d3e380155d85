#pragma once
// JSONDecoder: turns UTF-8 JSON text into values. The top level must be an array or an object;
// arrays and objects become JCArray / JCDictionary (read-only, or mutable through the mutable
// forms, nested containers included), strings immutable strings, numbers signed 64-bit integers
// (unsigned above the signed range) or doubles (any number with a fraction or an exponent, and
// "-0"), true/false/null the platform's booleans and null.
//
// A decoder has fixed options and parses any number of buffers one after another. It keeps a
// cache of recently made strings between parses, so equal strings share one payload; the cache
// grows with the largest input the decoder has met, so a small reply costs a small cache. Any input
// error gives nil and, when asked, the first error of the parse (domain "JCErrorDomain", code -1,
// the message, the byte index and the line number under "JCAtIndexKey" / "JCLineNumberKey").
// Nesting deeper than kJCMaxNestingDepth is an input error. Programming errors (bad options) raise
// base::Exception.
//
// Not thread-safe: one decoder serves one thread at a time. The results may be shared freely.

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "src/Libs/JSONCodec/JCCodecNames.h"

// Parse options, a bit set; any value of 16 or more is refused.
using JCParseOptionFlags = unsigned long;
enum : JCParseOptionFlags {
  JCParseOptionStrict = 0,
  // "//" to the end of the line and "/*" ... "*/" count as white space.
  JCParseOptionAllowComments = 1,
  // U+2028, U+2029 and U+0085 count as line breaks.
  JCParseOptionUnicodeLineBreaks = 2,
  // Malformed UTF-8 and bad "\u" escapes become U+FFFD instead of errors.
  JCParseOptionLenientUnicode = 4,
  // Text after the top-level value is ignored.
  JCParseOptionAllowTrailingText = 8,
  JCParseOptionValidFlags = 15,
};

// Containers nested deeper than this fail the parse (and the write).
inline constexpr size_t kJCMaxNestingDepth = 512;

class JCParseState;

// For tests: the bytes of values and key hashes this thread's parses have moved so far to grow
// their value stacks.
size_t JCStackBytesMovedForTesting();

class JSONDecoder {
 public:
  // NSInvalidArgumentException "Invalid parse options." for options of 16 or more.
  explicit JSONDecoder(JCParseOptionFlags options = JCParseOptionStrict,
                       const JCCodecNames& names = JCCodecNames::standard());
  ~JSONDecoder();
  JSONDecoder(const JSONDecoder&) = delete;
  JSONDecoder& operator=(const JSONDecoder&) = delete;

  static std::shared_ptr<JSONDecoder> create(JCParseOptionFlags options = JCParseOptionStrict,
                                             const JCCodecNames& names = JCCodecNames::standard());
  static std::shared_ptr<JSONDecoder> decoder() { return create(); }
  static std::shared_ptr<JSONDecoder> decoderWithParseOptions(JCParseOptionFlags options) {
    return create(options);
  }

  // NSInvalidArgumentException "The string argument is NULL." for null bytes. On failure: nil,
  // and *error (when given) the first error; on success *error is cleared.
  base::Value objectWithUTF8String(const char* bytes, size_t length, base::ErrorPtr* error = nullptr);
  base::Value mutableObjectWithUTF8String(const char* bytes, size_t length, base::ErrorPtr* error = nullptr);
  base::Value objectWithData(const base::Data& data, base::ErrorPtr* error = nullptr);
  base::Value mutableObjectWithData(const base::Data& data, base::ErrorPtr* error = nullptr);
  // Older names of the read-only forms.
  base::Value parseUTF8String(const char* bytes, size_t length, base::ErrorPtr* error = nullptr) {
    return objectWithUTF8String(bytes, length, error);
  }
  base::Value parseJSONData(const base::Data& data, base::ErrorPtr* error = nullptr) {
    return objectWithData(data, error);
  }

  // Drops every cached value.
  void clearCache();
  JCParseOptionFlags parseOptions() const;

 private:
  base::Value parse(const char* bytes, size_t length, bool mutableCollections, base::ErrorPtr* error);

  std::unique_ptr<JCParseState> parseState_;
};
