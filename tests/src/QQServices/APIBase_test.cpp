// APIBase against the world's QQ open platform: the common parameters, retries of a failing server,
// the bound on tries, replies that are no JSON object, and the incremental authorisation asked of
// the login facade.
#include "src/QQServices/APIBase.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/device/environment.h"
#include "tests/src/QQServices/qq_services_env.h"

namespace {

// Builds on QQServicesTest for open_, server_ and pages_. call() drives one APIBase to its
// response, and api_ keeps that object after call() returns so a test can compare its seq and try
// counts with what came back.
class APIBaseTest : public QQServicesTest {
 protected:
  // A call to `path` with `tries` tries; waits for its response.
  std::shared_ptr<APIResponse> call(const std::string& path, int32_t tries,
                                    std::shared_ptr<base::Dictionary> params = base::Dictionary::create(),
                                    std::weak_ptr<RezevazOAuthLink> facade = {}) {
    std::shared_ptr<APIResponse> got;
    // The callback stores the response in got, which the loop below watches.
    auto api = APIBase::create([&](const std::shared_ptr<APIResponse>& r) { got = r; }, "GET");
    // This is the number of tries asked for, and APIBase clamps it: 5 reads back as 3, as the
    // retry test shows.
    api->setNeedTriedCounts(tries);
    api->setOAuth(facade);
    api_ = api;
    // Sent to pages_, the TLS front, because a call that carries a token to the plain origin fails
    // without reaching the server. TOKEN, OPENID and 222222 show up in the recorded fields as
    // access_token, openid and oauth_consumer_key.
    api->openUrl(pages_ + path, "TOKEN", "OPENID", "222222", params);
    // done_ is a second way out of the wait. got stays null if spinning ends with no delivery, so
    // callers assert on the result.
    base::RunLoop::main()->spinUntil([&] { return got != nullptr || done_; });
    return got;
  }
  std::shared_ptr<APIBase> api_;
  bool done_ = false;
};

TEST_F(APIBaseTest, AddsTheCommonParametersAndTakesUserData) {
  auto params = base::Dictionary::create({{"appid", "222222"}, {"userData", "mine"}});
  // One try is enough here. The default share-limit answer is the object that the message check
  // below shows.
  auto response = call(hotspot::kQQShareLimitPath, 1, params);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->retCode, 0);
  // The response carries the seq of the APIBase that made it.
  EXPECT_EQ(response->seq, api_->seq());
  // userData goes in with the parameters and comes back on the response.
  EXPECT_EQ(response->userData.str(), "mine");
  EXPECT_EQ((*response->jsonResponse->objectForKey(std::string_view("subcode"))).intValue(), 0);
  EXPECT_EQ(response->message, R"({"ret":0,"subcode":0})");
  auto calls = open_.calls(hotspot::kQQShareLimitPath);
  ASSERT_EQ(calls.size(), 1u);
  const auto& env = device::Environment::shared();
  // userData is not among the fields the server recorded. These hold only appid from the caller
  // and the common fields, with status_version the decimal major system version, and the caller's
  // token, openid and appid as access_token, openid and oauth_consumer_key.
  EXPECT_EQ(calls[0].fields,
            (hotspot::FormFields{{"appid", "222222"},
                                 {"sdkv", "2.9"},
                                 {"sdkp", "i"},
                                 {"status_os", env.systemVersion()},
                                 {"status_machine", env.model()},
                                 {"status_version", std::to_string(env.systemMajorVersion())},
                                 {"format", "json"},
                                 {"oauth_consumer_key", "222222"},
                                 {"access_token", "TOKEN"},
                                 {"openid", "OPENID"}}));
}

