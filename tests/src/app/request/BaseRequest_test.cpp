// The request layer against a scripted peer: how replies of every kind become result
// notifications, and what happens when a screen's Request goes away mid-request.

#include "src/app/request/BaseRequest.h"

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "src/app/request/BackendSettings.h"
#include "src/app/request/Request.h"
#include "tests/src/app/request/app_request_env.h"
#include "tests/support/http_test_server.h"

namespace {

using apptest::Catcher;
using testsupport::HttpTestServer;
using Step = HttpTestServer::Step;

class BaseRequestTest : public apptest::AppRequestTest {
 protected:
  // The shared settings are replaced whole. Every base URL points at the local server, with the
  // portal under /api, so any key not listed reads as unset.
  void SetUp() override {
    AppRequestTest::SetUp();
    // Every role on the scripted peer.
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create({
        {kAccountsBaseURLSetting, server.url("")},
        {kPortalBaseURLSetting, server.url("/api")},
        {kCampaignBaseURLSetting, server.url("")},
        {kConfigServerURLSetting, server.url("/api2/network/get_cfgserver")},
        {kProbeURLSetting, server.url("")},
    })));
  }
  // Declared before request, so request is destroyed before the server.
  HttpTestServer server;
  std::shared_ptr<Request> request = Request::create();
};

TEST_F(BaseRequestTest, ProbeRedirectsReachTheScreenWithStatusAndLocation) {
  struct Case {
    int status;
    const char* location;  // nullptr: no header
    const char* body;
  } cases[] = {{301, "http://portal.example/?gw_id=1", ""},
               {302, "http://10.0.0.1:2060/login?gw_id=a&mac=b", "<html>moved</html>"},
               {307, "http://portal.example/x", "{\"status\":200}"},
               {302, nullptr, ""}};
  // One handler for all cases: a kept-alive connection goes on with the handler it started with.
  const Case* current = nullptr;
  // Captured by reference, the handler reads current only when it builds a reply, so pointing
  // current at the next case changes the reply without installing a new handler.
  server.setHandler([&](const testsupport::ReceivedRequest&) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (current->location) headers.emplace_back("Location", current->location);
    return HttpTestServer::response(current->status, current->body, headers);
  });
  for (const auto& c : cases) {
    current = &c;
    // The catcher listens for the name passed to the call and is made before the call, so it is
    // already listening when the notification comes.
    Catcher catcher("probe");
    request->checkBaidu("probe");
    ASSERT_TRUE(catcher.wait()) << c.status;
    auto result = catcher.result();
    ASSERT_TRUE(result) << c.status;
    EXPECT_EQ(result->httpStatus(), c.status);
    // For a redirect, status() is the HTTP status even when the body carries its own: the 307
    // case's body says 200, yet 307 is expected.
    EXPECT_EQ(result->status(), c.status);
    ASSERT_TRUE(result->userInfo()) << c.status;
    if (c.location) {
      EXPECT_EQ(base::Value(result->userInfo())["Location"].str(), c.location);
    } else {
      // Without a Location header, userInfo still exists but is empty.
      EXPECT_EQ(result->userInfo()->count(), 0u);
    }
  }
  // The probe did not follow any of them, and went out as a GET (a form without fields).
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/");
  }
}

TEST_F(BaseRequestTest, ReplyBodiesBecomeResults) {
  struct Case {
    int http;
    std::string body;
    int status, code;
    bool success;
    std::optional<std::string> message;
    bool hasData;
  } cases[] = {
      {500, R"({"status": 500, "message": "x"})", 500, 0, false, "x", false},
      {200, "<html><body>portal</body></html>", 0, 0, false, std::nullopt, false},
      {200, "[1, 2]", 0, 0, false, std::nullopt, false},
      {200, "", 0, 0, false, std::nullopt, false},
      {200, R"({"status": "200", "code": "7", "success": "true", "message": null, "data": [1]})", 200, 7,
       true, std::nullopt, true},
      {200, R"({"status": null, "code": null, "success": null, "data": null})", 0, 0, false, std::nullopt,
       false},
      {404, "not found", 0, 0, false, std::nullopt, false},
      {200,
       std::string("{\"status\": 200, \"data\": {\"a\": ") + std::string(20, '[') + "1" +
           std::string(20, ']') + "}}",
       200, 0, false, std::nullopt, true},
  };
  const Case* current = nullptr;
  server.setHandler([&](const testsupport::ReceivedRequest&) {
    // The reply is labelled text/plain, yet its JSON body is still parsed, so parsing does not
    // wait on the content type.
    return HttpTestServer::response(current->http, current->body,
                                    {{"Content-Type", "text/plain; charset=utf-8"}});
  });
  // A 500 with a JSON body still yields its status and message. HTML, an array, an empty body or a
  // 404 text all give zeros. Quoted "200" and "7" read as numbers and "true" as success, JSON
  // nulls read as zero, false and no data, and data nested 20 arrays deep is kept.
  for (const auto& c : cases) {
    current = &c;
    Catcher catcher("reply");
    request->synclogin("reply");
    ASSERT_TRUE(catcher.wait()) << c.body;
    auto result = catcher.result();
    ASSERT_TRUE(result) << c.body;
    EXPECT_EQ(result->httpStatus(), c.http) << c.body;
    EXPECT_EQ(result->status(), c.status) << c.body;
    EXPECT_EQ(result->code(), c.code) << c.body;
    EXPECT_EQ(result->success(), c.success) << c.body;
    EXPECT_EQ(result->message(), c.message) << c.body;
    // hasData is false where data is null or absent, and true for an array or an object.
    EXPECT_EQ(!result->data().isNil(), c.hasData) << c.body;
    // Only a 200 or a redirect fills userInfo, and this call has none of its own.
    EXPECT_FALSE(result->userInfo()) << c.body;
  }
}

