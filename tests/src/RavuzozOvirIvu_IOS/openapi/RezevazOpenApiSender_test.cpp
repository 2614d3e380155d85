// The login facade's Open API against the world's Open API host over TLS: every call with both
// session kinds (path, method, parameters, reply method, report, upload progress), the caller's
// dictionary left as it was, ret 100030 with both answers of the session delegate, request records
// (refusals, cancel by user data), and secrets kept out of the log.
#include <gtest/gtest.h>

#include <functional>

#include "platform/base/log.h"
#include "src/QQServices/CGIParamsWrap.h"
#include "src/QQServices/TCAPIRequest.h"
#include "tests/src/RavuzozOvirIvu_IOS/qq_openapi_env.h"

namespace {

// An analytics hook that ignores every setting and keeps only the argument of each "requireApi"
// custom event, so the test can tell which Open API calls were reported and how many.
class Hook : public TCAnalyticsHook {
 public:
  void setSendPeriodMinutes(int32_t) override {}
  void setReportStrategy(int32_t) override {}
  void setChannel(const std::string&) override {}
  void startWithAppkey(const std::string&) override {}
  void setStatEnable(bool) override {}
  // Only "requireApi" events are kept. The argument is compared with the row's cgi path after each
  // call that is expected to be reported.
  void trackCustomEvent(const std::string& event, const std::string& argument) override {
    if (event == "requireApi") apis.push_back(argument);
  }
  void reportQQ(const std::string&) override {}
  // Grows by one per reported call. Each pass compares its size before and after one call, so
  // events left over from earlier rows do not count.
  std::vector<std::string> apis;
};

using Params = std::shared_ptr<base::Dictionary>;

// One Open API call: how to make it on the facade, what the server must receive, and which
// delegate method must get the reply.
struct Row {
  const char* reply;  // the session delegate's method
  // Returns whether the facade accepted the call. Rows without parameters ignore the dictionary
  // argument.
  std::function<bool(RezevazOAuth&, const Params&)> call;
  const char* cgi;
  const char* method;
  std::vector<std::pair<std::string, std::string>> texts;  // the caller's text parameters
  // Whether exactly one "requireApi" event is expected for this call.
  bool report;
  bool upload;  // the caller's parameters also hold the picture
};

// Built once on first use, as a function-local static, and shared by the token pass and the skey
// pass.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"getUserInfoResponse",
       [](RezevazOAuth& o, const Params&) { return o.getUserInfo(); },
       "user/get_simple_userinfo",
       "GET",
       {},
       false,
       false},
      {"getListAlbumResponse",
       [](RezevazOAuth& o, const Params&) { return o.getListAlbum(); },
       "photo/list_album",
       "GET",
       {},
       false,
       false},
      {"getListPhotoResponse",
       [](RezevazOAuth& o, const Params& p) { return o.getListPhotoWithParams(p); },
       "photo/list_photo",
       "GET",
       {{"albumid", "album-1"}},
       false,
       false},
      {"addShareResponse",
       [](RezevazOAuth& o, const Params& p) { return o.addShareWithParams(p); },
       "share/add_share",
       "POST",
       {{"title", "小翎 WiFi"}, {"url", "https://x/?a=1&b=2"}, {"comment", "a&b=c+d"}},
       true,
       false},
      {"uploadPicResponse",
       [](RezevazOAuth& o, const Params& p) { return o.uploadPicWithParams(p); },
       "photo/upload_pic",
       "POST",
       {{"photodesc", "desc"}, {"title", "t.png"}},
       true,
       true},
      {"addAlbumResponse",
       [](RezevazOAuth& o, const Params& p) { return o.addAlbumWithParams(p); },
       "photo/add_album",
       "POST",
       {{"albumname", "旅行"}},
       false,
       false},
      {"addOneBlogResponse",
       [](RezevazOAuth& o, const Params& p) { return o.addOneBlogWithParams(p); },
       "blog/add_one_blog",
       "POST",
       {{"title", "t"}, {"content", "c"}},
       false,
       false},
      {"checkPageFansResponse",
       [](RezevazOAuth& o, const Params& p) { return o.checkPageFansWithParams(p); },
       "user/check_page_fans",
       "GET",
       {{"page_id", "314"}},
       false,
       false},
      {"addTopicResponse",
       [](RezevazOAuth& o, const Params& p) { return o.addTopicWithParams(p); },
       "shuoshuo/add_topic",
       "POST",
       {{"con", "hello"}, {"third_source", "2"}},
       true,
       false},
      {"getVipInfoResponse",
       [](RezevazOAuth& o, const Params&) { return o.getVipInfo(); },
       "user/get_vip_info",
       "GET",
       {},
       false,
       false},
      {"getVipRichInfoResponse",
       [](RezevazOAuth& o, const Params&) { return o.getVipRichInfo(); },
       "user/get_vip_rich_info",
       "GET",
       {},
       false,
       false},
      {"matchNickTipsResponse",
       [](RezevazOAuth& o, const Params& p) { return o.matchNickTips(p); },
       "friends/match_nick_tips_weibo",
       "GET",
       {{"match", "fr"}, {"reqnum", "5"}},
       false,
       false},
      {"getIntimateFriendsResponse",
       [](RezevazOAuth& o, const Params& p) { return o.getIntimateFriends(p); },
       "friends/get_intimate_friends_weibo",
       "GET",
       {{"reqnum", "5"}},
       false,
       false},
      {"setUserHeadpicResponse",
       [](RezevazOAuth& o, const Params&) {
         // The head picture goes straight to uploadUserFace with an empty file name, and a
         // positive return counts as accepted. The data is 8 + 2992 = 3000 bytes, the size the
         // server side is checked for after both passes.
         return o.openApi()->uploadUserFace(
                    base::Data(std::string("\x89PNG\r\n\x1A\n") + std::string(2992, 'P')), "") > 0;
       },
       "user/set_user_face",
       "POST",
       {},
       true,
       true},
  };
  return table;
}

