#include "src/Libs/JSONCodec/JSONDecoder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/exception.h"
#include "platform/base/process_memory.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tests/support/heap_peak.h"

namespace {

constexpr const char* kUnexpectedToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";

std::string compact(const base::Value& v) {
  return JSONCodecSerializing::JSONString(v).value_or("<unwritable>");
}

struct Accept {
  std::string input;
  JCParseOptionFlags options;
  std::string written;  // the result written back compactly
};

TEST(JSONDecoderTest, AcceptsAndYields) {
  const Accept cases[] = {
      {"[]", 0, "[]"},
      {" {} ", 0, "{}"},
      {"[1, -2, 3.5, 1e2, 2E-1]", 0, "[1,-2,3.5,100,0.20000000000000001]"},
      {"[true,false,null]", 0, "[true,false,null]"},
      {R"(["a\/b\"\\\b\f\n\r\t"])", 0, R"(["a/b\"\\\b\f\n\r\t"])"},
      {R"(["\u00e9\ud83d\ude00"])", 0, "[\"\xC3\xA9\xF0\x9F\x98\x80\"]"},
      {"[\"\xE6\x97\xA5\xE6\x9C\xAC\"]", 0, "[\"\xE6\x97\xA5\xE6\x9C\xAC\"]"},
      {R"({"a":1,"a":2})", 0, R"({"a":2})"},
      {"[[[]],{\"k\":[{}]}]", 0, "[[[]],{\"k\":[{}]}]"},
      {"[9223372036854775807,9223372036854775808,18446744073709551615,-9223372036854775808]", 0,
       "[9223372036854775807,9223372036854775808,18446744073709551615,-9223372036854775808]"},
      // Options.
      {"[1 /* one\n */, // two\n 2]", JCParseOptionAllowComments, "[1,2]"},
      {"[1\xE2\x80\xA8,2\xC2\x85]", JCParseOptionUnicodeLineBreaks, "[1,2]"},
      {"[1] // a trailing comment", JCParseOptionAllowComments, "[1]"},
      {"[1] /* unterminated", JCParseOptionAllowComments, "[1]"},
      {R"(["\ud83d"])", JCParseOptionLenientUnicode, "[\"\xEF\xBF\xBD\"]"},
      {R"(["\ud83dx"])", JCParseOptionLenientUnicode, "[\"\xEF\xBF\xBDx\"]"},
      {R"(["\u0000"])", JCParseOptionLenientUnicode, "[\"\xEF\xBF\xBD\"]"},
      {"[\"a\xFF"
       "b\"]",
       JCParseOptionLenientUnicode,
       "[\"a\xEF\xBF\xBD"
       "b\"]"},
      {"[1,2] x", JCParseOptionAllowTrailingText, "[1,2]"},
  };
  for (const Accept& c : cases) {
    SCOPED_TRACE(c.input);
    base::ErrorPtr error;
    base::Value v = JSONCodecDeserializing::objectFromJSONStringWithParseOptions(c.input, c.options, &error);
    ASSERT_FALSE(v.isNil()) << error->localizedDescription();
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(compact(v), c.written);
  }
}

TEST(JSONDecoderTest, NumbersKeepTheirKind) {
  base::Value v = JSONCodecDeserializing::objectFromJSONString(
      "[-0, 18446744073709551615, 9223372036854775807, -1, 1.0, 5e-324]");
  ASSERT_TRUE(v.isArray());
  EXPECT_TRUE(v[0].isDouble());
  EXPECT_TRUE(std::signbit(v[0].doubleValue()));
  EXPECT_EQ(v[1].kind(), base::Value::Kind::UInt);
  EXPECT_EQ(v[1].unsignedLongLongValue(), 18446744073709551615ull);
  EXPECT_EQ(v[2].kind(), base::Value::Kind::Int);
  EXPECT_EQ(v[3].kind(), base::Value::Kind::Int);
  EXPECT_TRUE(v[4].isDouble());
  EXPECT_EQ(v[5].doubleValue(), 5e-324);  // subnormals are numbers, not range errors
}

