/*
 * Checks the JSON writer's exact output against fixed texts, printf-formatted numbers and its own
 * parser, and checks the error it reports for each kind of bad input. Most inputs are built with
 * the local array and dictionary helpers. Unsupported values go through either a block or a
 * delegate with a member pointer, so both paths are compared. Several tests call the writer again
 * from inside its own callback, or change the tree while the write is under way. These tests check
 * that output and reused space stay correct in those cases.
 */
#include "src/Libs/JSONCodec/JCSerializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/exception.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

namespace {

using base::Value;

// Wraps base::Array::create(items, false) in a Value, so every table row below builds its arrays
// the same way.
Value array(std::initializer_list<Value> items) {
  return Value(base::Array::create(items, false));
}
// Builds a dictionary from key/value pairs in the order given. The pretty cases show that the
// writer still emits the keys in sorted order.
Value dictionary(std::initializer_list<std::pair<Value, Value>> pairs) {
  return Value(base::Dictionary::create(pairs, false));
}

// Gives a fixed placeholder when no error was set, so a failure message still prints even if the
// writer returned nothing without filling in the error.
std::string errorText(const base::ErrorPtr& error) {
  return error ? error->localizedDescription() : "<no error>";
}

// One expected-output row: a label for SCOPED_TRACE, the input, the option flags, and the exact
// bytes that must come out.
struct Written {
  const char* what;
  Value value;
  JCSerializeOptionFlags options;
  std::string text;
};

TEST(JCSerializerTest, WritesExactBytes) {
  // Notable rows: doubles use 17 significant digits, so 0.1 becomes 0.10000000000000001 and 0.1f,
  // widened to double, becomes 0.10000000149011612. A pretty empty array is written as "[\n  \n]",
  // not "[]". The "mutable" row is the one built without the false argument, and it is still
  // sorted.
  const Written cases[] = {
      {"compact pair", dictionary({{"a", 1}}), 0, R"({"a":1})"},
      {"slash as is", array({"a/b"}), 0, R"(["a/b"])"},
      {"slash escaped", array({"a/b"}), JCSerializeOptionEscapeForwardSlashes, R"(["a\/b"])"},
      {"control bytes", array({std::string("\t\x01\b\f\n\r\"\\", 8)}), 0, R"(["\t\u0001\b\f\n\r\"\\"])"},
      {"NUL inside", array({std::string("a\0b", 3)}), 0, R"(["a\u0000b"])"},
      {"UTF-8 as is", array({"\xC3\xA9\xF0\x9F\x98\x80"}), 0, "[\"\xC3\xA9\xF0\x9F\x98\x80\"]"},
      {"UTF-8 escaped", array({"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}), JCSerializeOptionEscapeUnicode,
       R"(["\u00e9\u20ac\ud83d\ude00"])"},
      {"doubles", array({1.5, 0.1, -0.0, 1e21, 5e-324, 100.0}), 0,
       "[1.5,0.10000000000000001,-0,1e+21,4.9406564584124654e-324,100]"},
      {"float origin", array({0.1f}), 0, "[0.10000000149011612]"},
      {"integers", array({-5, 0, std::numeric_limits<int64_t>::min(), std::numeric_limits<uint64_t>::max()}),
       0, "[-5,0,-9223372036854775808,18446744073709551615]"},
      {"literals", array({true, false, Value::null()}), 0, "[true,false,null]"},
      {"empty", array({array({}), dictionary({})}), 0, "[[],{}]"},
      {"pretty empty array", array({}), JCSerializeOptionPretty, "[\n  \n]"},
      {"pretty sorted", dictionary({{"b", array({1, 2})}, {"a", dictionary({})}}), JCSerializeOptionPretty,
       "{\n  \"a\": {\n    \n  },\n  \"b\": [\n    1,\n    2\n  ]\n}"},
      {"pretty sorted, mutable",
       Value(base::Dictionary::create({{"b", "a text well beyond the inline limit"}, {"a", 1}})),
       JCSerializeOptionPretty, "{\n  \"a\": 1,\n  \"b\": \"a text well beyond the inline limit\"\n}"},
  };
  // ASSERT_TRUE returns from the whole test, so a failed write skips the remaining rows rather
  // than only this one.
  for (const Written& c : cases) {
    SCOPED_TRACE(c.what);
    base::ErrorPtr error;
    auto text = JSONCodecSerializing::JSONStringWithOptions(c.value, c.options, &error);
    ASSERT_TRUE(text) << errorText(error);
    EXPECT_EQ(*text, c.text);
  }
}

// Writes every value in a single array and compares it with snprintf "%.17g" joined by commas, so
// any formatting difference anywhere fails the test.
TEST(JCSerializerTest, DoublesAreWrittenAsSeventeenSignificantDigits) {
  // Edges of the layout ("%g" switches to an exponent below 1e-4 and from 1e17), exact ties that
  // round to even, roundings that carry into the next power of ten, and the range ends.
  std::vector<double> values = {1000000000000000.25,
                                1000000000000000.75,
                                0.5,
                                1e16,
                                1e17,
                                99999999999999999.0,
                                9.9999999999999999e-5,
                                1e-4,
                                1e-5,
                                0.001234,
                                123456789012345.67,
                                1e-11,
                                9e-12,
                                4503599627370496.5,
                                9007199254740993.0,
                                2.2250738585072014e-308,
                                1.7976931348623157e308,
                                -65.613616999999977,
                                3.0000000000000004,
                                1e22,
                                1e23};
  // Bit patterns, coordinates, and values scaled across the handled range, from a fixed sequence.
  std::mt19937_64 next(0x9E3779B97F4A7C15ULL);
  // Adds 6000 values, one of four kinds in turn by i % 4. Case 0 is raw bit patterns. Case 1 is
  // coordinates: r % 400000000 / 1e6 - 200 lies in [-200, 199.999999]. Case 2 is a 53-bit mantissa
  // scaled by 2^-100 to 2^39. The default case is an odd mantissa scaled by 2^0 to 2^-7.
  for (int i = 0; i < 6000; ++i) {
    const uint64_t r = next();
    double d;
    switch (i % 4) {
      case 0:
        std::memcpy(&d, &r, sizeof d);
        break;
      case 1:
        d = static_cast<double>(static_cast<int64_t>(r % 400000000)) / 1e6 - 200;
        break;
      case 2:
        d = std::ldexp(static_cast<double>(r >> 11), static_cast<int>(next() % 140) - 100);
        break;
      default:
        d = std::ldexp(static_cast<double>((r >> 11) | 1), -static_cast<int>(next() % 8));
        break;
    }
    // Raw bit patterns can be NaN or infinity, which the writer rejects (see
    // FailsWithTheFirstError), so only finite values are kept.
    if (std::isfinite(d)) values.push_back(d);
  }
  std::vector<Value> items;
  std::string wanted = "[";
  for (double d : values) {
    // 40 bytes is enough: the longest "%.17g" output, such as -2.2250738585072014e-308, is 24
    // characters plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", d);
    // The comma is decided before emplace_back, so it is left out only for the first item.
    wanted += (items.empty() ? "" : ",") + std::string(text);
    items.emplace_back(d);
  }
  wanted += "]";
  auto written = JSONCodecSerializing::JSONString(Value(base::Array::create(std::move(items), false)));
  ASSERT_TRUE(written);
  // On a mismatch, finds the first differing byte and prints an 80-character window starting up to
  // 40 bytes before it, instead of dumping the whole output.
  if (*written != wanted) {
    size_t at = 0;
    while (at < wanted.size() && (*written)[at] == wanted[at]) ++at;
    const size_t from = at > 40 ? at - 40 : 0;
    FAIL() << "written: " << written->substr(from, 80) << "\nwanted:  " << wanted.substr(from, 80);
  }
}

// Every length of integer, at both ends of its range and either sign, against printf.
TEST(JCSerializerTest, IntegersOfEveryLengthAreWrittenInFull) {
  std::vector<Value> items;
  std::string wanted = "[";
  auto add = [&](Value v, const std::string& text) {
    wanted += (items.empty() ? "" : ",") + text;
    items.push_back(std::move(v));
  };
  char text[32];
  // power holds 10^(digits-1), the smallest number with that many digits.
  uint64_t power = 1;
  for (int digits = 1; digits <= 20; ++digits) {
    // The 1-digit range starts at 0, not 1, so zero is covered.
    const uint64_t low = digits == 1 ? 0 : power;
    // For 20 digits, power * 10 - 1 would overflow, so the top is taken as the uint64 maximum,
    // 18446744073709551615.
    const uint64_t high = digits == 20 ? std::numeric_limits<uint64_t>::max() : power * 10 - 1;
    // Four samples per length. For 2 digits: 10, 11, (10 + 99) / 2 + 7 = 61, and 99.
    for (uint64_t u : {low, low + 1, (low + high) / 2 + 7, high}) {
      std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(u));
      add(Value(u), text);
      // The negative form is added only when the magnitude fits in int64.
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        std::snprintf(text, sizeof text, "%lld", -static_cast<long long>(u));
        add(Value(-static_cast<int64_t>(u)), text);
      }
    }
    // Stops multiplying at 10^19, because 10^20 does not fit in uint64.
    if (digits < 20) power *= 10;
  }
  // int64 min is added on its own: its magnitude exceeds int64 max, so the negation step above
  // never produces it.
  add(Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  wanted += "]";
  auto written = JSONCodecSerializing::JSONString(Value(base::Array::create(std::move(items), false)));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, wanted);
}

