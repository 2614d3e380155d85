// The kit's HTTP request: the signature from fixed inputs, the query and multipart forms, both
// reporting styles against a loopback server, the guest cookie and the masked log.
#include "src/WeiboSDK/network/WBHttpRequest.h"

#include <gtest/gtest.h>

#include "platform/base/inflation_bound.h"
#include "platform/base/log.h"
#include "platform/base/log_mask.h"
#include "platform/base/user_defaults.h"
#include "platform/net/cookie_store.h"
#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "src/WeiboSDK/core/WBSDKBase64.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/pages/WBSDKComposerWebViewController.h"
#include "tests/src/WeiboSDK/weibo_env.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_ca.h"
#include "tools/hotspot/multipart.h"

namespace {

using Params = WBHttpRequest::Params;

Params params(std::initializer_list<std::pair<base::Value, base::Value>> pairs) {
  return base::Dictionary::create(pairs);
}

// Each case runs completeAndSign with a fixed salt, app key and clock, so the expected signature
// strings stay stable. The cases show which token is chosen when several are present:
// refresh_token before phone before access_token. A parameter set with none of them gets no
// "oauth_sign", though it still gets a timestamp and the aid.
TEST(WBHttpRequestSign, FromFixedInputs) {
  const std::string salt = "k2m7q9r4t1w8x5z3";
  // The fractional .9 checks that the timestamp is truncated, not rounded: 1700000000.9 must come
  // out as "1700000000".
  const double now = 1700000000.9;  // whole seconds, cut
  struct Case {
    const char* name;
    Params in;
    // An absent aid means the output's "aid" is expected to read as the empty string, through
    // value_or("").
    std::optional<std::string> aid;
    const char* sign;  // none: no signature
  } cases[] = {
      {"access token, no aid", params({{"access_token", "A1"}}), std::nullopt, "32a153f"},
      {"access token with aid", params({{"access_token", "A1"}}), "01AID", "1baf732"},
      {"refresh over phone over access",
       params({{"access_token", "A1"}, {"phone", "P"}, {"refresh_token", "R1"}}), "01AID", "53f51ae"},
      {"phone over access", params({{"access_token", "A1"}, {"phone", "13800138000"}}), std::nullopt,
       "4179aab"},
      {"no token", params({{"x", "1"}}), "01AID", nullptr},
  };
  for (const auto& c : cases) {
    // The app key is passed explicitly here; the call after the loop passes std::nullopt in its
    // place to show the unsigned result.
    auto out = WBHttpRequest::completeAndSign(c.in, c.aid, std::string("2045436852"), salt, now);
    EXPECT_EQ(out->valueForKey("oauth_timestamp").str(), "1700000000") << c.name;
    EXPECT_EQ(out->valueForKey("aid").str(), c.aid.value_or("")) << c.name;
    if (c.sign) {
      EXPECT_EQ(out->valueForKey("oauth_sign").str(), c.sign) << c.name;
    } else
      EXPECT_TRUE(out->valueForKey("oauth_sign").isNil()) << c.name;
    // completeAndSign must build a new dictionary. The caller's Params must still lack
    // "oauth_timestamp" after the call, so a dictionary reused by the caller is not altered.
    EXPECT_TRUE(c.in->valueForKey("oauth_timestamp").isNil()) << "the caller's parameters changed";
  }
  // Without a registered app key there is nothing to sign with.
  auto unsigned_ =
      WBHttpRequest::completeAndSign(params({{"access_token", "A1"}}), std::nullopt, std::nullopt, salt, now);
  EXPECT_TRUE(unsigned_->valueForKey("oauth_sign").isNil());
}

// Only string values reach the query: the Data value under "file" is left out. Values have their
// reserved characters and UTF-8 bytes percent-escaped, while the key "k[]" is kept as written. The
// query is built for "POST" as well as "GET", and an existing "?q=1" is continued with "&".
TEST(WBHttpRequestForm, QueryEscapesValuesNotKeys) {
  auto p = params({{"a", "x&y=z/ 中"}, {"k[]", "1"}, {"file", base::Value(base::Data(std::string("b")))}});
  EXPECT_EQ(WBHttpRequest::serializeURL("https://h/p", *p, "POST"),
            "https://h/p?a=x%26y%3Dz%2F%20%E4%B8%AD&k[]=1");
  EXPECT_EQ(WBHttpRequest::serializeURL("https://h/p?q=1", *p, "GET"),
            "https://h/p?q=1&a=x%26y%3Dz%2F%20%E4%B8%AD&k[]=1");
  EXPECT_EQ(WBHttpRequest::serializeURL("https://h/p", *base::Dictionary::create(), "GET"), "https://h/p?");
  EXPECT_EQ(WBHttpRequest::serializeURL("https://h/p?q=1", *base::Dictionary::create(), "GET"),
            "https://h/p?q=1&");
}

// The stricter escaping: the 23 characters and everything never legal in a URL go, the rest of the
// URL's legal characters (and "%") stay; in another encoding a character's every byte is escaped.
TEST(WBHttpRequestForm, StrictEscapingOfStrings) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"=,!$&'()*+;@?", "%3D%2C%21%24%26%27%28%29%2A%2B%3B%40%3F"},
      {"\n\"<>#\t :/", "%0A%22%3C%3E%23%09%20%3A%2F"},
      {"\xEF\xBF\xBC", "%EF%BF%BC"},  // U+FFFC
      {"aZ09-_.~[]%", "aZ09-_.~[]%"},
      {"中", "%E4%B8%AD"},
      {"", ""},
  };
  // The default call and the explicit "UTF-8" call must give identical output for every case, so
  // the default encoding acts as UTF-8 here.
  for (const auto& c : cases) {
    EXPECT_EQ(WeiboEncode::wbsdk_URLEncodedString(c.in), c.out) << c.in;
    EXPECT_EQ(WeiboEncode::wbsdk_URLEncodedStringWithCFStringEncoding(c.in, "UTF-8"), c.out) << c.in;
  }
  // An expected std::nullopt means the call gives back no string at all, not a partly escaped one.
  struct EncodedCase {
    const char* encoding;
    std::string in;
    std::optional<std::string> out;
  } encoded[] = {
      {"GB18030", "中 a/", "%D6%D0%20a%2F"},   {"GB18030", "丄", "%81%41"},  // its second byte is an "A"
      {"windows-1252", "é=", "%E9%3D"},        {"ISO-8859-1", "中", std::nullopt},  // not writable in it
      {"no-such-encoding", "a", std::nullopt}, {"UTF-8", "\xC3", std::nullopt},     // not UTF-8
  };
  // The failing cases are a character the chosen encoding cannot write, an unknown encoding name,
  // and input bytes that are invalid for UTF-8. All three must give std::nullopt.
  for (const auto& c : encoded)
    EXPECT_EQ(WeiboEncode::wbsdk_URLEncodedStringWithCFStringEncoding(c.in, c.encoding), c.out)
        << c.encoding << " " << c.in;
}