// Doubles are the nearest ones to their text, on both sides of the one-operation shortcut (53-bit
// mantissas, powers of ten up to 1e22) and past it.
TEST(JSONDecoderTest, DoublesAreCorrectlyRounded) {
  const char* texts[] = {"0.1",
                         "-0.0",
                         "1e22",
                         "1e23",
                         "9007199254740992.0",
                         "9007199254740993.0",
                         "123456789012345678e-5",
                         "0.0000000000000000000000000001234",
                         "-65.613616999999977",
                         "2.2250738585072011e-308",
                         "1.7976931348623157e308",
                         "4.35",
                         "1234567.8912345678e-22",
                         "12345678901234567890123.0",
                         "-1.123456789012",
                         "0.1234567890123456",
                         "43.42027300000000900001"};
  for (const char* text : texts) {
    // At the end of the input, and with more of it after (read in wider steps).
    for (const char* after : {"]", ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"}) {
      base::Value v = JSONCodecDeserializing::objectFromJSONString(std::string("[") + text + after);
      ASSERT_TRUE(v.isArray()) << text;
      const double parsed = v[0].doubleValue(), wanted = std::strtod(text, nullptr);
      EXPECT_EQ(std::memcmp(&parsed, &wanted, sizeof parsed), 0) << text << after;
    }
  }
}

TEST(JSONDecoderTest, DoublesFromUpToNineteenDigitsAreCorrectlyRounded) {
  // Seventeen to nineteen digits with exponents across the range, as data sets write them.
  std::mt19937_64 next(0x2545F4914F6CDD1DULL);
  std::string text = "[";
  std::vector<std::string> numbers;
  for (int i = 0; i < 4000; ++i) {
    std::string digits = std::to_string(next() % 10000000000000000000ULL);
    const int point = static_cast<int>(next() % (digits.size() + 1));
    std::string number = (i % 2 ? "-" : "") + (point == 0 ? "0" : digits.substr(0, point)) + "." +
                         (point == static_cast<int>(digits.size()) ? "0" : digits.substr(point));
    if (i % 3 == 0) number += "e" + std::to_string(static_cast<int>(next() % 560) - 280);
    text += (numbers.empty() ? "" : ",") + number;
    numbers.push_back(std::move(number));
  }
  text += "]";
  base::ErrorPtr error;
  base::Value v = JSONCodecDeserializing::objectFromJSONStringWithParseOptions(text, 0, &error);
  ASSERT_TRUE(v.isArray()) << (error ? error->localizedDescription() : "");
  for (size_t i = 0; i < numbers.size(); ++i) {
    const double parsed = v[i].doubleValue(), wanted = std::strtod(numbers[i].c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&parsed, &wanted, sizeof parsed), 0) << numbers[i];
  }
}

TEST(JSONDecoderTest, LaterEqualKeysReplaceEarlierOnes) {
  base::Value v = JSONCodecDeserializing::objectFromJSONString(R"({"a":1,"b":2,"a":3,"a":{"x":[4]}})");
  ASSERT_TRUE(v.isDictionary());
  EXPECT_EQ(v.dictionary()->count(), 2u);
  EXPECT_EQ(compact(v["a"]), R"({"x":[4]})");
  EXPECT_EQ(v["b"].intValue(), 2);

  // Many keys, each given twice, short and long ones: the table keeps the second value of each.
  std::string text = "{";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) {
      const std::string key =
          i % 2 ? "k" + std::to_string(i) : "a rather long key that lives in a box " + std::to_string(i);
      text += (text.size() > 1 ? ",\"" : "\"") + key + "\":" + std::to_string(round * 1000 + i);
    }
  }
  text += "}";
  base::Value many = JSONCodecDeserializing::mutableObjectFromJSONString(text);
  ASSERT_TRUE(many.isDictionary());
  EXPECT_EQ(many.dictionary()->count(), 300u);
  for (int i = 0; i < 300; ++i) {
    const std::string key =
        i % 2 ? "k" + std::to_string(i) : "a rather long key that lives in a box " + std::to_string(i);
    EXPECT_EQ(many[key].intValue(), 1000 + i) << key;
  }
}

struct Reject {
  std::string input;
  JCParseOptionFlags options;
  std::string message;
};