// Adds nothing of its own; oauth_, recorder_, api_, front_ and the session helpers come from
// QQOpenApiTest.
class RezevazOAuthOpenApiTest : public QQOpenApiTest {};

// Runs every row once with a token session and then once with an skey session. After each call it
// checks the reply, the server-side request, upload progress and analytics reports, then checks
// the log for secrets.
TEST_F(RezevazOAuthOpenApiTest, EveryCallWithBothSessions) {
  auto hook = std::make_shared<Hook>();
  // The hook counts reported calls. Debug logging is switched on under the log capture, so the
  // secret check at the end also covers debug lines.
  TCDataReport::setAnalyticsHookForTesting(hook);
  base::LogCapture capture;
  base::setLogDebugEnabled(true);
  // false comes first, so the token pass runs before the skey pass.
  for (bool skey : {false, true}) {
    // The session kind decides the server path: skey calls go under "/api/", token calls go
    // directly under the root.
    skey ? skeySession() : tokenSession();
    for (const Row& row : rows()) {
      SCOPED_TRACE(std::string(row.cgi) + (skey ? " skey" : " token"));
      auto params = base::Dictionary::create();
      // setObject takes the value first and the key second.
      for (const auto& [k, v] : row.texts) params->setObject(base::Value(v), base::Value(k));
      // Only upload_pic takes its picture from the caller's dictionary. set_user_face passes its
      // bytes directly, so its dictionary stays empty.
      if (row.upload && row.cgi == std::string("photo/upload_pic"))
        params->setObject(base::Value(base::Data(std::string(200000, 'J'))), base::Value("picture"));
      // Each count is taken before the call, so every check covers only what this call added.
      // Progress is cleared so that an earlier upload's progress cannot satisfy this row's check.
      const size_t entries = params->count();
      const size_t before = recorder_->replies.size();
      const size_t apisBefore = hook->apis.size();
      recorder_->progress.clear();
      ASSERT_TRUE(row.call(*oauth_, params));
      // Blocks until the recorder holds at least one more reply than before the call.
      ASSERT_TRUE(waitForReplies(before + 1));
      EXPECT_EQ(params->count(), entries);  // nothing written into the caller's dictionary
      const auto& [name, response] = recorder_->replies.back();
      EXPECT_EQ(name, row.reply);
      EXPECT_EQ(response->retCode, 0);
      EXPECT_EQ(response->detailRetCode, 0);
      ASSERT_TRUE(response->jsonResponse);
      // Prints the server's message when ret is not zero, which makes a failed row easier to read.
      EXPECT_EQ(response->jsonResponse->valueForKey("ret").intValue(), 0) << response->message.value_or("");
      // Once the reply is delivered, no request record may remain in the facade's table.
      EXPECT_TRUE(oauth_->openApi()->apiRequests().empty());

      // For example, "user/get_vip_info" is expected at "/api/user/get_vip_info" with skey and at
      // "/user/get_vip_info" with a token.
      const std::string path = (skey ? "/api/" : "/") + std::string(row.cgi);
      auto calls = api_.calls(path);
      ASSERT_FALSE(calls.empty());
      const auto& call = calls.back();
      EXPECT_EQ(call.method, row.method);
      // Values must arrive unchanged, including text with "&", "=" and "+" and non-ASCII text, so
      // the encoding of these values must round-trip.
      for (const auto& [k, v] : row.texts) EXPECT_EQ(hotspot::field(call.fields, k), v) << k;
      EXPECT_EQ(hotspot::field(call.fields, "format"), "json");
      EXPECT_EQ(hotspot::field(call.fields, "oauth_consumer_key"), kOpenApiAppId);
      // The two session kinds send separate credentials: a token session sends access_token and
      // openid, an skey session sends skey and uin, and neither sends the other's.
      EXPECT_EQ(hotspot::field(call.fields, "access_token").has_value(), !skey);
      EXPECT_EQ(hotspot::field(call.fields, "skey").has_value(), skey);
      EXPECT_EQ(hotspot::field(call.fields, "uin").has_value(), skey);
      EXPECT_EQ(hotspot::field(call.fields, "openid").has_value(), !skey);
      // An upload must arrive as a file part named "picture" and must report progress, and its
      // last progress entry must have both numbers equal. Calls without an upload must report no
      // progress at all.
      if (row.upload) {
        EXPECT_EQ(call.files.count("picture"), 1u);
        ASSERT_FALSE(recorder_->progress.empty());
        EXPECT_EQ(recorder_->progress.back().first, recorder_->progress.back().second);
      } else {
        EXPECT_TRUE(recorder_->progress.empty());
      }
      // A reported call adds exactly one event and any other call adds none. The guard on the next
      // line keeps back() from reading a stale event when nothing was added.
      EXPECT_EQ(hook->apis.size(), apisBefore + (row.report ? 1 : 0));
      if (row.report && hook->apis.size() > apisBefore) {
        EXPECT_EQ(hook->apis.back(), row.cgi);
      }
    }
  }
  // Debug logging is switched off again after the calls. The capture keeps what was already
  // logged.
  base::setLogDebugEnabled(false);
  // The nickname arrives HTML-escaped and is kept plain.
  EXPECT_EQ(oauth_->session().userNick(), "小翎<测试>");
  // The head picture goes as "picture" with the default file name.
  EXPECT_NE(api_.calls("/api/user/set_user_face").back().body.find("name=\"picture\"; filename=\"qqPic\""),
            std::string::npos);
  // 8 leading bytes + 2992 filler bytes = 3000.
  EXPECT_EQ(api_.calls("/api/user/set_user_face").back().files.at("picture").size(), 3000u);
  // Neither the loopback access token nor the loopback skey may appear anywhere in the captured
  // log, debug lines included.
  for (const char* secret : {hotspot::kQQLoopbackAccessToken, hotspot::kQQLoopbackSkey})
    EXPECT_FALSE(capture.contains(secret)) << secret;
}