// Only the values of secret names become "<not shown>"; "x=1" passes through and the order of the
// pairs is kept. The second call shows that the name match ignores case ("Key_Hash"). The third
// shows that an empty value and a name with no "=" are left unchanged.
TEST(WBHttpRequestForm, LoggedURLsHideTokensAidSubAndPhone) {
  EXPECT_EQ(
      WBHttpRequest::loggableURL("https://h/p?access_token=T&aid=01A&x=1&phone=138&sub=_2A&refresh_token=R"),
      "https://h/p?access_token=<not shown>&aid=<not shown>&x=1&phone=<not shown>&sub=<not shown>"
      "&refresh_token=<not shown>");
  EXPECT_EQ(WBHttpRequest::loggableURL("https://h/p?key_hash=6c3f&code=123456&Key_Hash=1"),
            "https://h/p?key_hash=<not shown>&code=<not shown>&Key_Hash=<not shown>");
  EXPECT_EQ(WBHttpRequest::loggableURL("https://h/p?aid=&x"), "https://h/p?aid=&x");
}

// The kit's logged URLs hide each name of the one list of secret names, as every log does.
TEST(WBHttpRequestForm, LoggedURLsHideEachNameOfTheSecretList) {
  // Each entry of base::kSecretFields is appended after "x=1", so masking is also checked for a
  // pair that is not first in the query.
  for (const base::SecretField& field : base::kSecretFields) {
    const std::string name(field.name);
    EXPECT_EQ(WBHttpRequest::loggableURL("https://h/p?x=1&" + name + "=S"),
              "https://h/p?x=1&" + name + "=<not shown>");
  }
}