TEST(JSONDecoderTest, RejectsWithTheFirstError) {
  const Reject cases[] = {
      {"", 0, "Reached the end of the buffer."},
      {"   ", 0, kUnexpectedToken},
      {"\"abc\" ", 0, "Expected either '[' or '{'."},
      {"5 ", 0, "Expected either '[' or '{'."},
      {"5", 0, "Invalid number."},
      {"true", 0, kUnexpectedToken},
      {"[true", 0, kUnexpectedToken},
      {"[1,2] x", 0,
       "A valid JSON object was parsed but there were additional non-white-space characters remaining."},
      {"[", 0, "Reached the end of the buffer."},
      {"[ ", 0, kUnexpectedToken},
      {"[1", 0, "Invalid number."},
      {"[1,]", 0, "Unexpected ']'."},
      {"[,1]", 0, "Unexpected ','."},
      {"[1 2]", 0, "Unexpected value."},
      {"[01]", 0, "Unexpected value."},
      {"[:]", 0, "Expected a value or a ']', not ':'"},
      {"[1,2}", 0, "Expected a comma or a ']', not '}'"},
      {"[1,:]", 0, "Expected a value, not ':'"},
      {R"({"a" 1})", 0, "Expected ':'."},
      {"{1:2}", 0, "Expected a \"STRING\" or a '}', not '1'"},
      {R"({"a":1,2})", 0, "Expected a \"STRING\", not '2'"},
      {R"({"a":1,})", 0, "Unexpected '}'."},
      {R"({"a":})", 0, "Unexpected '}'."},
      {R"({"a":1 "b":2})", 0, "Unexpected string."},
      {R"({"a":1 2})", 0, "Expected a comma or a '}', not '2'"},
      {R"({"a":])", 0, "Expected a value or a '}', not ']'"},
      {R"({"a":1,"b":])", 0, "Expected a value, not ']'"},
      {"[-]", 0, "Invalid number."},
      {"[1.]", 0, "Invalid number."},
      {"[1e+]", 0, "Invalid number."},
      {"[+1]", 0, kUnexpectedToken},
      {"[18446744073709551616]", 0,
       "The value '18446744073709551616' exceeded the maximum value that could be represented: "
       "18446744073709551615."},
      {"[-9223372036854775809]", 0,
       "The value '-9223372036854775809' exceeded the minimum value that could be represented: "
       "-9223372036854775808."},
      {"[1e400]", 0, "The value '1e400' could not be represented as a 'double' due to overflow."},
      {"[1e-400]", 0, "The value '1e-400' could not be represented as a 'double' due to underflow."},
      {R"(["\ud83d"])", 0,
       "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence."},
      {R"(["\ud83d\u0041"])", 0, "Illegal \\u Unicode escape sequence."},
      {R"(["\ude00"])", 0, "Illegal \\u Unicode escape sequence."},
      {R"(["\u0000"])", 0, "Illegal \\u Unicode escape sequence."},
      {R"(["\ufdd0"])", 0, "Illegal \\u Unicode escape sequence."},
      {R"(["\uffff"])", 0, "Illegal \\u Unicode escape sequence."},
      {R"(["\u12G4"])", 0,
       "Unexpected character found in \\u Unicode escape sequence.  Found 'G', expected [0-9a-fA-F]."},
      {R"(["\q"])", 0, "Invalid escape sequence found in \"\" string."},
      {"[\"\x01\"]", 0, "Invalid character < 0x20 found in string: 0x01."},
      {"[\"\xEF\xBF\xBE\"]", 0, "Illegal UTF8 sequence found in \"\" string."},  // U+FFFE
      {"[\"\xED\xA0\x80\"]", 0, "Illegal UTF8 sequence found in \"\" string."},  // a surrogate
      {"[\"\xC0\xAF\"]", 0, "Illegal UTF8 sequence found in \"\" string."},      // overlong
      {"[\"\xE0\x9F\xBF\"]", 0, "Illegal UTF8 sequence found in \"\" string."},  // overlong, three bytes
      {"[\"\xEF\xB7\x90\"]", 0, "Illegal UTF8 sequence found in \"\" string."},  // U+FDD0
      {"[\"\xE4\xB8\x80\xE4\x80\"]", 0, "Illegal UTF8 sequence found in \"\" string."},  // cut inside a run
      {"[\"\xF4\x90\x80\x80\"]", 0, "Illegal UTF8 sequence found in \"\" string."},      // above U+10FFFF
      {"[\"\xE2\x82", 0, "End of buffer reached while parsing UTF8 in \"\" string."},
      {"[\"abc", 0, "Invalid string."},
      {"[\"abc\\", 0, "Invalid string."},
      {"[1 /* no */]", 0, kUnexpectedToken},
      {"[1\xE2\x80\xA8]", 0, kUnexpectedToken},
  };
  for (const Reject& c : cases) {
    SCOPED_TRACE(c.input);
    base::ErrorPtr error;
    base::Value v = JSONCodecDeserializing::objectFromJSONStringWithParseOptions(c.input, c.options, &error);
    EXPECT_TRUE(v.isNil());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), "JCErrorDomain");
    EXPECT_EQ(error->code(), -1);
    EXPECT_EQ(error->localizedDescription(), c.message);
  }
}

