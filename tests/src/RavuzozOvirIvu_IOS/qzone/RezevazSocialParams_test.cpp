// The social actions' destinations by QZone version, and their parameter sets in both forms, in the
// order they are sent.
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazSocialParams.h"

#include <gtest/gtest.h>

namespace {

using Action = RezevazSocialAction;
using Form = RezevazSocialForm;

const RezevazSocialSession kSession{"100", "OPENID", "TOKEN", "DIGEST"};

// Joins the entries as "key=value" pairs with "&", in the dictionary's own order and with no
// escaping. The expected strings therefore check both the order the keys are sent in and the raw
// values, such as "来玩" left unencoded. An empty value shows as "key=".
std::string line(const std::shared_ptr<base::Dictionary>& d) {
  std::string out;
  d->enumerate([&](const base::Value& k, const base::Value& v) {
    out += (out.empty() ? "" : "&") + k.str() + "=" + v.str();
    return true;
  });
  return out;
}

TEST(RezevazSocialParamsTest, WhereEachActionGoesByQZoneVersion) {
  struct Case {
    Action action;
    const char* type;
    // Story's command is empty.
    const char* command;  // from version 4
    const char* title;    // of the page
  } cases[] = {
      {Action::Story, nullptr, "", "分享"},
      {Action::Invitation, nullptr, "AppInvitation", "应用邀请"},
      {Action::Challenge, "pk", "AppChallenge", "发送挑战"},
      {Action::Challenge, "brag", "AppChallenge", "向TA炫耀"},
      {Action::Gift, "request", "AppGiftRequest", "请求礼物"},
      {Action::Gift, "freegift", "AppGiftRequest", "赠送礼物"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(RezevazSocialParams::command(c.action), c.command);
    EXPECT_EQ(RezevazSocialParams::windowTitle(c.action, c.type ? RezevazText(c.type) : std::nullopt),
              c.title);
    for (int version = 0; version <= 5; ++version) {
      // Only non-story actions switch to the client form, and only from version 4. For example, an
      // invitation at version 3 is Page and at 4 is Client, while a story at 5 is still Page.
      const bool client = c.action != Action::Story && version >= 4;
      EXPECT_EQ(RezevazSocialParams::formFor(c.action, version), client ? Form::Client : Form::Page)
          << version;
    }
  }
}

TEST(RezevazSocialParamsTest, ParameterSetsInBothForms) {
  using P = RezevazSocialParams;
  // An unset text is sent as an empty value. For example, the invitation page case has none for
  // its source and expects a trailing "source=".
  const RezevazText none;
  struct Case {
    const char* what;
    std::shared_ptr<base::Dictionary> params;
    const char* expected;
  } cases[] = {
      {"invitation page", P::invitation(kSession, Form::Page, " 来玩\n", "http://i/p.png", none),
       "iface=AppInvitation&platform=iosqz&oauth_consumer_key=100&openid=OPENID&access_token=TOKEN&"
       "encrytoken=DIGEST&desc=来玩&picurl=http://i/p.png&source="},
      {"invitation client", P::invitation(kSession, Form::Client, "来玩", none, "src"),
       "appid=100&hopenid=OPENID&keytype=0x80&keystr=TOKEN&platform=iosqz&desc=来玩&picurl=&app_custom=src"},
      {"challenge page", P::challenge(kSession, Form::Page, "A,B", "pk", "img", " msg ", "s"),
       "iface=AppChallenge&platform=iosqz&oauth_consumer_key=100&openid=OPENID&access_token=TOKEN&"
       "encrytoken=DIGEST&receiver=A,B&type=pk&img=img&msg=msg&source=s"},
      {"challenge client pk", P::challenge(kSession, Form::Client, "A", "pk", "img", "m", "s"),
       "appid=100&hopenid=OPENID&keytype=0x80&keystr=TOKEN&platform=iosqz&receiver=A&typeid=53&picurl=img&"
       "sendmsg=m&app_custom=s"},
      {"challenge client brag", P::challenge(kSession, Form::Client, "A", "brag", none, none, none),
       "appid=100&hopenid=OPENID&keytype=0x80&keystr=TOKEN&platform=iosqz&receiver=A&typeid=52&picurl=&"
       "sendmsg=&app_custom="},
      {"gift page", P::gift(kSession, Form::Page, "A", "X", "S", 1, "request", "礼", "m", "img", "s"),
       "iface=AppGiftRequest&platform=iosqz&oauth_consumer_key=100&openid=OPENID&access_token=TOKEN&"
       "encrytoken=DIGEST&receiver=A&type=request&title=礼&img=img&msg=m&source=s&exclude=X&specified=S&only="
       "1"},
      {"gift client freegift",
       P::gift(kSession, Form::Client, "A", none, none, -2, "freegift", "礼", "m", "i", "s"),
       "appid=100&hopenid=OPENID&keytype=0x80&keystr=TOKEN&platform=iosqz&receiver=A&typeid=1&title=礼&"
       "picurl=i&sendmsg=m&app_custom=s&exclude=&specified=&only=-2"},
  };
  // The expected strings show the surrounding spaces and newlines trimmed from text (" msg "
  // becomes "msg"). The client form renames keys (picurl, sendmsg, app_custom) and gives a typeid
  // in place of type. The gift's "only" number passes through unchanged, even at -2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(line(c.params), c.expected);
  }

  // A challenge needs a non-empty receiver and a type that matches exactly: "PK" fails where "pk"
  // passes.
  EXPECT_TRUE(P::challengeValid("A", "brag"));
  EXPECT_FALSE(P::challengeValid("", "pk"));
  EXPECT_FALSE(P::challengeValid("A", "PK"));
  // A gift with no type is refused.
  EXPECT_TRUE(P::giftValid("freegift"));
  EXPECT_FALSE(P::giftValid(none));
}

TEST(RezevazSocialParamsTest, StoryKeepsTheCallersEntriesAndAddsItsOwn) {
  auto params = base::Dictionary::create({{"title", base::Value("  标题\n")},
                                          {"userData", base::Value("private")},
                                          {"url", base::Value("http://s/")},
                                          {"source", base::Value("mine")}});
  // The result keeps the caller's title (trimmed) and url and drops userData. It replaces the
  // caller's "source" value with "4", then appends its own keys after the caller's. The receiver
  // list joins only the string entries with commas, so 3LL is left out and the list reads "F1,F2".
  auto story =
      RezevazSocialParams::story(kSession, *params, {base::Value("F1"), base::Value(3LL), base::Value("F2")});
  EXPECT_EQ(line(story),
            "title=标题&url=http://s/&source=4&iface=SendStory&platform=iosqz&access_token=TOKEN&keytype=21&"
            "openid=OPENID&oauth_consumer_key=100&receiver=F1,F2");
  // With an empty dictionary and no receivers, only the kit's own keys remain and receiver is
  // empty.
  EXPECT_EQ(line(RezevazSocialParams::story(kSession, *base::Dictionary::create(), {})),
            "source=4&iface=SendStory&platform=iosqz&access_token=TOKEN&keytype=21&openid=OPENID&"
            "oauth_consumer_key=100&receiver=");
}

}  // namespace