// Gives every request test the shared settings, an empty cookie store, a stored aid, a registered
// app and the test CA. It runs two loopback servers: server_ over plain http and secure_ over TLS.
class WBHttpRequestTest : public WeiboTest {
 protected:
  // Records each delegate callback in arrival order as a short tag in events, so tests can compare
  // whole sequences such as {"head","data","text"}. It also keeps the last text and error, and
  // records a redirect together with its URI so the exact Location can be checked.
  struct Recorder : WBHttpRequestDelegate {
    std::vector<std::string> events;
    std::optional<std::string> text;
    base::ErrorPtr error;
    void requestDidReceiveResponse(WBHttpRequest&, const net::HTTPMessage&) override {
      events.push_back("head");
    }
    void requestDidFailWithError(WBHttpRequest&, const base::ErrorPtr& e) override {
      events.push_back("fail");
      error = e;
    }
    void requestDidFinishLoadingWithDataResult(WBHttpRequest&, const base::Data&) override {
      events.push_back("data");
    }
    void requestDidFinishLoadingWithResult(WBHttpRequest&, const std::optional<std::string>& t) override {
      events.push_back("text");
      text = t;
    }
    void requestDidReciveRedirectResponseWithURI(WBHttpRequest&, const std::string& uri) override {
      events.push_back("redirect " + uri);
    }
  };
  void SetUp() override {
    WeiboTest::SetUp();
    // The cookie domain set here is the one the guest-token test looks for on its "SUB" cookie.
    base::Settings::setShared(std::make_shared<base::Settings>(
        base::Dictionary::create({{kWeiboCookieDomainSetting, ".weibo.test"}})));
    net::CookieStore::shared().removeAll();
    // A stored aid, so nothing starts a fetch.
    base::UserDefaults::standardUserDefaults()->setObject(base::Value("01AID"), "WEIBOSDKAID");
    ASSERT_TRUE(WeiboSDK::registerApp(std::string(kTestAppKey)));
    // The extra CA file lets requests to secure_ verify its certificate. TearDown resets it to ""
    // so later tests start without it.
    net::ReadStream::setDefaultExtraCAFile(testsupport::TestCA::shared().caFile());
  }
  // Cookies and the extra CA are cleared before the base teardown, so no cookie or trust setting
  // carries over into the next test.
  void TearDown() override {
    net::CookieStore::shared().removeAll();
    net::ReadStream::setDefaultExtraCAFile("");
    WeiboTest::TearDown();
  }
  testsupport::HttpTestServer server_;
  // Where a token may go: over TLS, with the test CA trusted.
  testsupport::HttpTestServer secure_{testsupport::HttpTestServer::TLS{
      testsupport::TestCA::shared().serverCertFile(), testsupport::TestCA::shared().serverKeyFile()}};
};

// Checks the exact bytes from postBodyHasRawData. With only string parameters, each is a part with
// just its Content-Disposition, no closing "--boundary--" line is added, and raw becomes false.
// The method is given here in lowercase as "post".
TEST_F(WBHttpRequestTest, MultipartBodyBytes) {
  auto textOnly =
      WBHttpRequest::createWithDelegate(server_.url("/"), "post", params({{"a", "1"}, {"b", "x y"}}), {}, "");
  bool raw = true;
  const std::string open = std::string("--") + kWBHttpRequestBoundary + "\r\n";
  EXPECT_EQ(textOnly->postBodyHasRawData(&raw),
            open + "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + open +
                "Content-Disposition: form-data; name=\"b\"\r\n\r\nx y\r\n" + open);
  EXPECT_FALSE(raw);
  textOnly->disconnect();

  // Once any Data value is present, the string parts come first. Each Data part follows as "file"
  // typed content/unknown with binary encoding, in the order given (f before g), then the closing
  // line, and raw becomes true.
  auto files =
      WBHttpRequest::createWithDelegate(server_.url("/"), "POST",
                                        params({{"f", base::Value(base::Data(std::string("\x00\x01", 2)))},
                                                {"t", "v"},
                                                {"g", base::Value(base::Data(std::string("Z")))}}),
                                        {}, "");
  EXPECT_EQ(files->postBodyHasRawData(&raw),
            open + "Content-Disposition: form-data; name=\"t\"\r\n\r\nv\r\n" + open +
                "Content-Disposition: form-data; name=\"f\"; filename=\"file\"\r\n"
                "Content-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                std::string("\x00\x01", 2) + "\r\n" + open +
                "Content-Disposition: form-data; name=\"g\"; filename=\"file\"\r\n"
                "Content-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\nZ\r\n--" +
                kWBHttpRequestBoundary + "--\r\n");
  EXPECT_TRUE(raw);
  files->disconnect();
}