TEST(JCSerializerTest, ShortStringsEscapeEveryByteThatNeedsIt) {
  // Every length a string kept inside its value can have, with each kind of special byte at each
  // position, written with and without escaped slashes.
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""},      {"\\", "\\\\"}, {"\n", "\\n"},           {std::string(1, '\0'), "\\u0000"},
      {"\x1f", "\\u001f"}, {"/", "/"},     {"\xC3\xA9", "\xC3\xA9"}};
  // Each special byte is put at every position of an 'a' string of length 0 to 24. The unmodified
  // string is written alongside it as the first element.
  for (JCSerializeOptionFlags options : {JCSerializeOptionNone, JCSerializeOptionEscapeForwardSlashes}) {
    for (size_t length = 0; length <= 24; ++length) {
      for (const auto& [raw, escaped] : specials) {
        for (size_t at = 0; at <= length; ++at) {
          const std::string plain(length, 'a');
          const std::string text = plain.substr(0, at) + raw + plain.substr(at);
          // A slash becomes "\/" only when the slash-escaping option is set. Every other special
          // byte uses the same escape under both options.
          const std::string out = raw == "/" && options ? "\\/" : escaped;
          const std::string wanted =
              "[\"" + plain + "\",\"" + plain.substr(0, at) + out + plain.substr(at) + "\"]";
          auto written = JSONCodecSerializing::JSONStringWithOptions(array({plain, text}), options, nullptr);
          ASSERT_TRUE(written) << length << " " << at;
          ASSERT_EQ(*written, wanted) << "length " << length << ", at " << at << ", options " << options;
        }
      }
    }
  }
}

