/*
 * Checks how WeiboUser turns a parsed JSON reply into a user and how its type-cast helpers read
 * values. Each test parses text with the kit's JSON codec through json(), builds a user with
 * userWithDictionary, and may then feed it further replies through updateWithDictionary, which
 * refills fields from the new reply and clears those it lacks. Numbers and booleans come out as
 * text and truth values. A text id gives a new user no userID and leaves an existing userID as it
 * was. The last test pins the exact layout of debugDescription.
 */
#include "src/WeiboSDK/network/WeiboUser.h"

#include <gtest/gtest.h>

#include "src/WeiboSDK/core/WBSDKJSONCodec.h"

namespace {

// Parses with the same codec the kit uses, so the values carry that codec's number, bool and null
// types.
base::Value json(const char* text) {
  return WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONString(text);
}

TEST(WeiboUserTest, BuildsFromAReplyKeepingNumbersAsTextAndClearingWhatIsMissing) {
  const base::Value reply = json(R"({"id":123,"screen_name":"x","followers_count":42,"verified":true})");
  // The numbers 123 and 42 become the text "123" and "42"; keys absent from the reply stay empty
  // and flags false.
  auto user = WeiboUser::userWithDictionary(reply);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->userID, "123");
  EXPECT_EQ(user->followersCount, "42");
  EXPECT_EQ(user->screenName, "x");
  EXPECT_TRUE(user->isVerified);
  EXPECT_FALSE(user->isFollowingMe);
  EXPECT_EQ(user->name, std::nullopt);
  EXPECT_EQ(user->credit_score, std::nullopt);
  EXPECT_EQ(user->star, std::nullopt);
  // The reply is kept whole as originParaDict.
  EXPECT_TRUE(user->originParaDict == reply);

  // A second update clears what the new reply lacks; a text "id" leaves the id as it was.
  EXPECT_TRUE(user->updateWithDictionary(json(R"({"id":"777","city":"1","lang":"zh"})")));
  EXPECT_EQ(user->userID, "123");
  EXPECT_EQ(user->city, "1");
  EXPECT_EQ(user->screenName, std::nullopt);
  EXPECT_FALSE(user->isVerified);
  // A numeric 124 does replace the id; city, absent this time, is cleared, and "lang" fills
  // language.
  EXPECT_TRUE(user->updateWithDictionary(json(R"({"id":124,"lang":"zh"})")));
  EXPECT_EQ(user->userID, "124");
  EXPECT_EQ(user->city, std::nullopt);
  EXPECT_EQ(user->language, "zh");
}

TEST(WeiboUserTest, RefusesValuesWithoutAnIdAndLeavesTheUserAlone) {
  // Refused: an object without "id", an array even when it holds one, a plain string, and nil.
  EXPECT_FALSE(WeiboUser::userWithDictionary(json(R"({"screen_name":"x"})")));
  EXPECT_FALSE(WeiboUser::userWithDictionary(json(R"([{"id":1}])")));
  EXPECT_FALSE(WeiboUser::userWithDictionary(base::Value("id")));
  EXPECT_FALSE(WeiboUser::userWithDictionary(base::Value()));
  // A text id makes a user without a userID.
  auto textual = WeiboUser::userWithDictionary(json(R"({"id":"123"})"));
  ASSERT_TRUE(textual);
  EXPECT_EQ(textual->userID, std::nullopt);

  auto user = WeiboUser::userWithDictionary(json(R"({"id":5,"city":"c"})"));
  // Each refused update (missing id, array, string) returns false and changes no field.
  for (const char* bad : {R"({"city":"d"})", R"([1])", R"("s")"}) {
    EXPECT_FALSE(user->updateWithDictionary(json(bad))) << bad;
    EXPECT_EQ(user->city, "c") << bad;
    EXPECT_EQ(user->userID, "5") << bad;
  }
}

TEST(WeiboUserTest, TypeCastsReadTextAndTruthWhateverTheJSONType) {
  const base::Value d = json(
      R"({"s":"abc","n":42,"f":1.5,"t":true,"no":false,"z":0,"st":"true","sf":"false","sy":"  +0Yes","s9":"9",)"
      R"("null":null,"arr":[1],"obj":{}})");
  struct Case {
    const char* key;
    std::optional<std::string> text;
    bool truth;
  } cases[] = {
      {"s", "abc", false},
      {"n", "42", true},
      {"f", "1.5", true},
      {"t", "1", true},
      {"no", "0", false},
      {"z", "0", false},
      {"st", "true", true},
      {"sf", "false", false},
      {"sy", "  +0Yes", true},
      {"s9", "9", true},
      {"null", std::nullopt, false},
      {"arr", std::nullopt, false},
      {"obj", std::nullopt, false},
      {"missing", std::nullopt, false},
  };
  // Numbers print as written (42, 1.5), JSON booleans as "1" or "0", strings pass through, while
  // null, arrays, objects and missing keys give none; truth is false for "abc" and "false" but
  // true for "  +0Yes" and "9".
  for (const auto& c : cases) {
    EXPECT_EQ(WeiboSDKTypeCastUtl::weibosdk_stringForKey(d, c.key), c.text) << c.key;
    EXPECT_EQ(WeiboSDKTypeCastUtl::weibosdk_boolForKey(d, c.key), c.truth) << c.key;
  }
  // An array is not a dictionary, so even key "0" reads nothing.
  EXPECT_EQ(WeiboSDKTypeCastUtl::weibosdk_stringForKey(json("[1]"), "0"), std::nullopt);
}

TEST(WeiboUserTest, DebugDescriptionPrintsEveryTextAndTruthInItsPlace) {
  // verified holds the text "t" and geo_enabled the number 1; both print as 1.
  auto user =
      WeiboUser::userWithDictionary(json(R"({"id":9,"block_word":"w","geo_enabled":1,"verified":"t"})"));
  const std::string text = user->debugDescription();
  // Fields print as name=value joined by "," and a line break with varying leading blanks, missing
  // text as (null) and flags as 0 or 1; the label block[_word is matched exactly as printed.
  EXPECT_EQ(text.rfind("WeiboUser: \nuserID=9,\n userClass=(null),\n screenName=(null),", 0), 0u) << text;
  EXPECT_NE(text.find("\n block[_word=w,\nblock_app=(null),\n credit_score=(null),\n isFollowingMe=0,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("isAllowAllComment=0,\n isGeoEnabled=1,\n isVerified=1"), std::string::npos) << text;
  // isVerified is the last entry, with no separator after it.
  EXPECT_EQ(text.substr(text.size() - 12), "isVerified=1");
}

}  // namespace