// An image parameter goes out as its PNG bytes under "image/png", the closing line right after them,
// and the request says it is multipart; the server's own reader gets the picture back.
TEST_F(WBHttpRequestTest, AnImagePartCarriesThePNGAndClosesTheBody) {
  // Every request to server_ gets 200 with "{}", so the request completes and the server keeps the
  // body for parsing.
  server_.setHandler(
      [](const testsupport::ReceivedRequest&) { return testsupport::HttpTestServer::response(200, "{}"); });
  // A 3x2 image whose six pixels all share one value. Its PNG bytes are what the "pic" part must
  // carry.
  auto picture = ui::Image::create(3, 2, 1, std::vector<uint32_t>(6, 0xFF3366CCu), false);
  const std::string png(ui::pngRepresentation(*picture)->view());
  auto delegate = std::make_shared<Recorder>();
  auto request = WBHttpRequest::createWithDelegate(
      server_.url("/up"), "POST",
      params({{"t", "v"}, {"pic", base::Value(std::make_shared<WBHttpImage>(picture))}}), delegate, "");
  bool raw = false;
  const std::string open = std::string("--") + kWBHttpRequestBoundary + "\r\n";
  // Unlike a Data part, an image part is typed image/png. Because it is the last part, the closing
  // boundary line follows its bytes directly.
  EXPECT_EQ(request->postBodyHasRawData(&raw),
            open + "Content-Disposition: form-data; name=\"t\"\r\n\r\nv\r\n" + open +
                "Content-Disposition: form-data; name=\"pic\"; filename=\"file\"\r\n"
                "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                png + "\r\n--" + kWBHttpRequestBoundary + "--\r\n");
  EXPECT_TRUE(raw);
  // Three events means head, data and text, so the request has finished and server_ has recorded
  // it.
  ASSERT_TRUE(spinUntil([&] { return delegate->events.size() == 3; }));
  const auto sent = server_.requests().at(0);
  EXPECT_EQ(sent.header("Content-Type"),
            std::string("multipart/form-data; boundary=") + kWBHttpRequestBoundary);
  // hotspot::parseMultipart reads the body independently of the builder. The check is therefore
  // that the sent bytes decode back to a 3x2 image, not only that they match the expected string.
  auto parts = hotspot::parseMultipart(sent.body, kWBHttpRequestBoundary);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[1].name, "pic");
  EXPECT_EQ((*parts)[1].contentType, "image/png");
  auto back = ui::Image::imageWithData(base::Data((*parts)[1].body));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), (ui::Size{3, 2}));
}

