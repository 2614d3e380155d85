// The Weibo kit's JSON is the project's codec under the kit's names: the same documents give the
// same values and texts; only the error domain, the word in the messages and the container names
// in exception texts differ.
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "platform/base/exception.h"
#include "platform/base/strings.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

namespace {

using namespace WBSDKJSONCodecDeserializing;
using namespace WBSDKJSONCodecSerializing;

// Each document goes through both decoders, which must give equal values, and through the compact
// and pretty writers, which must give equal texts. The documents cover a duplicate key, an integer
// at the top of the unsigned 64-bit range, a surrogate pair, negative zero and an empty object.
// Data input decodes the same as string input.
TEST(WBSDKJSONCodec, DocumentsReadAndWriteAsThroughTheCodec) {
  const char* documents[] = {
      R"({"aid":"01Ab","sub":"_2A","n":-3,"big":18446744073709551615,"d":0.1,"t":true,"z":null})",
      R"([1,[2,[3,{"k":"\u4e2d\ud83d\ude00"}]],"",-0])",
      R"({"a":1,"a":2})",
      "{}",
  };
  for (const char* doc : documents) {
    base::Value ours = weibosdk_objectFromWBSDKJSONString(doc);
    base::Value codec = JSONCodecDeserializing::objectFromJSONString(doc);
    ASSERT_FALSE(ours.isNil()) << doc;
    EXPECT_EQ(ours, codec) << doc;
    EXPECT_EQ(weibosdk_WBSDKJSONString(ours), JSONCodecSerializing::JSONString(codec)) << doc;
    base::ErrorPtr error;
    EXPECT_EQ(weibosdk_WBSDKJSONStringWithOptions(ours, JCSerializeOptionPretty, &error),
              JSONCodecSerializing::JSONStringWithOptions(codec, JCSerializeOptionPretty, nullptr))
        << doc;
    EXPECT_EQ(weibosdk_objectFromWBSDKJSONData(base::Data(std::string(doc))), codec) << doc;
  }
  // A quote inside a string is escaped with a backslash.
  EXPECT_EQ(weibosdk_WBSDKJSONString(base::Value("a\"b")), "\"a\\\"b\"");
}

// Three parse failures: trailing text, a cut-off array, and a scalar at the top level. The kit's
// error has its own domain, code -1, and the line-number key under the kit's name.
TEST(WBSDKJSONCodec, ErrorsCarryTheKitsDomainAndWord) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[1] x",
       "A valid WBSDKJSON object was parsed but there were additional non-white-space characters "
       "remaining."},
      {"[1,", "Reached the end of the buffer."},
      {"\"scalar\"", "Expected either '[' or '{'."},
  };
  for (const auto& c : cases) {
    base::ErrorPtr ours, codec;
    EXPECT_TRUE(weibosdk_objectFromWBSDKJSONStringWithParseOptions(c.text, 0, &ours).isNil());
    EXPECT_TRUE(JSONCodecDeserializing::objectFromJSONStringWithParseOptions(c.text, 0, &codec).isNil());
    ASSERT_TRUE(ours && codec) << c.text;
    EXPECT_EQ(ours->domain(), "WBSDKJCErrorDomain");
    EXPECT_EQ(ours->code(), -1);
    EXPECT_EQ(codec->domain(), "JCErrorDomain");
    EXPECT_NE(ours->localizedDescription().find(c.message), std::string::npos)
        << ours->localizedDescription();
    // The same error otherwise: the codec's text with its word replaced.
    EXPECT_EQ(ours->localizedDescription(),
              base::stringByReplacingOccurrencesOfString(codec->localizedDescription(), "JSON", "WBSDKJSON"));
    EXPECT_TRUE(ours->userInfo().objectForKey(std::string_view("WBSDKJCLineNumberKey")));
  }

  base::ErrorPtr error;
  // NaN cannot be written: the call gives nothing and sets an error in the kit's domain.
  auto nan = base::Array::create({base::Value(std::nan(""))});
  EXPECT_FALSE(weibosdk_WBSDKJSONStringWithOptions(base::Value(nan), 0, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "WBSDKJCErrorDomain");
  EXPECT_EQ(error->localizedDescription(),
            "Floating point values must be finite.  WBSDKJSON does not support NaN or Infinity.");

  // Empty data: nothing, and no error.
  error = base::Error::make("x", 1, "set");
  EXPECT_TRUE(weibosdk_objectFromWBSDKJSONDataWithParseOptions(base::Data(), 0, &error).isNil());
  EXPECT_FALSE(error);
}

// Divides dateValue by 86400, so a date of 172800 becomes 2.
struct DayWriter {
  base::Value write(const base::Value& v) { return base::Value(static_cast<int>(v.dateValue() / 86400)); }
};