TEST_F(APIBaseTest, RetriesAFailingServerWithinItsTries) {
  // Two failures, then the answer: three tries reach it.
  open_.failNext(hotspot::kQQShareLimitPath, 2);
  // Worked case: 5 tries asked are clamped to 3. Two failures and then the answer take 3 server
  // calls, and hasTriedCounts ends at 3.
  auto response = call(hotspot::kQQShareLimitPath, 5);  // clamped to 3
  EXPECT_EQ(api_->needTriedCounts(), 3);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->retCode, 0);
  EXPECT_EQ(open_.calls(hotspot::kQQShareLimitPath).size(), 3u);
  EXPECT_EQ(api_->hasTriedCounts(), 3);

  // Three failures exhaust them: the last one is reported.
  open_.failNext(hotspot::kQQPolicyPath, 3);
  // All three tries fail, so the delivered response is the last failure: retCode 1 with the
  // bad-reply message, after exactly three server calls.
  response = call(hotspot::kQQPolicyPath, 3);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->retCode, 1);
  EXPECT_EQ(response->errorMsg, kAPIBaseBadReplyMessage);
  EXPECT_EQ(open_.calls(hotspot::kQQPolicyPath).size(), 3u);
}

TEST_F(APIBaseTest, OneTryByDefaultAndNoRetryOfAnEmptyObject) {
  open_.failNext(hotspot::kQQPolicyPath, 1);
  // One try and one failure give retCode 1 and no second call.
  auto response = call(hotspot::kQQPolicyPath, 1);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->retCode, 1);
  EXPECT_EQ(open_.calls(hotspot::kQQPolicyPath).size(), 1u);

  // An empty object is valid JSON, so it is not retried even with three tries, yet it is still
  // reported as a bad reply with retCode 1.
  open_.setShareLimitAnswer("{}");
  response = call(hotspot::kQQShareLimitPath, 3);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->retCode, 1);
  EXPECT_EQ(response->errorMsg, kAPIBaseBadReplyMessage);
  EXPECT_EQ(open_.calls(hotspot::kQQShareLimitPath).size(), 1u);
}

// The network reads plain http: a call that carries the token (or the skey that stands for it on an
// skey session) to such an address fails with its error and nothing goes out.
TEST_F(APIBaseTest, ATokenIsNeverSentOverPlainHttp) {
  // This is the plain origin of server_, not the TLS pages_.
  const std::string url = server_->origin() + hotspot::kQQShareLimitPath;
  const struct {
    const char* what;
    std::function<void(APIBase&)> send;
  } roads[] = {
      {"the token", [&](APIBase& api) { api.openUrl(url, "TOKEN", "OPENID", "222222", nullptr); }},
      {"the skey", [&](APIBase& api) { api.openUrlBySkey(url, "SKEY", "10001", "222222", nullptr); }},
  };
  // For each road the outcome must be a non-zero retCode with the server's call list still empty,
  // which shows the call is refused before anything is sent.
  for (const auto& road : roads) {
    SCOPED_TRACE(road.what);
    std::shared_ptr<APIResponse> got;
    auto api = APIBase::create([&](const std::shared_ptr<APIResponse>& r) { got = r; }, "GET");
    road.send(*api);
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return got != nullptr; }));
    EXPECT_NE(got->retCode, 0);
    EXPECT_TRUE(open_.calls(hotspot::kQQShareLimitPath).empty());
  }
}

TEST_F(APIBaseTest, TransportFailureGivesTheErrorText) {
  std::shared_ptr<APIResponse> got;
  auto api = APIBase::create([&](const std::shared_ptr<APIResponse>& r) { got = r; }, "GET");
  const std::string origin = server_->origin();
  // Stopping the server first makes the connection fail. With no token, openid or appid nothing
  // bars the plain address, so the failure comes from the transport and its text lands in
  // errorMsg.
  server_->stop();
  api->openUrl(origin + "/x", std::nullopt, std::nullopt, std::nullopt, nullptr);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return got != nullptr; }));
  EXPECT_EQ(got->retCode, 1);
  EXPECT_FALSE(got->errorMsg.value_or("").empty());
}

// Records what APIBase asks of the login facade: each permission list and each seq it is told to
// drop. answer decides whether the incremental authorisation is taken.
class Facade : public RezevazOAuthLink {
 public:
  bool rezevazNeedPerformIncrAuth(const std::vector<std::string>& permissions) override {
    asked.push_back(permissions);
    return answer;
  }
  void deleteAPIRequestBySeq(const std::string& seq) override { deleted.push_back(seq); }
  void cancelWithRequestKey(const std::string&) override {}
  bool answer = false;
  std::vector<std::vector<std::string>> asked;
  std::vector<std::string> deleted;
};