// A lone high surrogate is replaced by U+FFFD in lenient mode; the escape after it is then read as a
// character of its own, and a valid pair after it stays a pair. Strict mode rejects what lenient
// mode mends.
TEST(JSONDecoderTest, LenientUnicodeKeepsTheEscapeAfterALoneHighSurrogate) {
  constexpr const char* kFFFD = "\xEF\xBF\xBD";
  constexpr const char* kIllegal = "Illegal \\u Unicode escape sequence.";
  struct Case {
    std::string input;    // a JSON string, without its quotes
    std::string lenient;  // the decoded text
    std::string strict;   // the decoded text, or the error when it starts with "!"
  } cases[] = {
      {R"(\ud800\u0041)", std::string(kFFFD) + "A", std::string("!") + kIllegal},
      {R"(\ud800\ud83d\ude00)", std::string(kFFFD) + "\xF0\x9F\x98\x80", std::string("!") + kIllegal},
      {R"(\ud800\ud800)", std::string(kFFFD) + kFFFD, std::string("!") + kIllegal},
      {R"(\ud800\u0000b)", std::string(kFFFD) + kFFFD + "b", std::string("!") + kIllegal},
      {R"(\ud800\ude00\u0041)",
       "\xF0\x90\x88\x80"
       "A",
       "\xF0\x90\x88\x80"
       "A"},
      {R"(\ude00\ud83d\ude00)", std::string(kFFFD) + "\xF0\x9F\x98\x80", std::string("!") + kIllegal},
      {R"(\ud800\n)", std::string(kFFFD) + "\n",
       "!Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence."},
      {R"(a\ud83d\u00e9z)", std::string("a") + kFFFD + "\xC3\xA9z", std::string("!") + kIllegal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string json = "[\"" + c.input + "\"]";
    base::ErrorPtr error;
    base::Value v = JSONCodecDeserializing::objectFromJSONStringWithParseOptions(
        json, JCParseOptionLenientUnicode, &error);
    ASSERT_TRUE(v.isArray()) << error->localizedDescription();
    EXPECT_EQ(v[0].stringView(), c.lenient);
    error = nullptr;
    v = JSONCodecDeserializing::objectFromJSONStringWithParseOptions(json, 0, &error);
    if (c.strict.starts_with("!")) {
      EXPECT_TRUE(v.isNil());
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->localizedDescription(), c.strict.substr(1));
    } else {
      ASSERT_TRUE(v.isArray()) << error->localizedDescription();
      EXPECT_EQ(v[0].stringView(), c.strict);
    }
  }
}

TEST(JSONDecoderTest, ErrorsCarryIndexAndLine) {
  struct Case {
    std::string input;
    uint64_t index;
    uint64_t line;
  } cases[] = {
      {"[1,]", 4, 1},
      {"[1]\n\n x", 6, 3},
      {"\r\n\r\n[1,]", 8, 3},  // CR LF is one line break
      {"[\n1,\n\"\x01\"]", 6, 3},
      // Numbers: where the digits should go on, read eight bytes at a time or one by one, and
      // at the start of one out of range.
      {"[12345.e1, 2, 3, 4]", 7, 1},
      {"[1.]", 3, 1},
      {"[1, 18446744073709551616, 2]", 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    base::ErrorPtr error;
    EXPECT_TRUE(JSONCodecDeserializing::objectFromJSONStringWithParseOptions(c.input, 0, &error).isNil());
    ASSERT_NE(error, nullptr);
    const base::Value& index = error->userInfo().valueForKey("JCAtIndexKey");
    const base::Value& line = error->userInfo().valueForKey("JCLineNumberKey");
    EXPECT_EQ(index.kind(), base::Value::Kind::UInt);
    EXPECT_EQ(index.unsignedLongLongValue(), c.index);
    EXPECT_EQ(line.unsignedLongLongValue(), c.line);
  }
}

TEST(JSONDecoderTest, NestingDepthIsBounded) {
  const std::string ok = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(JSONCodecDeserializing::objectFromJSONString(ok).isArray());

  base::ErrorPtr error;
  const std::string deep = std::string(513, '[') + std::string(513, ']');
  EXPECT_TRUE(JSONCodecDeserializing::objectFromJSONStringWithParseOptions(deep, 0, &error).isNil());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->localizedDescription(), "Maximum nesting depth of 512 exceeded.");

  // A hostile reply far deeper than the bound fails the same way instead of exhausting the stack.
  std::string hostile;
  for (int i = 0; i < 200000; ++i) hostile += "{\"a\":[";
  EXPECT_TRUE(JSONCodecDeserializing::objectFromJSONStringWithParseOptions(hostile, 0, &error).isNil());
  EXPECT_EQ(error->localizedDescription(), "Maximum nesting depth of 512 exceeded.");
}

TEST(JSONDecoderTest, MisuseRaises) {
  try {
    JSONDecoder decoder(16);
    FAIL() << "options of 16 were accepted";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    EXPECT_EQ(e.reason(), "Invalid parse options.");
  }
  auto decoder = JSONDecoder::create(JCParseOptionValidFlags);
  try {
    decoder->objectWithUTF8String(nullptr, 3);
    FAIL() << "NULL bytes were accepted";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    EXPECT_EQ(e.reason(), "The string argument is NULL.");
  }
}

TEST(JSONDecoderTest, DecoderStaysUsableAfterAFailure) {
  auto decoder = JSONDecoder::decoder();
  base::ErrorPtr error;
  const std::string bad = "[[1,2],{\"k\":[\"long enough to live on the heap\", x]}]";
  EXPECT_TRUE(decoder->objectWithUTF8String(bad.data(), bad.size(), &error).isNil());
  ASSERT_NE(error, nullptr);
  const std::string good = "[[1,2],{\"k\":[\"long enough to live on the heap\"]}]";
  base::Value v = decoder->objectWithUTF8String(good.data(), good.size(), &error);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(compact(v), good);
}

