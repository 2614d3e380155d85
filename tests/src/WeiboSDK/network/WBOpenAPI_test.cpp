// The Open API calls against the hotspot world's Weibo host over TLS: where each goes, with which
// method and parameters (the world checks every "oauth_sign" with its own computation), what the
// handler gets, token renewal and revocation; and the reply conversions on replies of any shape.
#include "src/WeiboSDK/network/WBOpenAPI.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/log.h"
#include "platform/net/cookie_store.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/network/WeiboUser.h"
#include "tests/src/WeiboSDK/weibo_world.h"

namespace {

using hotspot::kWeiboLoopbackFriendUid;
using hotspot::kWeiboLoopbackStrangerUid;
using hotspot::kWeiboLoopbackUid;

// Parses text with the kit's JSON codec; used both to feed convertResult and to read the "data"
// field the world received.
base::Value json(const char* text) {
  return WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONString(text);
}

// Gives null when the value does not hold a WeiboUser, so ASSERT_TRUE(userIn(...)) checks that a
// conversion built a user.
std::shared_ptr<WeiboUser> userIn(const base::Value& v) {
  return v.as<WeiboUser>();
}

struct Outcome {
  bool done = false;
  base::Value result;
  base::ErrorPtr error;
};

// Before each test, issues a fresh token pair for kWeiboLoopbackUid from the world, so a token
// revoked or renewed in one test does not affect another.
class WBOpenAPITest : public WeiboWorldTest {
 protected:
  void SetUp() override {
    WeiboWorldTest::SetUp();
    token_ = api().issueToken(kWeiboLoopbackUid);
  }
  // Builds CallArgs in member order: the access token, the given other parameters, null for the
  // third member, and a handler that stores its result in outcome_.
  WBOpenAPI::CallArgs args(WBOpenAPI::Params other = nullptr) {
    return {token_.accessToken, std::move(other), nullptr,
            [this](WBHttpRequest&, const base::Value& result, const base::ErrorPtr& error) {
              outcome_ = {true, result, error};
            }};
  }
  // Resets outcome_ before starting, so a done flag left by an earlier call cannot end the wait.
  // It returns a copy of the finished outcome.
  Outcome run(const std::function<void()>& start) {
    outcome_ = {};
    start();
    EXPECT_TRUE(spinUntil([&] { return outcome_.done; }));
    return outcome_;
  }