// Parameter keys come from the caller: a quote, a line break or a backslash in one stays inside its
// part's name and adds no header line. (The composer's upload sends its parameters in the body only.)
TEST_F(WBHttpRequestTest, PartNamesCannotBreakThePartHeader) {
  // The key holds a quote, a CR LF pair and a backslash. The expected name turns them into %22,
  // %0D%0A and %5C, leaving the colon and the space alone.
  const std::string evil = "k\"\r\nX-Injected: 1\\";
  const std::string escaped = "k%22%0D%0AX-Injected: 1%5C";
  server_.setHandler(
      [](const testsupport::ReceivedRequest&) { return testsupport::HttpTestServer::response(200, "{}"); });
  auto delegate = std::make_shared<Recorder>();
  // Two parameters carry the hostile key: a string value, and a Data value under the key plus "f".
  // This checks the escaping on both a plain part and a file part.
  auto request = WBComposerHttpRequest::requestWithURL(
      server_.url("/up"), "POST",
      params(
          {{base::Value(evil), "v"}, {base::Value(evil + "f"), base::Value(base::Data(std::string("B")))}}),
      delegate, "");
  ASSERT_TRUE(spinUntil([&] { return delegate->events.size() == 3; }));
  const auto sent = server_.requests().at(0);
  auto parts = hotspot::parseMultipart(sent.body, kWBHttpRequestBoundary);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u) << sent.body;
  EXPECT_EQ((*parts)[0].name, escaped);
  EXPECT_EQ((*parts)[0].body, "v");
  EXPECT_EQ((*parts)[1].name, escaped + "f");
  EXPECT_EQ((*parts)[1].filename, "file");
  EXPECT_EQ((*parts)[1].body, "B");
  // No line of the body may start with "X-Injected"; such a line would mean the line break in the
  // key became a header.
  EXPECT_EQ(sent.body.find("\r\nX-Injected"), std::string::npos);
}

// Through requestWithAccessToken, the token, the aid and a signature join the query next to the
// string parameter "t". The Data parameter "f" stays out of the URL and goes only in the multipart
// body, and the lowercase "post" reaches the server as "POST". secure_ is used because a token
// sent to plain http fails.
TEST_F(WBHttpRequestTest, DelegateStyleSendsTheFormAndReportsInOrder) {
  secure_.setHandler([](const testsupport::ReceivedRequest&) {
    return testsupport::HttpTestServer::response(200, R"({"ok":1})");
  });
  auto delegate = std::make_shared<Recorder>();
  WBHttpRequest::requestWithAccessToken(
      std::string("TOKEN"), secure_.url("/api"), "post",
      params({{"f", base::Value(base::Data(std::string("B")))}, {"t", "v"}}), delegate, "tag");
  ASSERT_TRUE(spinUntil([&] { return delegate->events.size() == 3; }));
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"head", "data", "text"}));
  EXPECT_EQ(delegate->text, R"({"ok":1})");
  auto sent = secure_.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_NE(sent.target.find("t=v"), std::string::npos);
  EXPECT_NE(sent.target.find("access_token=TOKEN"), std::string::npos);
  EXPECT_NE(sent.target.find("aid=01AID"), std::string::npos);
  EXPECT_NE(sent.target.find("oauth_sign="), std::string::npos);
  EXPECT_EQ(sent.target.find("f="), std::string::npos);
  EXPECT_EQ(sent.header("Content-Type"),
            std::string("multipart/form-data; boundary=") + kWBHttpRequestBoundary);
}

// The network reads plain http: a request that carries the user's token (or the token that renews
// it) to such an address fails with its error and nothing goes out.
TEST_F(WBHttpRequestTest, ATokenIsNeverSentOverPlainHttp) {
  server_.setHandler([](const testsupport::ReceivedRequest&) {
    return testsupport::HttpTestServer::response(200, R"({"ok":1})");
  });
  // Each token and sign-in code of the one list of secret names.
  for (const base::SecretField& field : base::kSecretFields) {
    // Names of kind Private are skipped. Each other name is sent as a parameter to the plain-http
    // server_ and must yield exactly one "fail" event.
    if (field.kind == base::SecretKind::Private) continue;
    const std::string key(field.name);
    SCOPED_TRACE(key);
    auto delegate = std::make_shared<Recorder>();
    WBHttpRequest::requestWithURL(server_.url("/api"), "GET", params({{key, "TOKEN"}}), delegate, "tag");
    ASSERT_TRUE(spinUntil([&] { return !delegate->events.empty(); }));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"fail"});
  }
  // After the loop server_ must have received no request at all, so each failure happens before
  // anything is sent.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WBHttpRequestTest, RedirectsAreFollowedUnlessTheRequestSaysNot) {
  // Paths starting with "/from" get a 302 whose Location carries a fragment; every other path gets
  // 200 "landed".
  server_.setHandler([this](const testsupport::ReceivedRequest& r) {
    if (r.target.rfind("/from", 0) == 0)
      return testsupport::HttpTestServer::response(302, "moved", {{"Location", server_.url("/to#a=1")}});
    return testsupport::HttpTestServer::response(200, "landed");
  });
  auto follows = std::make_shared<Recorder>();
  // A following request reports only the final reply: head, data and text with "landed", and no
  // redirect event. Waiting for two requests confirms the server saw both "/from" and "/to".
  WBHttpRequest::requestWithURL(server_.url("/from"), "GET", nullptr, follows, "");
  ASSERT_TRUE(spinUntil([&] { return follows->events.size() == 3; }));
  EXPECT_EQ(follows->events, (std::vector<std::string>{"head", "data", "text"}));
  EXPECT_EQ(follows->text, "landed");
  ASSERT_TRUE(server_.waitForRequests(2));

  auto stays = std::make_shared<Recorder>();
  // The non-following variant first reports the redirect with the full Location, fragment kept. It
  // then delivers the 302 reply itself as head, data and text with body "moved". The server's
  // count rises only from 2 to 3.
  WBHttpRequest::requestWithURLNotFollowingRedirects(server_.url("/from"), "GET", nullptr, stays, "");
  ASSERT_TRUE(spinUntil([&] { return stays->events.size() == 4; }));
  EXPECT_EQ(stays->events,
            (std::vector<std::string>{"redirect " + server_.url("/to#a=1"), "head", "data", "text"}));
  EXPECT_EQ(stays->text, "moved");
  EXPECT_EQ(server_.requests().size(), 3u) << "the target was not asked for";
}