// Flat containers far larger than the decoder's first stack block, parsed by one decoder several
// times: every value crosses the stack's growth steps, keys and values stay paired, and a failure
// deep inside a large container releases everything it had pushed.
TEST(JSONDecoderTest, LargeFlatContainersKeepEveryValue) {
  const size_t n = 60000;
  std::string array = "[", object = "{";
  for (size_t i = 0; i < n; ++i) {
    const char* sep = i ? "," : "";
    const std::string value = i % 3 == 0   ? std::to_string(i)
                              : i % 3 == 1 ? "\"text " + std::to_string(i) + " longer than inline\""
                                           : "[" + std::to_string(i) + ".5]";
    array += sep + value;
    object += sep + ("\"k" + std::to_string(i) + "\":") + value;
  }
  array += "]";
  object += "}";
  auto check = [&](const base::Value& v, auto&& at) {
    for (size_t i = 0; i < n; ++i) {
      const base::Value& e = at(v, i);
      if (i % 3 == 0) {
        ASSERT_EQ(e, base::Value(static_cast<int64_t>(i))) << i;
      } else if (i % 3 == 1) {
        ASSERT_EQ(e.stringView(), "text " + std::to_string(i) + " longer than inline") << i;
      } else {
        ASSERT_EQ(e[0].doubleValue(), static_cast<double>(i) + 0.5) << i;
      }
    }
  };
  auto decoder = JSONDecoder::create();
  base::Value kept;  // a subtree that outlives its tree and later parses
  for (int round = 0; round < 2; ++round) {
    base::Value a = decoder->objectWithUTF8String(array.data(), array.size());
    ASSERT_EQ(a.array()->count(), n);
    check(a, [](const base::Value& v, size_t i) -> const base::Value& { return v[i]; });
    base::Value o = decoder->mutableObjectWithUTF8String(object.data(), object.size());
    ASSERT_EQ(o.dictionary()->count(), n);
    check(o, [](const base::Value& v, size_t i) -> const base::Value& { return v["k" + std::to_string(i)]; });
    // Nested inside a large container, after the stack has grown.
    const std::string nested = "[" + object + "," + array + "]";
    base::Value both = decoder->objectWithUTF8String(nested.data(), nested.size());
    ASSERT_EQ(both.array()->count(), 2u);
    EXPECT_EQ(both[0].dictionary()->count(), n);
    EXPECT_EQ(both[1].array()->count(), n);
    if (round == 0) kept = both[1][n - 1];
    base::ErrorPtr error;
    const std::string broken = object.substr(0, object.size() - 1) + ",\"last\":[1,x]}";
    EXPECT_TRUE(decoder->objectWithUTF8String(broken.data(), broken.size(), &error).isNil());
    ASSERT_NE(error, nullptr);
  }
  decoder.reset();
  // The last reference goes on another thread.
  std::thread([kept = std::move(kept)] {
    ASSERT_EQ(kept.array()->count(), 1u);
    EXPECT_EQ(kept[0].doubleValue(), static_cast<double>(n - 1) + 0.5);
  }).join();
}

TEST(JSONDecoderTest, LongArraysGrowTheStackWithoutKeyHashes) {
  // Growing the value stack moves what it holds. Key hashes belong to objects only: a long array
  // inside an object moves its values alone, and the keys around and after it still find their
  // values.
  const size_t n = 400000;
  std::string text = "{\"first\":1,\"list\":[";
  for (size_t i = 0; i < n; ++i) text += std::to_string(i % 1000) + ",";
  text += "{\"inner\":true,\"other\":false}],\"last\":2}";
  auto decoder = JSONDecoder::create();
  // The first parse leaves this thread no kept stack (it is too large to keep): the second one
  // grows its stack from nothing.
  ASSERT_TRUE(decoder->objectWithUTF8String(text.data(), text.size()).isDictionary());
  const size_t before = JCStackBytesMovedForTesting();
  base::Value v = decoder->objectWithUTF8String(text.data(), text.size());
  const size_t moved = JCStackBytesMovedForTesting() - before;
  ASSERT_TRUE(v.isDictionary());
  EXPECT_EQ(v["first"], base::Value(int64_t{1}));
  EXPECT_EQ(v["last"], base::Value(int64_t{2}));
  ASSERT_EQ(v["list"].array()->count(), n + 1);
  EXPECT_EQ(v["list"][n - 1], base::Value(static_cast<int64_t>((n - 1) % 1000)));
  EXPECT_EQ(v["list"][n]["inner"], base::Value(true));
  EXPECT_EQ(v["list"][n]["other"], base::Value(false));
  // Doubling moves about 1.3 n values on the way to n; a hash moved along with each value would
  // add a third to that.
  EXPECT_LT(moved, n * sizeof(base::Value) * 145 / 100);
  EXPECT_GT(moved, n * sizeof(base::Value));
}