// Calls are refused synchronously when the session has expired, or when it is still valid but has
// no openid. Nothing is recorded, and uploadUserFace signals its refusal with -1 instead of false.
TEST_F(RezevazOAuthOpenApiTest, NoSessionNoCall) {
  oauth_->session().setExpirationDate(base::now() - 1);
  EXPECT_FALSE(oauth_->getVipInfo());
  // The expiry is moved a minute ahead, so only the missing openid causes the second refusal.
  oauth_->session().setExpirationDate(base::now() + 60);
  oauth_->session().setOpenId(std::nullopt);
  EXPECT_FALSE(oauth_->addShareWithParams(base::Dictionary::create({{"title", "t"}})));
  EXPECT_TRUE(oauth_->openApi()->apiRequests().empty());
  EXPECT_EQ(oauth_->openApi()->uploadUserFace(base::Data(), "x"), -1);
}

// The server answers get_vip_info with ret 100030, and the facade asks the session delegate for
// more permissions, naming the APIs concerned.
TEST_F(RezevazOAuthOpenApiTest, Ret100030AsksTheSessionDelegate) {
  api_.setUngranted("user/get_vip_info", true);
  // Declined: the reply is withheld and the call dropped.
  recorder_->incrAuthAnswer = false;
  // The call itself is accepted. The refusal only shows once the server's answer comes back.
  ASSERT_TRUE(oauth_->getVipInfo());
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !recorder_->incrAuthAsked.empty(); }));
  // The delegate receives the list of API names that lack permission, here only get_vip_info.
  EXPECT_EQ(recorder_->incrAuthAsked[0], std::vector<std::string>{"get_vip_info"});
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return oauth_->openApi()->apiRequests().empty(); }));
  EXPECT_TRUE(recorder_->replies.empty());

  // Taken (and a delegate that does not answer): delivered, the server's 100030 as the kit's "log in
  // again" code.
  for (std::optional<bool> answer : {std::optional<bool>(true), std::optional<bool>()}) {
    recorder_->incrAuthAnswer = answer;
    const size_t before = recorder_->replies.size();
    ASSERT_TRUE(oauth_->getVipInfo());
    ASSERT_TRUE(waitForReplies(before + 1));
    const auto& response = recorder_->replies.back().second;
    EXPECT_EQ(response->jsonResponse->valueForKey("ret").intValue(), 100030);
    // Both answers must give detailRetCode 3, the code the kit uses for "log in again".
    EXPECT_EQ(response->detailRetCode, 3);
  }
  // One question per call: declined, accepted and unanswered make three.
  EXPECT_EQ(recorder_->incrAuthAsked.size(), 3u);
}