// The string forms with and without quotes, and the delegate and block forms for unsupported values.
TEST(WBSDKJSONCodec, StringAndFallbackForms) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::optional<base::Data> data;
    const char* expected;
  };
  // A date has no JSON form. The delegate and the block both replace it with its day count, so
  // [date(172800), "x"] is written as [2,"x"].
  const base::Value dated(base::Array::create({base::Value::date(172800), base::Value("x")}));
  auto delegate = std::make_shared<DayWriter>();
  auto block = [](const base::Value& v) { return base::Value(static_cast<int>(v.dateValue() / 86400)); };
  // The bool chooses how a lone string is written: true writes it as a quoted JSON string, false
  // writes only its escaped content. With options 16 the slash comes out as `\/`; with 0 it stays
  // bare. Each form must give the same bytes as a string and as data.
  const Case cases[] = {
      {"quoted", weibosdk_WBSDKJSONStringWithOptions(base::Value("a\"/b"), 0, true, nullptr),
       weibosdk_WBSDKJSONDataWithOptions(base::Value("a\"/b"), 0, true, nullptr), R"("a\"/b")"},
      {"unquoted", weibosdk_WBSDKJSONStringWithOptions(base::Value("a\"/b"), 16, false, nullptr),
       weibosdk_WBSDKJSONDataWithOptions(base::Value("a\"/b"), 16, false, nullptr), R"(a\"\/b)"},
      {"delegate", weibosdk_WBSDKJSONStringWithOptions(dated, 0, delegate, &DayWriter::write, nullptr),
       weibosdk_WBSDKJSONDataWithOptions(dated, 0, delegate, &DayWriter::write, nullptr), R"([2,"x"])"},
      {"block", WBSDKJSONCodecSerializingBlockAdditions::weibosdk_WBSDKJSONStringWithOptions(dated, 0, block),
       WBSDKJSONCodecSerializingBlockAdditions::weibosdk_WBSDKJSONDataWithOptions(dated, 0, block),
       R"([2,"x"])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.expected) << c.name;
    ASSERT_TRUE(c.data) << c.name;
    EXPECT_EQ(c.data->view(), c.expected) << c.name;
  }
  base::ErrorPtr error;
  // An array asked for in the string form is refused with an error that names the expected type.
  // The dated array without a fallback fails in the kit's domain.
  EXPECT_FALSE(weibosdk_WBSDKJSONStringWithOptions(base::Value(base::Array::create()), 0, true, &error));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->localizedDescription().ends_with(", expected a NSString."))
      << error->localizedDescription();
  EXPECT_FALSE(weibosdk_WBSDKJSONStringWithOptions(dated, 0, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kWBSDKJCErrorDomain);
}

// Escaping every non-ASCII character reads the text as strictly as the decoder: a noncharacter is
// refused; without the escape its bytes are copied as they are.
TEST(WBSDKJSONCodec, EscapedTextRefusesNoncharacters) {
  // Tries three noncharacters from two planes, one of them after a letter. With options 2 each is
  // refused with the decoder's UTF-8 error; with options 0 the bytes pass through unchanged.
  for (const char* text : {"\xEF\xBF\xBE", "a\xEF\xB7\x90", "\xF0\x9F\xBF\xBF"}) {  // FFFE, FDD0, 1FFFF
    const base::Value doc(base::Array::create({base::Value(std::string(text))}));
    base::ErrorPtr error;
    EXPECT_FALSE(weibosdk_WBSDKJSONStringWithOptions(doc, 2, &error)) << text;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Error converting UTF8.");
    EXPECT_EQ(weibosdk_WBSDKJSONStringWithOptions(doc, 0, &error), "[\"" + std::string(text) + "\"]");
  }
  base::ErrorPtr error;
  // The emoji becomes its surrogate-pair escape, and U+FFFD, which is not a noncharacter, is
  // escaped rather than refused.
  EXPECT_EQ(weibosdk_WBSDKJSONStringWithOptions(
                base::Value(base::Array::create({base::Value("\xF0\x9F\x98\x80\xEF\xBF\xBD")})), 2, &error),
            R"(["\ud83d\ude00\ufffd"])");
}

// Parsed containers report the kit's class names. A plain parse gives an immutable array whose
// insert throws with the kit's name in the reason, while the mutable parse gives a dictionary.
TEST(WBSDKJSONCodec, ContainersAreNamedForTheKit) {
  base::Value array = weibosdk_objectFromWBSDKJSONString("[1]");
  ASSERT_TRUE(array.isArray());
  EXPECT_EQ(array.array()->className(), "WBSDKJCArray");
  try {
    array.arrayPtr()->insertObject(base::Value(2), 0);
    ADD_FAILURE() << "a read-only array took an object";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.reason(),
              "*** -[WBSDKJCArray insertObject:atIndex:]: mutating method sent to immutable object");
  }
  base::Value dict = weibosdk_mutableObjectFromWBSDKJSONString(R"({"a":1})");
  ASSERT_TRUE(dict.isDictionary());
  EXPECT_EQ(dict.dictionary()->className(), "WBSDKJCDictionary");
  // A decoder built with 16 as its option throws.
  EXPECT_THROW(WBSDKJSONDecoder(16), base::Exception);
}

}  // namespace