TEST(JSONDecoderTest, LargeInputsTreeHoldsItsLargeBlocksUntilItsLastValueGoes) {
  // A tree parsed from a megabyte or more that outgrows its first chunk lives in the platform's large
  // blocks. They go back when the last value that shares the tree goes, not before: a value taken
  // out keeps them.
  std::string text = "[";
  for (int i = 0; i < 40000; ++i)
    text += "[" + std::to_string(i) + ",{\"name\":\"a string longer than the inline limit " +
            std::to_string(i) + "\"}],";
  text += "[]]";
  ASSERT_GE(text.size(), size_t{1} << 20);
  auto decoder = JSONDecoder::create();
  const size_t before = base::largeBlockBytesInUse();
  base::Value kept;
  {
    base::Value root = decoder->objectWithUTF8String(text.data(), text.size());
    ASSERT_TRUE(root.isArray());
    EXPECT_GE(base::largeBlockBytesInUse(), before + base::kLargeBlockBytes);
    kept = root[30000];
  }
  EXPECT_GE(base::largeBlockBytesInUse(), before + base::kLargeBlockBytes);
  EXPECT_EQ(kept[0], base::Value(int64_t{30000}));
  EXPECT_EQ(kept[1]["name"], base::Value("a string longer than the inline limit 30000"));
  kept = base::Value();
  EXPECT_EQ(base::largeBlockBytesInUse(), before);

  // A large input whose tree is small (one long string) takes no large block.
  const std::string single = "[\"" + std::string(size_t{1} << 20, 'x') + "\"]";
  base::Value small = decoder->objectWithUTF8String(single.data(), single.size());
  ASSERT_TRUE(small.isArray());
  EXPECT_EQ(small[0].stringView().size(), size_t{1} << 20);
  EXPECT_EQ(base::largeBlockBytesInUse(), before);
}

TEST(JSONDecoderTest, TreesOfSomeHundredKilobytesLiveInPiecesOrInTheHeapWhenNoneAreLeft) {
  std::string text = "[";
  for (int i = 0; i < 4000; ++i) text += "{\"id\":" + std::to_string(i) + ",\"tags\":[1,2,3],\"on\":true},";
  text += "{}]";
  auto decoder = JSONDecoder::create();
  const size_t before = base::pieceBytesInUse();
  base::Value fromPieces = decoder->objectWithUTF8String(text.data(), text.size());
  ASSERT_TRUE(fromPieces.isArray());
  EXPECT_GE(base::pieceBytesInUse(), before + 2 * base::kPieceBytes);

  // With every piece taken, the same tree is built in the heap.
  std::vector<void*> taken;
  while (void* piece = base::takePiece()) taken.push_back(piece);
  const size_t allTaken = base::pieceBytesInUse();
  base::Value fromHeap = decoder->objectWithUTF8String(text.data(), text.size());
  EXPECT_EQ(base::pieceBytesInUse(), allTaken);
  EXPECT_EQ(fromHeap, fromPieces);
  EXPECT_EQ(fromHeap[3999]["id"], base::Value(int64_t{3999}));
  for (void* piece : taken) base::giveBackPiece(piece);

  fromPieces = base::Value();
  fromHeap = base::Value();
  EXPECT_EQ(base::pieceBytesInUse(), before);
}

TEST(JSONDecoderTest, EqualStringsShareOnePayload) {
  const std::string text =
      R"(["a string longer than the inline limit", "a string longer than the inline limit"])";
  auto decoder = JSONDecoder::create();
  base::Value first = decoder->objectWithUTF8String(text.data(), text.size());
  EXPECT_EQ(first[0].stringView().data(), first[1].stringView().data());
  // The cache outlives one parse of the same decoder, and clearCache ends the sharing.
  base::Value second = decoder->objectWithUTF8String(text.data(), text.size());
  EXPECT_EQ(first[0].stringView().data(), second[0].stringView().data());
  decoder->clearCache();
  base::Value third = decoder->objectWithUTF8String(text.data(), text.size());
  EXPECT_NE(first[0].stringView().data(), third[0].stringView().data());
  EXPECT_EQ(first[0], third[0]);

  // The cache grows with a larger input, more strings than the small input's cache holds. Strings
  // that differ only in their last characters (numbered names) spread over its buckets: most of
  // the 2,000 below share the payload of an equal one before them.
  std::string large = "[";
  for (int i = 0; i < 2000; ++i)
    large += "\"a string that comes back, number " + std::to_string(i % 100) + "\",";
  large += "\"end\"]";
  base::Value fourth = decoder->objectWithUTF8String(large.data(), large.size());
  ASSERT_TRUE(fourth.isArray());
  std::set<const char*> payloads;
  for (size_t i = 0; i < 2000; ++i) {
    ASSERT_EQ(fourth[i], base::Value("a string that comes back, number " + std::to_string(i % 100)));
    payloads.insert(fourth[i].stringView().data());
  }
  EXPECT_LT(payloads.size(), size_t{400});
}