// A token the server no longer accepts asks the session delegate whether to log in again: declined,
// the reply is withheld; taken or unanswered, it is delivered as the kit's "log in again" code. The
// host then logs in again for the same permissions.
TEST_F(RezevazOAuthOpenApiTest, ARevokedTokenAsksForAReauthorisation) {
  // With tokens revoked, the server answers with 100015 (checked below), and the facade asks the
  // re-authorisation question instead.
  api_.setTokensRevoked(true);
  recorder_->reAuthAnswer = false;
  ASSERT_TRUE(oauth_->getVipInfo());
  // Waits until the delegate has been asked exactly once.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder_->reAuthAsked == 1; }));
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return oauth_->openApi()->apiRequests().empty(); }));
  EXPECT_TRUE(recorder_->replies.empty());

  for (std::optional<bool> answer : {std::optional<bool>(true), std::optional<bool>()}) {
    recorder_->reAuthAnswer = answer;
    const size_t before = recorder_->replies.size();
    ASSERT_TRUE(oauth_->getVipInfo());
    ASSERT_TRUE(waitForReplies(before + 1));
    const auto& response = recorder_->replies.back().second;
    EXPECT_EQ(response->jsonResponse->valueForKey("ret").intValue(), 100015);
    EXPECT_EQ(response->detailRetCode, 3);
  }
  // Again one question per call, and the permission request used for 100030 is never made for this
  // code.
  EXPECT_EQ(recorder_->reAuthAsked, 3);
  EXPECT_TRUE(recorder_->incrAuthAsked.empty());
}