// The date goes to the block, which runs a nested JSONString. The nested result is embedded as a
// string, so its quotes come out escaped.
TEST(JCSerializerTest, BlockMayWriteJSONWhileTheWriterIsBusy) {
  // The block's own call must not share the outer call's output space.
  const Value outer =
      array({"before the nested call, long enough to live in a box", Value::date(1), "after"});
  auto text = JSONCodecSerializingBlockAdditions::JSONStringWithOptions(
      outer, 0,
      [](const Value&) {
        // value_or("failed") turns a failed nested write into a visible mismatch rather than
        // dereferencing an empty result.
        return Value(JSONCodecSerializing::JSONString(array({"nested", 1.5, array({})})).value_or("failed"));
      },
      nullptr);
  EXPECT_EQ(text,
            R"(["before the nested call, long enough to live in a box","[\"nested\",1.5,[]]","after"])");
  // And the kept space serves the next call cleanly.
  EXPECT_EQ(JSONCodecSerializing::JSONString(array({"x"})), "[\"x\"]");
}

TEST(JCSerializerTest, StringReceivers) {
  // JSONString accepts a bare string and quotes it.
  EXPECT_EQ(JSONCodecSerializing::JSONString(Value("ab")), "\"ab\"");
  // With the flag false, the string is written escaped but without surrounding quotes. With true,
  // as on the next line, it is quoted.
  EXPECT_EQ(JSONCodecSerializing::JSONStringWithOptions(Value("a\"b"), 0, false, nullptr), "a\\\"b");
  auto data = JSONCodecSerializing::JSONDataWithOptions(Value("ab"), 0, true, nullptr);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->view(), "\"ab\"");
  EXPECT_EQ(JSONCodecSerializing::JSONData(array({1}))->view(), "[1]");

  base::ErrorPtr error;
  // In the string form, a non-string input fails with the "expected a NSString" message.
  EXPECT_FALSE(JSONCodecSerializing::JSONStringWithOptions(Value(1), 0, true, &error));
  EXPECT_EQ(errorText(error), "Unable to serialize object class Number, expected a NSString.");
  // Without the flag argument, the top level must be an array or a dictionary, so a bare number
  // fails.
  EXPECT_FALSE(JSONCodecSerializing::JSONStringWithOptions(Value(1), 0, &error));
  EXPECT_EQ(errorText(error), "Unable to serialize object class Number, expected a NSArray or NSDictionary.");
  EXPECT_EQ(error->domain(), "JCErrorDomain");
  EXPECT_EQ(error->code(), -1);
}