TEST(JSONDecoderTest, ObjectsOfOneTreeShareTheirKeys) {
  const std::string text =
      R"([{"id":1,"a key that is longer than twenty-two":"x"},{"id":2,"a key that is longer than twenty-two":"y"}])";
  auto keysOf = [](const base::Value& object) {
    std::map<std::string, const base::Value*> keys;
    object.dictionary()->enumerate([&](const base::Value& key, const base::Value&) {
      keys[key.str()] = &key;
      return true;
    });
    return keys;
  };
  auto decoder = JSONDecoder::create();
  for (int parse = 0; parse < 2; ++parse) {
    // The second parse reads the keys of a tree of its own: the first one is gone by then.
    base::Value tree = decoder->objectWithUTF8String(text.data(), text.size());
    ASSERT_TRUE(tree.isArray());
    const auto first = keysOf(tree[0]), second = keysOf(tree[1]);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(tree[1]["id"].intValue(), 2);
    EXPECT_EQ(tree[1]["a key that is longer than twenty-two"].str(), "y");
    EXPECT_EQ(tree[0]["a key that is longer than twenty-two"].str(), "x");
  }
}

TEST(JSONDecoderTest, ThreeByteCharactersAtTheEdgesOfTheirRanges) {
  // U+0800, U+D7FF (below the surrogates), U+E000, U+FDCF (below the noncharacters) and U+FFFD, in
  // one run and each alone.
  const std::string text = "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xB7\x8F\xEF\xBF\xBD";
  const std::string json = "[\"" + text + "\", \"\xED\x9F\xBF\", \"\xEF\xB7\x8F\"]";
  base::Value v = JSONCodecDeserializing::objectFromJSONString(json);
  ASSERT_TRUE(v.isArray());
  EXPECT_EQ(v[0].stringView(), text);
  EXPECT_EQ(v[1].stringView(), "\xED\x9F\xBF");
  EXPECT_EQ(v[2].stringView(), "\xEF\xB7\x8F");
}

TEST(JSONDecoderTest, EmptyArraysOfOneTreeAreOne) {
  base::Value tree = JSONCodecDeserializing::objectFromJSONString(R"([[], [[]], {"a": [], "b": [1]}])");
  ASSERT_TRUE(tree.isArray());
  const base::Array* empty = tree[0].array();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count(), 0u);
  EXPECT_EQ(tree[1][0].array(), empty);
  EXPECT_EQ(tree[2]["a"].array(), empty);
  EXPECT_EQ(tree[2]["b"].array()->count(), 1u);
  // A mutable parse gives every array its own, which may grow.
  base::Value mutableTree = JSONCodecDeserializing::mutableObjectFromJSONString("[[], []]");
  EXPECT_NE(mutableTree[0].array(), mutableTree[1].array());
}

TEST(JSONDecoderTest, ParsedKeysMatchOrdinaryStrings) {
  base::Value v = JSONCodecDeserializing::objectFromJSONString(
      R"({"code":200,"status":"1","message":"\u006fk","a key that is longer than twenty-two":true,"":0})");
  const base::Dictionary* d = v.dictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->className(), "JCDictionary");
  EXPECT_EQ(v["code"].intValue(), 200);
  EXPECT_EQ(v["status"].intValue(), 1);
  EXPECT_EQ(v["message"], base::Value("ok"));
  EXPECT_TRUE(v["a key that is longer than twenty-two"].boolValue());
  EXPECT_NE(d->objectForKey(base::Value("")), nullptr);
  EXPECT_EQ(d->objectForKey("absent"), nullptr);
  // Equal to, and hashing like, a platform dictionary built from ordinary strings.
  auto platform = base::Dictionary::create({{"code", 200},
                                            {"status", "1"},
                                            {"message", "ok"},
                                            {"a key that is longer than twenty-two", true},
                                            {"", 0}});
  EXPECT_TRUE(platform->isEqual(*d));
  EXPECT_TRUE(d->isEqual(*platform));
  d->enumerate([](const base::Value& key, const base::Value&) {
    EXPECT_EQ(key.hash(), base::hashString(key.stringView()));
    return true;
  });
}

TEST(JSONDecoderTest, MutableFormsMakeMutableContainersAllTheWayDown) {
  base::Value v = JSONCodecDeserializing::mutableObjectFromJSONString(R"({"list":[{"x":"y"}]})");
  ASSERT_TRUE(v.isDictionary());
  EXPECT_TRUE(v.dictionary()->isMutable());
  EXPECT_TRUE(v["list"].array()->isMutable());
  EXPECT_TRUE(v["list"][0].dictionary()->isMutable());
  v["list"].arrayPtr()->addObject("z");
  EXPECT_EQ(v["list"].array()->count(), 2u);

  base::Value ro = JSONCodecDeserializing::objectFromJSONString(R"({"list":[1]})");
  EXPECT_FALSE(ro.dictionary()->isMutable());
  EXPECT_FALSE(ro["list"].array()->isMutable());
}