// In completion style, a 200 reply whose JSON has "error" reaches the handler as an error with a
// nil result. The "error" string becomes the error's domain and "error_code" its code, which is 0
// when the field is absent.
TEST_F(WBHttpRequestTest, CompletionStyleTurnsAnErrorReplyIntoAnError) {
  server_.setHandler([](const testsupport::ReceivedRequest& r) {
    return testsupport::HttpTestServer::response(200, r.target.find("coded") != std::string::npos
                                                          ? R"({"error":"x","error_code":5})"
                                                          : R"({"error":"y"})");
  });
  struct Outcome {
    bool done = false;
    base::Value result;
    base::ErrorPtr error;
  };
  // Each Outcome is held by a shared_ptr that its completion closure copies, so every handler
  // writes to its own record.
  std::vector<std::shared_ptr<Outcome>> outcomes;
  // Both requests start before the wait, so they run concurrently; the server handler tells them
  // apart by "coded" in the target.
  for (const char* path : {"/coded", "/plain"}) {
    auto o = std::make_shared<Outcome>();
    outcomes.push_back(o);
    WBHttpRequest::requestWithURL(
        server_.url(path), "GET", nullptr, nullptr,
        [o](WBHttpRequest&, const base::Value& result, const base::ErrorPtr& error) {
          o->done = true;
          o->result = result;
          o->error = error;
        });
  }
  ASSERT_TRUE(spinUntil([&] { return outcomes[0]->done && outcomes[1]->done; }));
  ASSERT_TRUE(outcomes[0]->error && outcomes[1]->error);
  EXPECT_TRUE(outcomes[0]->result.isNil());
  EXPECT_EQ(outcomes[0]->error->domain(), "x");
  EXPECT_EQ(outcomes[0]->error->code(), 5);
  EXPECT_EQ(outcomes[1]->error->domain(), "y");
  EXPECT_EQ(outcomes[1]->error->code(), 0);
}