// Each row must fail and report the message of its first bad value. The rows where a valid element
// comes first show that earlier good output does not rescue the write.
TEST(JCSerializerTest, FailsWithTheFirstError) {
  const struct {
    const char* what;
    Value value;
    std::string message;
  } cases[] = {
      {"NaN", array({std::nan("")}),
       "Floating point values must be finite.  JSON does not support NaN or Infinity."},
      {"infinity", array({1.0, -HUGE_VAL}),
       "Floating point values must be finite.  JSON does not support NaN or Infinity."},
      {"number key", dictionary({{1, "x"}}), "Key must be a string object."},
      {"date", array({1, Value::date(0)}), "Unable to serialize object class Date."},
      {"data", dictionary({{"d", base::Data(std::string("x"))}}), "Unable to serialize object class Data."},
      {"malformed UTF-8", array({std::string("a\xFF", 2)}), "Error converting UTF8."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base::ErrorPtr error;
    EXPECT_FALSE(JSONCodecSerializing::JSONStringWithOptions(c.value, 0, &error));
    EXPECT_EQ(errorText(error), c.message);
    // The overload without an error pointer must also return nothing.
    EXPECT_FALSE(JSONCodecSerializing::JSONString(c.value));
  }
  // The pretty path reports the same key error.
  base::ErrorPtr error;
  EXPECT_FALSE(
      JSONCodecSerializing::JSONStringWithOptions(dictionary({{1, "x"}}), JCSerializeOptionPretty, &error));
  EXPECT_EQ(errorText(error), "Key must be a string object.");
}

// The date's seconds are handed back as a number, so 86400 is written in its place. The block must
// run exactly once.
TEST(JCSerializerTest, UnsupportedValuesGoToTheBlockOnce) {
  const Value dated = array({Value::date(86400), "x"});
  int calls = 0;
  base::ErrorPtr error;
  auto text = JSONCodecSerializingBlockAdditions::JSONStringWithOptions(
      dated, 0,
      [&](const Value& v) {
        ++calls;
        return Value(v.dateValue());
      },
      &error);
  EXPECT_EQ(text, "[86400,\"x\"]");
  EXPECT_EQ(calls, 1);

  // A replacement that is itself unsupported fails instead of asking again.
  text = JSONCodecSerializingBlockAdditions::JSONStringWithOptions(
      dated, 0, [](const Value&) { return Value(base::Data(std::string("y"))); }, &error);
  EXPECT_FALSE(text);
  EXPECT_EQ(
      errorText(error),
      "Unable to serialize object class Data that was returned by the unsupported class formatter.  Original "
      "object class was Date.");

  // A replacement holding a long string that dies after its write is not mistaken for a later one.
  int n = 0;
  // Each replacement is a fresh long string. The output must show both numbers, 1 and 2, not the
  // first one twice.
  text = JSONCodecSerializingBlockAdditions::JSONStringWithOptions(
      array({Value::date(1), Value::date(2)}), 0,
      [&](const Value&) { return Value("replacement number " + std::to_string(++n) + " is long enough"); },
      &error);
  EXPECT_EQ(text, "[\"replacement number 1 is long enough\",\"replacement number 2 is long enough\"]");
}

// Turns a date into whole days: 172800 seconds / 86400 = "day 2".
struct DateWriter {
  Value write(const Value& v) {
    return Value("day " + std::to_string(static_cast<int>(v.dateValue() / 86400)));
  }
};

// The block or delegate may change the collections being written (or drop the value the caller
// passed): what is written is each collection as it was when its walk began, never freed memory.
struct ChangingWriter {
  std::function<void(const Value&)> change;
  Value write(const Value& v) {
    change(v);
    return Value("replaced");
  }
};

TEST(JCSerializerTest, BlockOrDelegateChangingTheCollectionsBeingWrittenGetsThemAsTheyWere) {
  const std::string text = "a text well beyond the inline limit";
  // The parsed tree has keys a, b (an array) and c. codecTree then inserts date 1 at index 1 of b
  // and adds key "d" holding date 2.
  const std::string json = "{\"a\":\"" + text + "\",\"b\":[\"" + text + "\",2],\"c\":\"" + text + "\"}";
  // The tree to write and its collections, each holding a date that the block replaces: the
  // array's is 1, the dictionary's 2.
  struct Tree {
    Value root;
    std::shared_ptr<base::Array> array;
    std::shared_ptr<base::Dictionary> dictionary;
  };
  auto codecTree = [&] {
    Tree t;
    t.root = JSONCodecDeserializing::mutableObjectFromJSONString(json);
    t.dictionary = t.root.dictionaryPtr();
    t.array = t.root["b"].arrayPtr();
    t.array->insertObject(Value::date(1), 1);
    t.dictionary->setObject(Value::date(2), "d");
    return t;
  };
  auto platformTree = [&] {
    Tree t;
    // Builds the same shape directly, without key "c".
    t.array = base::Array::create({text, Value::date(1), 2});
    t.dictionary = base::Dictionary::create({{"a", text}, {"b", t.array}, {"d", Value::date(2)}});
    t.root = Value(t.dictionary);
    return t;
  };
  const struct {
    const char* name;
    // Chooses the tree builder for the row. The last row builds its own small array instead.
    Tree (*make)(const std::function<Tree()>& codec, const std::function<Tree()>& platform);
    double changedAt;  // the date whose replacement changes the tree
    void (*change)(Tree& t);
  } cases[] = {
      {"the codec's array grows", [](auto& codec, auto&) { return codec(); }, 1,
       [](Tree& t) {
         for (int i = 0; i < 100; ++i)
           t.array->addObject("added " + std::to_string(i) + " beyond the inline limit");
       }},
      {"the codec's array is emptied", [](auto& codec, auto&) { return codec(); }, 1,
       [](Tree& t) { t.array->removeAllObjects(); }},
      {"the codec's dictionary grows", [](auto& codec, auto&) { return codec(); }, 2,
       [](Tree& t) {
         for (int i = 0; i < 100; ++i) t.dictionary->setObject(i, "added " + std::to_string(i));
       }},
      {"the codec's dictionary is emptied", [](auto& codec, auto&) { return codec(); }, 2,
       [](Tree& t) { t.dictionary->removeAllObjects(); }},
      {"the platform's array is emptied", [](auto&, auto& platform) { return platform(); }, 1,
       [](Tree& t) { t.array->removeAllObjects(); }},
      {"the platform's dictionary grows", [](auto&, auto& platform) { return platform(); }, 2,
       [](Tree& t) {
         for (int i = 0; i < 100; ++i) t.dictionary->setObject(i, "added " + std::to_string(i));
       }},
      {"the caller's value is dropped",
       [](auto&, auto&) {
         Tree t;
         t.root = array({Value::date(1), "a text well beyond the inline limit"});
         return t;
       },
       1, [](Tree& t) { t.root = Value(); }},
  };
  // Seven rows, each run plain and pretty, and each through both the block and the delegate.
  for (const auto& c : cases) {
    for (JCSerializeOptionFlags options : {JCSerializeOptionNone, JCSerializeOptionPretty}) {
      for (bool useDelegate : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (options ? ", pretty" : "") +
                     (useDelegate ? ", delegate" : ", block"));
        // What the same tree gives when nothing changes it.
        Tree same = c.make(codecTree, platformTree);
        // The expected text comes from an identical, freshly built tree written with no changes
        // made.
        auto wanted = JSONCodecSerializingBlockAdditions::JSONStringWithOptions(
            same.root, options, [](const Value&) { return Value("replaced"); }, nullptr);
        ASSERT_TRUE(wanted);
        Tree t = c.make(codecTree, platformTree);
        auto writer = std::make_shared<ChangingWriter>();
        bool changed = false;
        writer->change = [&](const Value& v) {
          // std::exchange makes the change run only on the first matching date, even if that date
          // is seen again.
          if (v.dateValue() == c.changedAt && !std::exchange(changed, true)) c.change(t);
        };
        base::ErrorPtr error;
        auto written = useDelegate
                           ? JSONCodecSerializing::JSONStringWithOptions(t.root, options, writer,
                                                                         &ChangingWriter::write, &error)
                           : JSONCodecSerializingBlockAdditions::JSONStringWithOptions(
                                 t.root, options, [&](const Value& v) { return writer->write(v); }, &error);
        // Confirms the change really happened, so an equal result is not just a tree left
        // untouched.
        EXPECT_TRUE(changed);
        EXPECT_EQ(written, wanted) << errorText(error);
      }
    }
  }
}