TEST(JSONDecoderTest, DataFormsParseBytes) {
  base::Data data(std::string("{\"a\":[1]}"));
  EXPECT_EQ(compact(JSONCodecDeserializing::objectFromJSONData(data)), "{\"a\":[1]}");
  EXPECT_TRUE(JSONCodecDeserializing::mutableObjectFromJSONData(data).dictionary()->isMutable());
  EXPECT_TRUE(JSONCodecDeserializing::objectFromJSONData(base::Data()).isNil());
}

TEST(JSONDecoderTest, NumbersIgnoreTheProcessLocale) {
  // A locale whose decimal separator is a comma, when the machine has one.
  const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char* chosen = nullptr;
  for (const char* name : locales) {
    if (std::setlocale(LC_ALL, name)) {
      chosen = name;
      break;
    }
  }
  base::Value v = JSONCodecDeserializing::objectFromJSONString("[1.5,2.25e1]");
  std::string written = compact(v);
  std::setlocale(LC_ALL, "C");
  ASSERT_TRUE(chosen) << "no comma-decimal locale (the build makes one under LOCPATH)";
  EXPECT_EQ(v[0].doubleValue(), 1.5);
  EXPECT_EQ(written, "[1.5,22.5]");
}

}  // namespace

// An object of one key many times keeps room for that key, in either form: what a parse holds at
// its peak stays under 32 times the text, at any size.
TEST(JSONDecoderTest, ObjectsOfRepeatedKeysCostAMultipleOfTheirText) {
  for (bool isMutable : {false, true}) {
    SCOPED_TRACE(isMutable);
    for (size_t n : {50000, 100000, 200000}) {
      SCOPED_TRACE(n);
      std::string text = "{";
      for (size_t i = 0; i < n; ++i) text += "\"\":0,";
      text += "\"\":0}";
      JSONDecoder decoder;
      testsupport::HeapPeak peak;
      const base::Value v = isMutable ? decoder.mutableObjectWithUTF8String(text.data(), text.size())
                                      : decoder.objectWithUTF8String(text.data(), text.size());
      const size_t bytes = peak.bytes();
      ASSERT_EQ(v.dictionary() ? v.dictionary()->count() : 0u, 1u);
      EXPECT_LE(bytes, 32 * text.size());
    }
  }
}

// Containers nested one in another, many times over: two bytes of text for each container, the shape
// that builds the most for its text. Past what a text of its length may build, the parse ends with
// its error, and what it held stays within a small multiple of the text.
namespace {
std::string nestedArrays(size_t levels, size_t size) {
  const std::string one = std::string(levels, '[') + "{}" + std::string(levels, ']');
  std::string text = "[";
  while (text.size() < size) text += one + ",";
  text.back() = ']';
  return text;
}
}  // namespace

TEST(JSONDecoderTest, WhatAParseBuildsIsBoundedByItsText) {
  const std::string text = nestedArrays(200, 2 << 20);
  for (bool isMutable : {false, true}) {
    SCOPED_TRACE(isMutable);
    JSONDecoder decoder;
    base::ErrorPtr error;
    testsupport::HeapPeak peak;
    const base::Value v = isMutable ? decoder.mutableObjectWithUTF8String(text.data(), text.size(), &error)
                                    : decoder.objectWithUTF8String(text.data(), text.size(), &error);
    const size_t held = peak.bytes();
    EXPECT_TRUE(v.isNil());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "The JSON text builds more than a text of its length may.");
    EXPECT_LE(held, 64 * text.size() + (size_t{64} << 20));
  }
  // Ordinary text of the same length is read.
  std::string flat = "[";
  while (flat.size() < text.size()) flat += "{\"name\":\"value\",\"n\":[1,2,3]},";
  flat.back() = ']';
  EXPECT_TRUE(JSONCodecDeserializing::mutableObjectFromJSONString(flat).isArray());
}

// A number out of range is quoted by its first digits, not copied whole into the error.
TEST(JSONDecoderTest, AnOverflowingNumberIsQuotedShort) {
  for (const char* tail : {"", "e400"}) {
    const std::string digits(1 << 20, '9');
    const std::string text = "[" + digits + tail + "]";
    base::ErrorPtr error;
    EXPECT_TRUE(JSONCodecDeserializing::objectFromJSONStringWithParseOptions(text, 0, &error).isNil());
    ASSERT_TRUE(error);
    const std::string message = error->localizedDescription();
    EXPECT_LT(message.size(), 256u) << message.substr(0, 256);
    EXPECT_NE(message.find("'" + digits.substr(0, 64) + "...'"), std::string::npos) << message.substr(0, 256);
  }
}