// JSON is UTF-8 by its own definition: a JSON reply that names no charset is read as UTF-8, while a
// declared charset is honoured and other text keeps the client's default (ISO Latin-1).
TEST_F(BaseRequestTest, JsonRepliesWithoutACharsetAreUTF8) {
  // The gbk case sends the same text in that encoding and must decode to full. The text/plain case
  // reads each byte of the two-byte sequence after caf as its own character, which comes back as
  // four bytes of UTF-8.
  const std::string full = "设备已满";
  const struct {
    const char* contentType;  // nullptr: no header
    std::string body;
    std::optional<std::string> message;
  } cases[] = {
      {"application/json", "{\"message\": \"" + full + "\"}", full},
      {"application/problem+json", "{\"message\": \"" + full + "\"}", full},
      {nullptr, "{\"message\": \"" + full + "\"}", full},
      {"application/json; charset=gbk", "{\"message\": \"\xC9\xE8\xB1\xB8\xD2\xD1\xC2\xFA\"}", full},
      {"text/plain", "{\"message\": \"caf\xC3\xA9\"}", "caf\xC3\x83\xC2\xA9"},
  };
  const auto* current = &cases[0];
  server.setHandler([&](const testsupport::ReceivedRequest&) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (current->contentType) headers.emplace_back("Content-Type", current->contentType);
    return HttpTestServer::response(200, current->body, headers);
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType ? c.contentType : "no Content-Type");
    current = &c;
    Catcher catcher("charset");
    request->synclogin("charset");
    ASSERT_TRUE(catcher.wait());
    auto result = catcher.result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message(), c.message);
  }
}

// The two scripts serve the two connections in turn: first a close right after reading, then a 401
// with a challenge. Both end as a notification with no object, and the server saw exactly two
// requests, so neither call was tried again.
TEST_F(BaseRequestTest, TransportFailureAndUnansweredChallengeGiveNoObject) {
  // A connection closed without a reply, then a 401 the client has no credentials for.
  server.addConnectionScript({Step::readRequest(), Step::close()});
  server.addConnectionScript({Step::readRequest(),
                              Step::send(HttpTestServer::response(
                                  401, R"({"status":401})", {{"WWW-Authenticate", "Basic realm=\"x\""}})),
                              Step::close()});
  for (int i = 0; i < 2; ++i) {
    Catcher catcher("fail");
    request->checkServer("fail");
    ASSERT_TRUE(catcher.wait()) << i;
    EXPECT_TRUE(catcher.last().isNil()) << i;
  }
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(BaseRequestTest, NothingListeningGivesNoObject) {
  // Port 1 on loopback has nothing listening, so no connection can be made.
  base::Settings::setShared(std::make_shared<base::Settings>(
      base::Dictionary::create({{kPortalBaseURLSetting, "http://127.0.0.1:1/api"}})));
  Catcher catcher("down");
  request->checkServer("down");
  ASSERT_TRUE(catcher.wait());
  EXPECT_TRUE(catcher.last().isNil());
}

TEST_F(BaseRequestTest, RequestGoingAwayCancelsItsRequestsAndLateRepliesHaveNoEffect) {
  // The script holds the reply behind the gate, so it can be sent only after the request is gone.
  server.addConnectionScript({Step::readRequest(), Step::signal("got"), Step::waitGate("answer"),
                              Step::send(HttpTestServer::response(200, R"({"status":200})")),
                              Step::awaitClose()});
  Catcher catcher("gone");
  request->synclogin("gone");
  // The call counts as running as soon as it is made, before any byte reaches the server.
  EXPECT_EQ(request->runningRequestCount(), 1u);
  // Waiting until the server has the request makes the reset below cancel a call in flight rather
  // than one not yet sent.
  ASSERT_TRUE(apptest::runMainUntil([&] { return server.requests().size() == 1; }));
  request.reset();  // the screen leaves
  server.openGate("answer");
  // settleMain lets the main loop run any late work; no notification may come of it.
  apptest::settleMain();
  EXPECT_EQ(catcher.count(), 0u);
}

TEST_F(BaseRequestTest, MissingBaseURLGivesNoObjectOnALaterTurn) {
  // An empty settings object leaves homeAds with no base URL.
  base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create()));
  Catcher catcher("unset");
  request->homeAds("unset", 1);
  EXPECT_EQ(catcher.count(), 0u);  // never inside the caller's own call
  ASSERT_TRUE(catcher.wait());
  EXPECT_TRUE(catcher.last().isNil());
  // The failure is reported without any request reaching the server.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