// Keeps every response it receives in order, so the test can count how often the callback fired.
class RecordCallback : public TCAPIRequestDelegate {
 public:
  void cgiRequestDidResponse(TCAPIRequest&, const std::shared_ptr<APIResponse>& r) override {
    answers.push_back(r);
  }
  std::vector<std::shared_ptr<APIResponse>> answers;
};

TEST_F(RezevazOAuthOpenApiTest, RequestRecords) {
  auto callback = std::make_shared<RecordCallback>();
  // The record URL goes to the test front end's origin without the "/api/" prefix.
  const std::string url = front_.origin() + "/user/get_vip_info";

  // A record reaches its callback once; its key and facade are cleared with the call.
  auto caller = base::Dictionary::create({{"x", "1"}});
  // A lowercase "get" is accepted.
  auto record = oauth_->openApi()->cgiRequestWithURL(url, "get", caller, callback);
  ASSERT_TRUE(record);
  // While the call is pending, the record's key is the decimal form of the seq of the single entry
  // in the request table.
  EXPECT_EQ(record->requestKey(), std::to_string(oauth_->openApi()->apiRequests().begin()->second->seq()));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !callback->answers.empty(); }));
  EXPECT_EQ(callback->answers[0]->jsonResponse->valueForKey("ret").intValue(), 0);
  EXPECT_EQ(record->state(), TCAPIRequest::kAnswered);
  EXPECT_FALSE(record->requestKey());
  EXPECT_TRUE(oauth_->openApi()->apiRequests().empty());
  EXPECT_EQ(caller->count(), 1u);
  // Sent once only.
  EXPECT_FALSE(oauth_->sendAPIRequest(record, callback));

  // A method other than GET and POST is refused after the record started loading.
  auto put = std::make_shared<TCAPIRequest>(url, "put");
  // "put" is refused, but the record's state has already moved to kLoading. A record's state alone
  // therefore does not show whether it was sent.
  EXPECT_FALSE(oauth_->sendAPIRequest(put, callback));
  EXPECT_EQ(put->state(), TCAPIRequest::kLoading);
  // A parameter class has no URL.
  EXPECT_FALSE(oauth_->sendAPIRequest(TCAddShareDic::dictionary(), callback));

  // cancel matches the user data by identity.
  auto tag = base::Dictionary::create({{"tag", "1"}});
  auto tagged = std::make_shared<TCAPIRequest>(url, "GET");
  tagged->setParamUserData(base::Value(tag));
  ASSERT_TRUE(oauth_->sendAPIRequest(tagged, callback));
  // A new dictionary with equal contents does not match, because cancel compares the user data by
  // identity.
  EXPECT_FALSE(oauth_->cancel(base::Value(base::Dictionary::create({{"tag", "1"}}))));
  EXPECT_TRUE(oauth_->cancel(base::Value(tag)));
  EXPECT_TRUE(oauth_->openApi()->apiRequests().empty());
  // The cancelled record loses its callback, and the answer count stays at one, so nothing arrives
  // for it.
  EXPECT_FALSE(tagged->callback());
  EXPECT_EQ(callback->answers.size(), 1u);

  // Cancelling them all ends every record and empties the table; only a later call answers.
  auto first = std::make_shared<TCAPIRequest>(url, "GET");
  auto second = std::make_shared<TCAPIRequest>(url, "GET");
  ASSERT_TRUE(oauth_->sendAPIRequest(first, callback));
  ASSERT_TRUE(oauth_->sendAPIRequest(second, callback));
  EXPECT_EQ(oauth_->openApi()->apiRequests().size(), 2u);
  // Cancelling all records ends both pending requests at once.
  oauth_->openApi()->cancelAllAPIRequest();
  EXPECT_TRUE(oauth_->openApi()->apiRequests().empty());
  for (const auto& cancelled : {first, second}) {
    EXPECT_FALSE(cancelled->callback());
    EXPECT_FALSE(cancelled->requestKey());
  }
  // A new call still works after the table has been cleared. The count rises to exactly two, which
  // shows that the cancelled records never answered.
  ASSERT_TRUE(oauth_->openApi()->cgiRequestWithURL(url, "get", caller, callback));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return callback->answers.size() > 1; }));
  EXPECT_EQ(callback->answers.size(), 2u);
  EXPECT_TRUE(oauth_->openApi()->apiRequests().empty());

  // No session: refused before the record moves.
  oauth_->session().setAccessToken(std::nullopt);
  auto idle = std::make_shared<TCAPIRequest>(url, "GET");
  EXPECT_FALSE(oauth_->sendAPIRequest(idle, callback));
  EXPECT_EQ(idle->state(), TCAPIRequest::kNew);
}