TEST(JCSerializerTest, UnsupportedValuesGoToTheDelegate) {
  auto delegate = std::make_shared<DateWriter>();
  base::ErrorPtr error;
  auto text = JSONCodecSerializing::JSONStringWithOptions(array({Value::date(172800)}), 0, delegate,
                                                          &DateWriter::write, &error);
  EXPECT_EQ(text, "[\"day 2\"]");
  try {
    JSONCodecSerializing::JSONStringWithOptions(
        array({}), 0, delegate, static_cast<Value (DateWriter::*)(const Value&)>(nullptr), &error);
    // Reached only if no exception was thrown.
    ADD_FAILURE() << "no exception";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    EXPECT_EQ(e.reason(), "The delegate argument is not NULL, but the selector argument is NULL.");
  }
}

TEST(JCSerializerTest, RepeatedStringsAreWrittenIdentically) {
  // Parsed equal strings share one payload, which the writer copies from its earlier output.
  const std::string text =
      R"(["a string \"long\" enough for the heap","a string \"long\" enough for the heap",)"
      R"({"a string \"long\" enough for the heap":"a string \"long\" enough for the heap"}])";
  Value v = JSONCodecDeserializing::objectFromJSONString(text);
  // Confirms both strings share one buffer, so the writer's path for repeated strings is what gets
  // exercised.
  ASSERT_EQ(v[0].stringView().data(), v[1].stringView().data());
  EXPECT_EQ(JSONCodecSerializing::JSONString(v), text);
}