  hotspot::WeiboApi::TokenPair token_;
  Outcome outcome_;
};

// For each call, checks the world's record of method, path and fields against the table. "unknown
// path" marks calls the world has no handler for. The handler must get an error exactly when the
// world names a problem.
TEST_F(WBOpenAPITest, EachCallGoesToItsPathSignedWithItsOwnParameters) {
  const std::string friendUid = kWeiboLoopbackFriendUid;
  struct Case {
    const char* name;
    std::function<void(WBOpenAPI::CallArgs)> start;
    const char* method;
    const char* path;
    std::vector<std::pair<const char*, std::string>> fields;
    const char* problem;  // what the world says of the call
  } cases[] = {
      {"profile",
       [&](WBOpenAPI::CallArgs a) { WBOpenAPI::requestForUserProfile(friendUid, std::move(a)); },
       "GET",
       "/2/users/show.json",
       {{"uid", friendUid}},
       ""},
      {"friends",
       [&](WBOpenAPI::CallArgs a) { WBOpenAPI::requestForFriendsListOfUser(friendUid, std::move(a)); },
       "GET",
       "/2/friendships/friends.json",
       {{"uid", friendUid}},
       ""},
      {"friend ids",
       [&](WBOpenAPI::CallArgs a) { WBOpenAPI::requestForFriendsUserIDListOfUser(friendUid, std::move(a)); },
       "GET",
       "/2/friendships/friends/ids.json",
       {{"uid", friendUid}},
       ""},
      {"followers",
       [&](WBOpenAPI::CallArgs a) { WBOpenAPI::requestForFollowersListOfUser(friendUid, std::move(a)); },
       "GET",
       "/2/friendships/followers.json",
       {{"uid", friendUid}},
       ""},
      {"in common",
       [&](WBOpenAPI::CallArgs a) {
         // "7" is sent as "suid" beside "uid".
         WBOpenAPI::requestForCommonFriendsListBetweenUser(friendUid, "7", std::move(a));
       },
       "GET",
       "/2/friendships/friends/in_common.json",
       {{"uid", friendUid}, {"suid", "7"}},
       "unknown path"},
      {"friendship",
       [&](WBOpenAPI::CallArgs a) {
         WBOpenAPI::requestForFriendshipDetailBetweenTargetUser(friendUid, kWeiboLoopbackUid, std::move(a));
       },
       "GET",
       "/2/friendships/show.json",
       {{"target_id", friendUid}, {"source_id", kWeiboLoopbackUid}},
       ""},
      {"follow",
       [&](WBOpenAPI::CallArgs a) {
         // The stranger is not yet followed, so the follow request creates a new relation.
         WBOpenAPI::requestForFollowAUser(kWeiboLoopbackStrangerUid, std::move(a));
       },
       "POST",
       "/2/friendships/create.json",
       {{"uid", kWeiboLoopbackStrangerUid}},
       ""},
      {"unfollow",
       [&](WBOpenAPI::CallArgs a) {
         WBOpenAPI::requestForCancelFollowAUser(kWeiboLoopbackStrangerUid, std::move(a));
       },
       "POST",
       "/2/friendships/destroy.json",
       {{"uid", kWeiboLoopbackStrangerUid}},
       ""},
      {"remove follower",
       [&](WBOpenAPI::CallArgs a) { WBOpenAPI::requestForRemoveFollowerUser(friendUid, std::move(a)); },
       "POST",
       "/2/friendships/followers/destroy.json",
       {{"uid", friendUid}},
       "unknown path"},
      {"repost",
       [&](WBOpenAPI::CallArgs a) { WBOpenAPI::requestForRepostAStatus("4000000", "再转", std::move(a)); },
       "POST",
       "/2/statuses/repost.json",
       {{"id", "4000000"}, {"status", "再转"}},
       ""},
      {"status ids",
       [&](WBOpenAPI::CallArgs a) { WBOpenAPI::requestForStatusIDsFromCurrentUser(friendUid, std::move(a)); },
       "GET",
       "/2/statuses/user_timeline/ids.json",
       {{"uid", friendUid}},
       ""},
      {"game object",
       [&](WBOpenAPI::CallArgs a) { WBOpenAPI::addGameObject("g1", std::move(a)); },
       "POST",
       "/2/proxy/darwin/graph/game/object/add.json",
       {{"uid", "g1"}},
       "unknown path"},
      {"game score",
       [&](WBOpenAPI::CallArgs a) { WBOpenAPI::requestForGameScore("g1", std::move(a)); },
       "GET",
       "/2/proxy/darwin/graph/game/score/read_player.json",
       {{"uid", "g1"}},
       "unknown path"},
      {"achievement gain",
       [&](WBOpenAPI::CallArgs a) { WBOpenAPI::addGameAchievementGain("g1", std::move(a)); },
       "POST",
       "/2/proxy/darwin/graph/game/achievement/gain/add.json",
       {{"uid", "g1"}},
       "unknown path"},
      {"share text",
       [&](WBOpenAPI::CallArgs a) {
         // With neither picture nor URL the call goes to update.json; the next case, with a URL,
         // goes to upload_url_text.json.
         WBOpenAPI::requestForShareAStatus("你好", nullptr, std::nullopt, std::move(a));
       },
       "POST",
       "/2/statuses/update.json",
       {{"status", "你好"}},
       ""},
      {"share url",
       [&](WBOpenAPI::CallArgs a) {
         WBOpenAPI::requestForShareAStatus("pic", nullptr, std::string("https://p.example/a.png"),
                                           std::move(a));
       },
       "POST",
       "/2/statuses/upload_url_text.json",
       {{"status", "pic"}, {"url", "https://p.example/a.png"}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // args() is built anew for each case, because each start lambda moves its CallArgs into the
    // call.
    Outcome out = run([&] { c.start(args()); });
    const auto call = lastCall();
    EXPECT_EQ(call.method, c.method);
    EXPECT_EQ(call.path, c.path);
    EXPECT_EQ(call.problem, c.problem);
    EXPECT_EQ(hotspot::field(call.fields, "access_token"), token_.accessToken);
    // Presence is enough to check here: the world verifies "oauth_sign" itself, and a wrong value
    // would show up as a problem.
    EXPECT_TRUE(hotspot::field(call.fields, "oauth_sign"));
    // The aid sent must equal the one the SDK holds.
    EXPECT_EQ(hotspot::field(call.fields, "aid"), WeiboSDK::getWeiboAid());
    for (const auto& [key, value] : c.fields) EXPECT_EQ(hotspot::field(call.fields, key), value) << key;
    EXPECT_EQ(out.error == nullptr, call.problem.empty());
  }
}

// Checks what the handler receives. A profile comes back as a WeiboUser, and a friends list as a
// dictionary whose "users" are converted users. A follow comes back as the followed user, with the
// relation recorded by the world. A friendship detail comes back as the plain reply dictionary.
TEST_F(WBOpenAPITest, HandlersGetUsersBuiltFromTheReplies) {
  Outcome profile =
      run([&] { WBOpenAPI::requestForUserProfile(std::string(kWeiboLoopbackFriendUid), args()); });
  ASSERT_TRUE(userIn(profile.result));
  EXPECT_EQ(userIn(profile.result)->userID, kWeiboLoopbackFriendUid);
  EXPECT_EQ(userIn(profile.result)->screenName, "loopback_friend");
  EXPECT_TRUE(userIn(profile.result)->isVerified);

  Outcome friends =
      run([&] { WBOpenAPI::requestForFriendsListOfUser(std::string(kWeiboLoopbackUid), args()); });
  ASSERT_TRUE(friends.result.isDictionary());
  EXPECT_EQ(friends.result["total_number"].intValue(), 1);
  ASSERT_EQ(friends.result["users"].array()->count(), 1u);
  EXPECT_EQ(userIn(friends.result["users"][0])->userID, kWeiboLoopbackFriendUid);

  Outcome follow =
      run([&] { WBOpenAPI::requestForFollowAUser(std::string(kWeiboLoopbackStrangerUid), args()); });
  EXPECT_EQ(userIn(follow.result)->userID, kWeiboLoopbackStrangerUid);
  EXPECT_TRUE(api().follows(kWeiboLoopbackUid, kWeiboLoopbackStrangerUid));

  Outcome detail = run([&] {
    WBOpenAPI::requestForFriendshipDetailBetweenTargetUser(std::string(kWeiboLoopbackStrangerUid),
                                                           std::string(kWeiboLoopbackUid), args());
  });
  EXPECT_TRUE(detail.result["source"]["following"].boolValue());
  EXPECT_FALSE(detail.result["source"]["followed_by"].boolValue());

  // A server error reaches the handler as the error, the conversion giving nothing.
  Outcome missing = run([&] { WBOpenAPI::requestForUserProfile(std::string("999"), args()); });
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->code(), 20003);
  EXPECT_TRUE(missing.result.isNil());
}

TEST_F(WBOpenAPITest, OwnParametersReplaceOtherPropertiesOnlyWhenGiven) {
  auto other = [] {
    return base::Dictionary::create(
        {{"uid", base::Value(kWeiboLoopbackFriendUid)}, {"count", base::Value("5")}});
  };
  // The call's own uid replaces "uid" from the other parameters, while "count" passes through
  // unchanged.
  run([&] { WBOpenAPI::requestForFriendsUserIDListOfUser(std::string(kWeiboLoopbackUid), args(other())); });
  EXPECT_EQ(hotspot::field(lastCall().fields, "uid"), kWeiboLoopbackUid);
  EXPECT_EQ(hotspot::field(lastCall().fields, "count"), "5");
  // With no uid argument, the "uid" from the other parameters is the one sent.
  run([&] { WBOpenAPI::requestForFriendsUserIDListOfUser(std::nullopt, args(other())); });
  EXPECT_EQ(hotspot::field(lastCall().fields, "uid"), kWeiboLoopbackFriendUid);
  // No token: no "access_token", so the world refuses the call.
  auto noToken = args();
  // Clearing the token leaves "access_token" out of the request, and the world answers with an
  // error.
  noToken.accessToken.reset();
  Outcome refused = run([&] { WBOpenAPI::requestForUserProfile(std::string(kWeiboLoopbackUid), noToken); });
  EXPECT_EQ(hotspot::field(lastCall().fields, "access_token"), std::nullopt);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code(), 21332);
}

// With image bytes, the share goes to upload.json with the bytes as the file part "pic". The URL
// is still sent as a field, and the world stores the status with its text and picture.
TEST_F(WBOpenAPITest, PictureBytesGoToTheUploadHostWithTheUrlKept) {
  auto picture = WBImageObject::object();
  picture->imageData = base::Data(std::string("\x89PNG-bytes", 10));
  Outcome out = run([&] {
    WBOpenAPI::requestForShareAStatus("带图", picture, std::string("https://p.example/a.png"), args());
  });
  EXPECT_FALSE(out.error);
  const auto call = lastCall();
  EXPECT_EQ(call.path, "/2/statuses/upload.json");
  EXPECT_EQ(call.problem, "");
  EXPECT_EQ(hotspot::field(call.files, "pic"), std::string("\x89PNG-bytes", 10));
  EXPECT_EQ(hotspot::field(call.fields, "url"), "https://p.example/a.png");
  ASSERT_FALSE(api().statuses().empty());
  EXPECT_EQ(api().statuses().back().text, "带图");
  EXPECT_EQ(api().statuses().back().picture, std::string("\x89PNG-bytes", 10));
}

// The invitation sends its text and URL packed into a JSON string in the "data" field, leaving out
// a logo that was not given. The reply's "sender" and "recipient" come back as users.
TEST_F(WBOpenAPITest, InvitationCarriesItsDataAsJSONAndAnswersUsers) {
  Outcome out = run([&] {
    WBOpenAPI::requestForInviteBilateralFriend(
        std::string(kWeiboLoopbackFriendUid), token_.accessToken, std::string("来玩"),
        std::string("https://x.example/i"), std::nullopt, nullptr,
        [this](WBHttpRequest&, const base::Value& r, const base::ErrorPtr& e) {
          outcome_ = {true, r, e};
        });
  });
  const auto call = lastCall();
  EXPECT_EQ(call.path, "/2/messages/invite.json");
  EXPECT_EQ(call.method, "POST");
  EXPECT_EQ(call.problem, "");
  const base::Value data = json(hotspot::field(call.fields, "data").value_or("").c_str());
  EXPECT_EQ(data["text"].str(), "来玩");
  EXPECT_EQ(data["url"].str(), "https://x.example/i");
  EXPECT_TRUE(data["invite_logo"].isNil());
  EXPECT_EQ(userIn(out.result["sender"])->userID, kWeiboLoopbackUid);
  EXPECT_EQ(userIn(out.result["recipient"])->userID, kWeiboLoopbackFriendUid);

  // Nothing given: "data" is still there, as "{}".
  run([&] {
    WBOpenAPI::requestForInviteBilateralFriend(
        std::nullopt, token_.accessToken, std::nullopt, std::nullopt, std::nullopt, nullptr,
        [this](WBHttpRequest&, const base::Value& r, const base::ErrorPtr& e) {
          outcome_ = {true, r, e};
        });
  });
  // With every optional argument absent, "data" is still sent as "{}", and the handler gets an
  // empty dictionary.
  EXPECT_EQ(hotspot::field(lastCall().fields, "data"), "{}");
  EXPECT_TRUE(outcome_.result.isDictionary());
  EXPECT_EQ(outcome_.result.dictionary()->count(), 0u);
}

TEST_F(WBOpenAPITest, RenewalSignsWithTheRefreshTokenAndReplacesThePair) {
  // With no refresh token, no request is created and the call returns nullptr.
  EXPECT_EQ(WBOpenAPI::requestForRenewAccessTokenWithRefreshToken(std::nullopt, nullptr, {}), nullptr);
  Outcome out = run([&] {
    WBOpenAPI::requestForRenewAccessTokenWithRefreshToken(
        token_.refreshToken, nullptr, [this](WBHttpRequest&, const base::Value& r, const base::ErrorPtr& e) {
          outcome_ = {true, r, e};
        });
  });
  // Renewal goes to "/oauth2/access_token" with grant_type "refresh_token" and the app key as
  // client_id, but without "access_token". The world then accepts only the new token.
  const auto call = lastCall();
  EXPECT_EQ(call.path, "/oauth2/access_token");
  EXPECT_EQ(call.problem, "");
  EXPECT_EQ(hotspot::field(call.fields, "grant_type"), "refresh_token");
  EXPECT_EQ(hotspot::field(call.fields, "client_id"), hotspot::kLoopbackWeiboAppKey);
  EXPECT_EQ(hotspot::field(call.fields, "access_token"), std::nullopt);
  const std::string fresh = out.result["access_token"].str();
  EXPECT_FALSE(fresh.empty());
  EXPECT_NE(fresh, token_.accessToken);
  EXPECT_TRUE(api().isTokenValid(fresh));
  EXPECT_FALSE(api().isTokenValid(token_.accessToken));
}

// Records the tag of the request on finish or failure, so a test can check that the tag it passed
// comes back on the request.
struct RecordingHttpDelegate : WBHttpRequestDelegate {
  std::vector<std::string> tags;
  std::optional<std::string> result;
  void requestDidFinishLoadingWithResult(WBHttpRequest& r, const std::optional<std::string>& text) override {
    tags.push_back(r.tag());
    result = text;
  }
  void requestDidFailWithError(WBHttpRequest& r, const base::ErrorPtr&) override { tags.push_back(r.tag()); }
};

// Logging out removes the cookie under the "/oauth2" path on the open host and keeps the one under
// "/elsewhere". It then revokes the token with a GET to "/oauth2/revokeoauth2" and reports back
// with the tag "bye".
TEST_F(WBOpenAPITest, LogOutDeletesThePagesCookiesAndRevokesTheToken) {
  auto& cookies = net::CookieStore::shared();
  const std::string host = base::URL::parse(world_->weiboOpenOrigin())->host();
  auto cookie = [&](const char* name, const char* path) {
    net::Cookie c;
    c.name = name;
    c.value = "session";
    c.domain = host;
    c.path = path;
    return c;
  };
  cookies.setCookie(cookie("SUE", "/oauth2"));
  cookies.setCookie(cookie("KEEP", "/elsewhere"));
  auto delegate = std::make_shared<RecordingHttpDelegate>();
  WeiboSDK::logOutWithToken(token_.accessToken, delegate, "bye");
  ASSERT_TRUE(spinUntil([&] { return !delegate->tags.empty(); }));
  EXPECT_EQ(delegate->tags[0], "bye");
  EXPECT_EQ(lastCall().path, "/oauth2/revokeoauth2");
  EXPECT_EQ(lastCall().method, "GET");
  EXPECT_EQ(lastCall().problem, "");
  EXPECT_FALSE(api().isTokenValid(token_.accessToken));
  bool pageCookie = false, otherCookie = false;
  for (const auto& c : cookies.cookies()) {
    pageCookie |= c.name == "SUE";
    otherCookie |= c.name == "KEEP";
  }
  EXPECT_FALSE(pageCookie);
  EXPECT_TRUE(otherCookie);

  auto invited = std::make_shared<RecordingHttpDelegate>();
  // A new token is issued because the first one was just revoked; the invitation data is passed as
  // JSON text.
  WeiboSDK::inviteFriend(std::string(R"({"text":"hi"})"), std::string(kWeiboLoopbackFriendUid),
                         api().issueToken(kWeiboLoopbackUid).accessToken, invited, "invite");
  ASSERT_TRUE(spinUntil([&] { return !invited->tags.empty(); }));
  EXPECT_EQ(lastCall().path, "/2/messages/invite.json");
  EXPECT_EQ(lastCall().problem, "");
  EXPECT_NE(invited->result.value_or("").find("\"recipient\""), std::string::npos);
}

// Runs convertResult on replies of odd shapes for each conversion kind; none may fail, and each
// gives the value checked below.
TEST(WBOpenAPIConversionTest, RepliesOfEveryShapeConvertWithoutSurprises) {
  using WBOpenAPI::Conversion;
  using WBOpenAPI::convertResult;
  // User: a dictionary with an id, else nothing.
  EXPECT_TRUE(userIn(convertResult(Conversion::User, json(R"({"id":1})"))));
  for (const char* bad : {R"({"name":"x"})", "[1,2]", R"("text")", "12"})
    EXPECT_TRUE(convertResult(Conversion::User, json(bad)).isNil()) << bad;
  // User list: the entries kept, "users" made of users only, an empty array when missing or no array.
  const base::Value list =
      convertResult(Conversion::UserList, json(R"({"users":[{"id":1},{"x":2},3],"next":7})"));
  EXPECT_EQ(list["next"].intValue(), 7);
  ASSERT_EQ(list["users"].array()->count(), 1u);
  EXPECT_EQ(userIn(list["users"][0])->userID, "1");
  // A single user object, a "users" that is not an array, or an empty object all give an empty
  // "users" array; the next check shows other keys still survive.
  for (const char* reply : {R"({"id":5,"screen_name":"single"})", R"({"users":"none"})", "{}"}) {
    const base::Value v = convertResult(Conversion::UserList, json(reply));
    ASSERT_TRUE(v["users"].isArray()) << reply;
    EXPECT_EQ(v["users"].array()->count(), 0u) << reply;
  }
  EXPECT_EQ(
      convertResult(Conversion::UserList, json(R"({"id":5,"screen_name":"single"})"))["screen_name"].str(),
      "single");
  // A top-level array gives nil from the list conversion, yet parseWeiboUserFromResponseDict still
  // gives back a dictionary.
  EXPECT_TRUE(convertResult(Conversion::UserList, json("[1]")).isNil());
  EXPECT_TRUE(WBOpenAPI::parseWeiboUserFromResponseDict(json("[1]")).isDictionary());
  // Invitation: an empty dictionary for anything but a dictionary; users only where they make one.
  for (const char* bad : {"[1]", R"("x")", "7"}) {
    const base::Value v = convertResult(Conversion::Invitation, json(bad));
    ASSERT_TRUE(v.isDictionary()) << bad;
    EXPECT_EQ(v.dictionary()->count(), 0u) << bad;
  }
  const base::Value inv =
      convertResult(Conversion::Invitation, json(R"({"sender":{"id":1},"recipient":{"x":1}})"));
  // "sender" has an id and becomes a user; "recipient" has none and stays a plain dictionary.
  EXPECT_TRUE(userIn(inv["sender"]));
  EXPECT_TRUE(inv["recipient"].isDictionary());
  // As is: anything passes unchanged.
  EXPECT_TRUE(convertResult(Conversion::AsIs, json("[1]")) == json("[1]"));
}

}  // namespace