TEST_F(APIBaseTest, IncrementalAuthorisationAsksTheFacade) {
  // A share-limit reply with ret 100030 is what makes APIBase consult the facade.
  open_.setShareLimitAnswer(R"({"ret":100030})");
  auto facade = std::make_shared<Facade>();
  // Declined: not delivered, and the facade drops the call.
  std::shared_ptr<APIResponse> got;
  auto api = APIBase::create([&](const std::shared_ptr<APIResponse>& r) { got = r; }, "GET");
  api->setOAuth(facade);
  // With no credentials the plain origin is accepted, so the reply reaches APIBase.
  api->openUrl(server_->origin() + hotspot::kQQShareLimitPath, std::nullopt, std::nullopt, std::nullopt,
               nullptr);
  // Waits on deleted rather than got, since a declined call is never delivered.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !facade->deleted.empty(); }));
  EXPECT_FALSE(got);
  ASSERT_EQ(facade->asked.size(), 1u);
  // The permission asked for is the last path component of the CGI's path, as permissionName
  // computes it.
  EXPECT_EQ(facade->asked[0], std::vector<std::string>{"check_app_limit.cgi"});
  // The facade gets the numeric seq as its decimal string.
  EXPECT_EQ(facade->deleted[0], std::to_string(api->seq()));

  // Taken: delivered.
  facade->answer = true;
  // The same facade now answers true, so the response is delivered and a second permission list is
  // asked.
  auto response = call(hotspot::kQQShareLimitPath, 1, base::Dictionary::create(), facade);
  ASSERT_TRUE(response);
  EXPECT_EQ(facade->asked.size(), 2u);

  // A call that is not the facade's is delivered without asking.
  response = call(hotspot::kQQShareLimitPath, 1);
  ASSERT_TRUE(response);
  EXPECT_EQ(facade->asked.size(), 2u);
}

TEST(APIBasePermissionTest, LastPathComponent) {
  const struct {
    const char* url;
    std::optional<std::string> name;
  } cases[] = {
      {"http://h/a/b/", "b"}, {" /x/y ", "y"}, {"plain", "plain"}, {"///", std::nullopt}, {"", std::nullopt}};
  // Surrounding spaces are dropped and trailing slashes skipped, so " /x/y " gives y. Input with
  // no component, whether all slashes or empty, gives nullopt.
  for (const auto& c : cases) EXPECT_EQ(APIBase::permissionName(c.url), c.name) << c.url;
}

TEST(APIBaseSeqTest, CountsUpAndResponsesArchive) {
  // The counter is process-wide, so only the step of one between two successive calls is checked.
  const int32_t first = APIBase::getApiBaseSeq();
  EXPECT_EQ(APIBase::getApiBaseSeq(), first + 1);

  // Done before the round trip, which has to rebuild the root object as an APIResponse.
  APIResponse::registerClass();
  auto response = std::make_shared<APIResponse>();
  response->detailRetCode = 3;
  response->retCode = 1;
  response->seq = 7;
  response->errorMsg = "请重新登录";
  response->jsonResponse = base::Dictionary::create({{"ret", 100015}});
  response->message = R"({"ret":100015})";
  response->userData = "not archived";
  auto data = base::KeyedArchiver::archivedDataWithRootObject(base::Value(response));
  ASSERT_TRUE(data);
  auto back = base::KeyedUnarchiver::unarchiveObjectWithData(*data).as<APIResponse>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->detailRetCode, 3);
  EXPECT_EQ(back->retCode, 1);
  EXPECT_EQ(back->seq, 7);
  EXPECT_EQ(back->errorMsg, "请重新登录");
  EXPECT_EQ(back->message, R"({"ret":100015})");
  EXPECT_EQ((*back->jsonResponse->objectForKey(std::string_view("ret"))).intValue(), 100015);
  // userData is left out of the archive and comes back nil, while each other field set above
  // survives.
  EXPECT_TRUE(back->userData.isNil());
}

}  // namespace