TEST(JCSerializerTest, SelfContainingContainerIsAnError) {
  // a holds 1 and then itself, which the writer must report as an error rather than recurse
  // forever.
  auto a = base::Array::create();
  a->addObject(1);
  a->addObject(Value(a));
  base::ErrorPtr error;
  EXPECT_FALSE(JSONCodecSerializing::JSONStringWithOptions(Value(a), 0, &error));
  EXPECT_EQ(errorText(error), "Unable to serialize a container that contains itself.");
  // Empties a so that it no longer holds itself.
  a->removeAllObjects();  // break the cycle

  // The same container twice side by side is fine.
  auto shared = base::Array::create({1}, false);
  // The same array appearing twice as siblings is not a cycle, and it is written twice.
  EXPECT_EQ(JSONCodecSerializing::JSONString(array({Value(shared), Value(shared)})), "[[1],[1]]");
}

TEST(JCSerializerTest, NestingDepthIsBounded) {
  // One array plus 511 wrappings gives 512 levels, the most that is accepted.
  Value v = array({});
  for (int i = 1; i < 512; ++i) v = array({v});
  auto text = JSONCodecSerializing::JSONString(v);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::string(512, '[') + std::string(512, ']'));
  base::ErrorPtr error;
  // One more wrapping makes 513 levels and must fail with the depth message.
  EXPECT_FALSE(JSONCodecSerializing::JSONStringWithOptions(array({v}), 0, &error));
  EXPECT_EQ(errorText(error), "Maximum nesting depth of 512 exceeded.");
}

TEST(JCSerializerTest, RoundTripsThroughTheParser) {
  const std::string text =
      R"({"code":200,"data":{"list":[{"id":18446744073709551615,"name":"\u4e2d\u6587","ok":true,"rate":0.5,)"
      R"("tags":[],"none":null,"neg":-42,"esc":"tab\there \"quoted\" back\\slash"}]},"message":"ok"})";
  Value parsed = JSONCodecDeserializing::objectFromJSONString(text);
  ASSERT_TRUE(parsed.isDictionary());
  for (JCSerializeOptionFlags options :
       {JCSerializeOptionNone, JCSerializeOptionPretty, JCSerializeOptionEscapeUnicode,
        JCSerializeOptionEscapeForwardSlashes}) {
    // Whatever each option changes about the layout or the escaping, parsing the output must give
    // back an equal value.
    auto written = JSONCodecSerializing::JSONStringWithOptions(parsed, options, nullptr);
    ASSERT_TRUE(written) << options;
    Value again = JSONCodecDeserializing::objectFromJSONString(*written);
    EXPECT_EQ(again, parsed) << *written;
  }
}

}  // namespace