// A reply past the bound (as sent, or inflated from a gzip bomb) fails as too large, a gzip body that
// does not inflate (damaged, cut) as undecodable, with the request's own error in both styles, never
// as an empty success.
TEST_F(WBHttpRequestTest, OverlongAndUndecodableRepliesFailInBothStyles) {
  const std::string json = R"({"ok":1})";
  const std::string zipped(WBSDKGZIP::wbsdk_gzippedData(json)->view());
  std::string damaged = zipped;
  // Flipping the bits of one middle byte damages the compressed data while keeping the length.
  damaged[damaged.size() / 2] ^= 0x55;
  // The bomb inflates to one byte past kWBHttpMaxReplyBytes; the ASSERT_LT below checks that its
  // compressed form is under the bound.
  const std::string bomb(WBSDKGZIP::wbsdk_gzippedData(std::string(kWBHttpMaxReplyBytes + 1, '0'))->view());
  // Plain text that is longer than the bound by the length of the JSON prefix.
  const std::string overlong = json + std::string(kWBHttpMaxReplyBytes, ' ');
  // Dropping the last six bytes ends the gzip stream early.
  const std::string cut = zipped.substr(0, zipped.size() - 6);
  // Within the kit's bound, but far past what its few kilobytes allow: read as JSON it would build
  // some hundreds of megabytes.
  std::string nested = "[";
  while (nested.size() < kWBHttpMaxReplyBytes - 64) nested += "[[[[[[[[[[{}]]]]]]]]]],";
  // Replaces the final comma with "]", closing the outer array so the text is valid JSON.
  nested.back() = ']';
  const std::string nestedZipped(WBSDKGZIP::wbsdk_gzippedData(nested)->view());
  struct Case {
    const char* name;
    // A reference into the strings above, which outlive the loop.
    const std::string& body;
    bool gzip;
    long code;
  } cases[] = {
      {"over-long plain body", overlong, false, kWBHttpReplyTooLarge},
      {"damaged gzip", damaged, true, kWBHttpReplyUndecodable},
      {"cut gzip", cut, true, kWBHttpReplyUndecodable},
      {"gzip bomb", bomb, true, kWBHttpReplyTooLarge},
      {"gzip inflating past what its bytes allow", nestedZipped, true, kWBHttpReplyTooLarge},
  };
  // The bomb is under the bound as sent, so only its inflated size can make it too large.
  ASSERT_LT(bomb.size(), kWBHttpMaxReplyBytes);
  for (const Case& c : cases) {
    // The handler copies the case's body and flag, because c changes on the next iteration while
    // server_ keeps the handler.
    server_.setHandler([body = c.body, gzip = c.gzip](const testsupport::ReceivedRequest&) {
      return testsupport::HttpTestServer::response(
          200, body,
          gzip ? std::vector<std::pair<std::string, std::string>>{{"Content-Encoding", "gzip"}}
               : std::vector<std::pair<std::string, std::string>>{});
    });
    auto delegate = std::make_shared<Recorder>();
    WBHttpRequest::requestWithURL(server_.url("/d"), "GET", nullptr, delegate, "");
    // Delegate style must stop at two events, "head" and then "fail": the reply head is reported
    // before the body is judged, and no data or text follows.
    ASSERT_TRUE(spinUntil([&] { return delegate->events.size() == 2; })) << c.name;
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"head", "fail"})) << c.name;
    ASSERT_TRUE(delegate->error) << c.name;
    EXPECT_EQ(delegate->error->domain(), kWBHttpRequestErrorDomain) << c.name;
    EXPECT_EQ(delegate->error->code(), c.code) << c.name;

    bool done = false;
    // result starts as 1, so isNil below proves the handler was given nil rather than left
    // untouched.
    base::Value result(1);
    base::ErrorPtr error;
    WBHttpRequest::requestWithURL(server_.url("/c"), "GET", nullptr, nullptr,
                                  [&](WBHttpRequest&, const base::Value& r, const base::ErrorPtr& e) {
                                    done = true;
                                    result = r;
                                    error = e;
                                  });
    ASSERT_TRUE(spinUntil([&] { return done; })) << c.name;
    EXPECT_TRUE(result.isNil()) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->domain(), kWBHttpRequestErrorDomain) << c.name;
    EXPECT_EQ(error->code(), c.code) << c.name;
  }
  // The bound itself is no fault: a gzip reply inflating to just what its bytes allow is read.
  const std::string full = json + std::string(base::kInflatedAllowance - json.size(), ' ');
  const std::string fullZipped(WBSDKGZIP::wbsdk_gzippedData(full)->view());
  // Capturing by reference is fine here because fullZipped lives until the test ends.
  server_.setHandler([&](const testsupport::ReceivedRequest&) {
    return testsupport::HttpTestServer::response(200, fullZipped, {{"Content-Encoding", "gzip"}});
  });
  auto delegate = std::make_shared<Recorder>();
  WBHttpRequest::requestWithURL(server_.url("/full"), "GET", nullptr, delegate, "");
  ASSERT_TRUE(spinUntil([&] { return delegate->events.size() == 3; }));
  // The padded text arrives whole as the reply text, so a reply at the allowance is not rejected.
  EXPECT_EQ(delegate->text, full);
}