TEST_F(RezevazOAuthOpenApiTest, FreeFormRequests) {
  class Loaded : public RezevazRequestDelegate {
   public:
    void requestDidLoad(RezevazRequest&, const base::Value& result, const base::Data&) override {
      got = result;
    }
    void requestDidFailWithError(RezevazRequest&, const base::ErrorPtr&) override { failed = true; }
    base::Value got;
    bool failed = false;
  };
  auto loaded = std::make_shared<Loaded>();
  // A free-form request without a "method" entry is refused.
  EXPECT_FALSE(oauth_->openApi()->requestWithParams(base::Dictionary::create({{"x", "1"}}), loaded));
  auto params = base::Dictionary::create({{"method", "user/get_vip_info"}});
  // The "method" value becomes the request path. The next checks show that it is not also sent as
  // a field.
  ASSERT_TRUE(oauth_->openApi()->requestWithParams(params, loaded));
  // Waits for either outcome, so a failure ends the wait instead of hanging the test.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !loaded->got.isNil() || loaded->failed; }));
  EXPECT_EQ(loaded->got.dictionary()->valueForKey("ret").intValue(), 0);
  EXPECT_FALSE(hotspot::field(api_.calls("/user/get_vip_info").back().fields, "method"));
  // The graph path form sends the token without writing it into the caller's dictionary.
  auto graph = base::Dictionary::create({{"x", "1"}});
  // The caller's dictionary keeps its single entry; the token is added only to the outgoing
  // request.
  ASSERT_TRUE(oauth_->openApi()->requestWithGraphPath("m_me", graph, loaded));
  EXPECT_EQ(graph->count(), 1u);
  EXPECT_TRUE(graph->valueForKey("access_token").isNil());
  // The base URL is the prefix "rezevaz" followed by the app id as the scheme, then a fixed host.
  EXPECT_EQ(oauth_->openApi()->getOwnBaseUrl(),
            std::string("rezevaz") + kOpenApiAppId + "://www.rezevaz.com");
  // "&lt;", "&gt;", "&quot;" and "&#39;" and the two-character "\n" are replaced, but "&amp;" is
  // left as it is. So "&lt;b&gt; &amp;" becomes "<b> &amp;".
  EXPECT_EQ(RezevazOpenApiSender::stringByTCOSDKReplacingHtmlEscapes("&lt;b&gt; &amp; &quot;q&quot;&#39;\\n"),
            "<b> &amp; \"q\"'\n");
}

}  // namespace