// The time-out bounds the whole request: a server that sends a byte now and then, never idle for the
// time-out, is cut when the time-out has passed since the start.
TEST_F(WBHttpRequestTest, ATricklingServerIsCutAtTheTimeOut) {
  using Step = testsupport::HttpTestServer::Step;
  // The server reads the request and sends a head promising 10 bytes along with just "a". It waits
  // for gate "b", sends "b", signals, then waits on "never", so the body is never completed.
  server_.addConnectionScript(
      {Step::readRequest(), Step::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\na"), Step::waitGate("b"),
       Step::send("b"), Step::signal("b sent"), Step::waitGate("never")});
  auto delegate = std::make_shared<Recorder>();
  WBHttpRequest::requestWithURL(server_.url("/slow"), "GET", nullptr, delegate, "");
  // The first event is "head", reported as soon as the status line and headers arrive.
  ASSERT_TRUE(spinUntil([&] { return !delegate->events.empty(); }));
  // Spins the main run loop for 50 ms with a predicate that never holds, giving the request time
  // to react to clock changes or new bytes.
  auto settle = [] { base::RunLoop::main()->spinUntil([] { return false; }, std::chrono::milliseconds(50)); };
  // After 0.6 of the time-out, then a fresh byte, only "head" may be recorded: neither the elapsed
  // time nor the new data has ended the request.
  clock_.advance(kWBHttpRequestTimeout * 0.6);
  settle();
  server_.openGate("b");
  ASSERT_TRUE(server_.waitForSignal("b sent"));
  settle();
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"head"}));
  // This brings the total to 1.2 times the time-out since the start but only 0.6 since the last
  // byte. The failure therefore comes from total time, not idle time.
  clock_.advance(kWBHttpRequestTimeout * 0.6);
  EXPECT_TRUE(spinUntil([&] { return delegate->events.size() == 2; }));
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"head", "fail"}));
  ASSERT_TRUE(delegate->error);
  EXPECT_EQ(delegate->error->domain(), net::kNetworkErrorDomain);
  EXPECT_EQ(delegate->error->code(), net::kURLErrorTimedOut);
  // Opening "never" lets the server's script finish so its connection can close.
  server_.openGate("never");
}

// Debug mode makes the request log its calls. The final true makes the token go out as a "SUB"
// cookie on ".weibo.test" rather than as "access_token" in the URL. The cookie exists right after
// the call and is gone once the reply has arrived.
TEST_F(WBHttpRequestTest, GuestTokenIsTheSubCookieAndNeverLogged) {
  WeiboSDK::enableDebugMode(true);
  server_.setHandler(
      [](const testsupport::ReceivedRequest&) { return testsupport::HttpTestServer::response(200, "{}"); });
  base::LogCapture capture;
  auto delegate = std::make_shared<Recorder>();
  WBHttpRequest::requestWithAccessToken(std::string("GUEST-TOKEN"), server_.url("/g"), "GET",
                                        params({{"phone", "13800138000"}}), delegate, "tag", true);
  // Counts cookies that match name, domain and value exactly, so 1 means the token was set once,
  // for the configured domain.
  auto subs = [] {
    int n = 0;
    for (const auto& c : net::CookieStore::shared().cookies())
      if (c.name == "SUB" && c.domain == ".weibo.test" && c.value == "GUEST-TOKEN") ++n;
    return n;
  };
  EXPECT_EQ(subs(), 1);
  ASSERT_TRUE(spinUntil([&] { return delegate->events.size() == 3; }));
  // The reply head clears the guest cookie.
  EXPECT_EQ(subs(), 0);
  EXPECT_EQ(server_.requests().at(0).target.find("access_token"), std::string::npos);
  EXPECT_TRUE(capture.contains("WBHttpRequest GET"));
  // The log must name the request but contain none of the phone number, the aid or the guest
  // token.
  for (const char* secret : {"13800138000", "01AID", "GUEST-TOKEN"})
    EXPECT_FALSE(capture.contains(secret)) << secret;
}

}  // namespace
