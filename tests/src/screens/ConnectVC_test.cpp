// The connection screen's road against a scripted back end: probe answers, the network-status
// and device-limit rule with its dialog, gateway and WeChat authentication, relogin, timers, the
// header and the drawer.

#include "src/screens/ConnectVC.h"

#include <gtest/gtest.h>

#include "platform/base/strings.h"
#include "src/Config/SystemManager.h"
#include "src/Config/ZQUtil.h"
#include "src/app/request/Request.h"
#include "tests/src/screens/connect_env.h"

namespace {

using connecttest::ConnectTest;
using connecttest::Counter;
using connecttest::json;
using connecttest::redirect;
using connecttest::Reply;

// ---- The redirect's query rule

TEST(ConnectVCLocation, QueryTable) {
  // Each case gives a redirect Location, whether parseLocation must produce a table, and the exact
  // key/value pairs that table must hold. The pairs are only checked when parsing succeeds.
  struct Case {
    const char* location;
    bool parses;
    std::vector<std::pair<const char*, const char*>> expect;
  };
  const Case cases[] = {
      {"http://gw/login?gw_id=1&mac=m", true, {{"gw_id", "1"}, {"mac", "m"}}},
      // Text after a second "=" is dropped; the later of two equal keys wins.
      {"http://gw/?a=b=c&a=d&e=", true, {{"a", "d"}, {"e", ""}}},
      {"http://gw/?k=v1=v2", true, {{"k", "v1"}}},
      // Only the first "?" separates.
      {"http://gw/?u=http://x/?y=1", true, {{"u", "http://x/?y"}}},
      // Texts the rule cannot read: no "?", an item without "=", an empty item.
      {"http://gw/login", false, {}},
      {"http://gw/login?gw_id=1&mac", false, {}},
      {"http://gw/login?", false, {}},
      {"http://gw/login?gw_id=1&", false, {}},
      {"http://gw/login?&gw_id=1", false, {}},
      {"", false, {}},
  };
  // For each case, the table's item count must equal the number of expected pairs, so an extra key
  // fails the case as surely as a wrong value. For example, "a=b=c&a=d&e=" must give exactly two
  // items, because the repeated "a" collapses into one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto table = ConnectRoad::parseLocation(c.location);
    // A parse mismatch ends the whole test, because ASSERT returns from the test body. This means
    // the dereference below never runs on an empty optional.
    ASSERT_EQ(table.has_value(), c.parses);
    if (!table) continue;
    EXPECT_EQ((*table)->count(), c.expect.size());
    for (auto& [k, v] : c.expect) EXPECT_EQ((*table)->valueForKey(k).str(), v) << k;
  }
}

// ---- Probe answers on the automatic road

TEST_F(ConnectTest, EachProbeAnswerGivesItsState) {
  // Each case holds the reply served at /probe, the networkStatus expected after launch, and
  // whether that launch must send a new /api/client/networkstatus request.
  struct Case {
    const char* name;
    Reply probe;
    int state;
    bool asksNetworkStatus;
  };
  const std::string gw = gatewayLocation();
  // Only 301, 302 and 307 redirects whose Location carries the gateway keys lead to
  // NetworkStatusTqAuthWaiting and a status query. A Location with the portal prefix leads to
  // WeChat waiting. A 303, or a redirect missing mac, query or Location, falls to no-gateway or
  // no-internet.
  const Case cases[] = {
      {"200 online", {200, "ok", {}}, NetworkStatusOnline, false},
      {"302 gateway", redirect(302, gw), NetworkStatusTqAuthWaiting, true},
      {"301 gateway", redirect(301, gw), NetworkStatusTqAuthWaiting, true},
      {"307 gateway", redirect(307, gw), NetworkStatusTqAuthWaiting, true},
      {"302 portal entry", redirect(302, std::string(connecttest::kPortalPrefix) + "auth=A1&gw_id=x"),
       NetworkStatusWeChatWaiting, false},
      {"302 without mac", redirect(302, "http://10.1.0.1/login?gw_address=a&gw_port=1&gw_id=g"),
       NetworkStatusNoGateway, false},
      {"302 without query", redirect(302, "http://10.1.0.1/login"), NetworkStatusNoGateway, false},
      {"302 item without =", redirect(302, gw + "&flag"), NetworkStatusNoGateway, false},
      {"302 trailing &", redirect(302, gw + "&"), NetworkStatusNoGateway, false},
      {"302 without Location", {302, "", {}}, NetworkStatusNoGateway, false},
      {"303 is no captive redirect", redirect(303, gw), NetworkStatusNoInternet, false},
      {"500", {500, "down", {}}, NetworkStatusNoInternet, false},
      {"404", {404, "", {}}, NetworkStatusNoInternet, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The replies are registered again in each iteration before launch, because every case builds
    // a fresh screen.
    reply("/probe", c.probe);
    reply("/api/client/networkstatus", json(statusBody("3", 0)));
    // Requests are counted as a difference from this baseline, because the server keeps the
    // requests of earlier cases in the same test.
    size_t asked = requestsTo("/api/client/networkstatus").size();
    launch();
    // wifiStatus 1 shows that the fixture starts with Wi-Fi connected, so only the probe reply
    // decides the state.
    EXPECT_EQ(vc_->wifiStatus(), 1);
    EXPECT_EQ(vc_->networkStatus(), c.state);
    EXPECT_EQ(requestsTo("/api/client/networkstatus").size() > asked, c.asksNetworkStatus);
    EXPECT_TRUE(driver_.alerts().empty());
    // Dropping the window and the controller ends this case's screen. TimersStopWithTheScreen
    // shows that a screen dropped this way sends no further probes into the next case.
    window_.reset();
    vc_.reset();
  }
}

TEST_F(ConnectTest, ProbeThatCannotConnectGivesNoInternet) {
  // Nothing is expected to listen on loopback port 1, so the probe fails without any HTTP status.
  // That failure must map to the same no-internet state and label as a 5xx answer.
  setProbeURL("http://127.0.0.1:1/");
  launch();
  EXPECT_EQ(vc_->networkStatus(), NetworkStatusNoInternet);
  EXPECT_EQ(label(kConnectStatusLabelTag), "此WiFi上不了网");
}

TEST_F(ConnectTest, GatewayParametersAreKeptWithEveryQueryItem) {
  // The query holds gw_id twice, the first time with an extra "=", and holds k=v=w. The stored
  // table keeps the later gw_id "c", cuts k at its second "=", and ends up with five keys: gw_id,
  // gw_address, gw_port, mac and k.
  reply("/probe", redirect(302, "http://gw/?gw_id=a=b&gw_id=c&gw_address=h&gw_port=9&mac=m&k=v=w"));
  reply("/api/client/networkstatus", json(statusBody("3", 0)));
  launch();
  ASSERT_TRUE(vc_->tqAuthData());
  EXPECT_EQ(vc_->tqAuthData()->valueForKey("gw_id").str(), "c");
  EXPECT_EQ(vc_->tqAuthData()->valueForKey("k").str(), "v");
  EXPECT_EQ(vc_->tqAuthData()->count(), 5u);
}

// ---- The header

TEST_F(ConnectTest, HeaderShowsTheStateOrTheNoWifiLook) {
  reply("/probe", redirect(302, gatewayLocation()));
  reply("/api/client/networkstatus", json(statusBody("3", 0)));
  launch();
  EXPECT_EQ(label(kConnectTitleTag), "小翎认证");
  EXPECT_EQ(label(kConnectWifiLabelTag), "已连接TestNet");
  EXPECT_EQ(label(kConnectStatusLabelTag), "点击按钮上网");
  EXPECT_NE(driver_.find(kConnectButtonTag), nullptr);
  EXPECT_TRUE(driver_.tapButton("上网"));
  runFor(0.5);  // the tap's own requests finish before the probes are counted below

  // Clearing Wi-Fi in the shared environment and then calling checkWiFiSSID directly simulates a
  // dropped network without waiting for a timer. runPending then runs the work the check queued,
  // so the labels can be read.
  device::Environment::shared().setWifi(std::nullopt);
  vc_->checkWiFiSSID();
  driver_.runPending();
  EXPECT_EQ(vc_->wifiStatus(), 0);
  EXPECT_EQ(label(kConnectWifiLabelTag), "WiFi未开启或未连接！");
  EXPECT_EQ(label(kConnectStatusLabelTag), "点击帮助按钮");
  // Without Wi-Fi the button always opens help, whatever the state.
  size_t probes = requestsTo("/probe").size();
  // The probe count is taken before the tap. Help must send no probe and must reach the delegate
  // exactly once, with ConnectActivityHelp and nil data.
  ASSERT_TRUE(driver_.tapButton("帮助"));
  runFor(0.5);
  ASSERT_EQ(delegate_->calls.size(), 1u);
  EXPECT_EQ(delegate_->calls[0].tag, ConnectActivityHelp);
  EXPECT_TRUE(delegate_->calls[0].data.isNil());
  EXPECT_EQ(requestsTo("/probe").size(), probes);
}

TEST_F(ConnectTest, HeaderTextsStayClearOfTheButton) {
  // While the button shows, the network name and the status end before its backdrop (a long name is
  // shortened rather than hidden under the button); without it they may use the header's width.
  struct Case {
    const char* name;
    std::optional<Reply> probe;  // none: no Wi-Fi
    bool button;
  };
  const Case cases[] = {
      {"waiting", redirect(302, gatewayLocation()), true},
      {"online", Reply{200, "ok", {}}, false},
      {"no wifi", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.probe) reply("/probe", *c.probe);
    reply("/api/client/networkstatus", json(statusBody("3", 0)));
    launch();
    if (!c.probe) {
      device::Environment::shared().setWifi(std::nullopt);
      vc_->checkWiFiSSID();
      driver_.runPending();
    }
    // The backdrop's visibility stands for the button. Waiting and no-Wi-Fi show it, while online
    // hides it.
    auto backdrop = vc_->view()->viewWithTag(kConnectBackdropTag);
    ASSERT_NE(backdrop, nullptr);
    ASSERT_EQ(!backdrop->isHidden(), c.button);
    // The right limit is the backdrop's left edge while the button shows. Otherwise it is the full
    // width from ZQUtil::getWidth.
    const double right = c.button ? backdrop->frame().x() : ZQUtil::getWidth();
    for (int tag : {kConnectWifiLabelTag, kConnectStatusLabelTag}) {
      auto text = vc_->view()->viewWithTag(tag);
      ASSERT_NE(text, nullptr);
      EXPECT_LE(text->frame().maxX(), right) << tag;
      // The lower bound requires each label to reach within 20 points of the limit. A label laid
      // out too narrow fails just like one that overlaps.
      EXPECT_GT(text->frame().maxX(), right - 20) << tag;
    }
    window_.reset();
    vc_.reset();
  }
}

TEST_F(ConnectTest, ConnectButtonDoesNothingOutsideTheWaitingStates) {
  // A 200 probe gives the online state and a 500 probe gives no internet. onClick is called with
  // the button tag directly, so the check does not depend on finding a visible button.
  for (int state : {NetworkStatusOnline, NetworkStatusNoInternet}) {
    SCOPED_TRACE(state);
    reply("/probe", state == NetworkStatusOnline ? Reply{200, "ok", {}} : Reply{500, "", {}});
    launch();
    ASSERT_EQ(vc_->networkStatus(), state);
    size_t probes = requestsTo("/probe").size();
    vc_->onClick(kConnectButtonTag);
    runFor(0.5);
    // An unchanged probe count and an unchanged state show that the click was ignored.
    EXPECT_EQ(requestsTo("/probe").size(), probes);
    EXPECT_EQ(vc_->networkStatus(), state);
    window_.reset();
    vc_.reset();
  }
}

// ---- The device limit

TEST_F(ConnectTest, DeviceLimitArithmetic) {
  // max is the limit text in the status reply and online is the number of devices already
  // connected. room means that a tap sends startnetwork at once, without the dialog.
  struct Case {
    const char* max;  // "" for none
    int online;
    bool room;
  };
  // There is room while online is below max, and a missing or "0" limit never blocks. For example,
  // with max "3", two devices online leave room, while three or four do not.
  const Case cases[] = {
      {"", 5, true},
      {"0", 5, true},
      {"1", 0, true},
      {"3", 2, true},
      {"3", 3, false},
      {"3", 4, false},
      {"1", 1, false},
      // Negative limits wrap to huge ones, the lowest included, and never block.
      {"-1", 5, true},
      {"-2147483648", 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("max ") + c.max + ", online " + std::to_string(c.online));
    reply("/probe", redirect(302, gatewayLocation()));
    reply("/api/client/networkstatus", json(statusBody(c.max, c.online)));
    reply("/api/client/startnetwork", json(R"({"status":200,"data":{"url":""}})"));
    launch();
    // The automatic road never shows the dialog.
    EXPECT_EQ(vc_->networkStatus(), NetworkStatusTqAuthWaiting);
    EXPECT_FALSE(dialogShown());
    size_t starts = requestsTo("/api/client/startnetwork").size();
    // tapConnect drives the manual road, and only that road applies the limit and may show the
    // dialog.
    tapConnect();
    EXPECT_EQ(dialogShown(), !c.room);
    // Exactly one startnetwork request is sent when there is room, and none when the dialog
    // appears instead.
    EXPECT_EQ(requestsTo("/api/client/startnetwork").size() - starts, c.room ? 1u : 0u);
    EXPECT_EQ(vc_->networkStatus(), NetworkStatusTqAuthWaiting);
    window_.reset();
    vc_.reset();
  }
}

TEST_F(ConnectTest, DialogButtons) {
  struct Case {
    int tag;
    const char* offClient;  // nullptr: no device named; "-": no authentication at all
  };
  // Replace buttons are numbered from kConnectDialogReplaceTag by device index, so +0 names c0 and
  // +2 names c2. The auto button authenticates without off_client, and close sends no request at
  // all.
  const Case cases[] = {
      {kConnectDialogReplaceTag + 0, "c0"},
      {kConnectDialogReplaceTag + 2, "c2"},
      {kConnectDialogAutoTag, nullptr},
      {kConnectDialogCloseTag, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    reply("/probe", redirect(302, gatewayLocation()));
    // A limit of "3" with three devices online has no room, so the tap always opens the dialog.
    reply("/api/client/networkstatus", json(statusBody("3", 3)));
    reply("/api/client/startnetwork", json(R"({"status":200,"data":{}})"));
    launch();
    tapConnect();
    ASSERT_TRUE(dialogShown());
    size_t starts = requestsTo("/api/client/startnetwork").size();
    ASSERT_TRUE(driver_.tapTag(c.tag));
    runFor(0.5);
    EXPECT_FALSE(dialogShown());
    auto sent = requestsTo("/api/client/startnetwork");
    // nullptr is mapped to an empty text before the comparison, so only the "-" marker takes the
    // no-request branch.
    if (std::string(c.offClient ? c.offClient : "") == "-") {
      EXPECT_EQ(sent.size(), starts);
    } else {
      ASSERT_EQ(sent.size(), starts + 1);
      const std::string& body = sent.back().body;
      // Each request sent from the dialog carries the gateway keys taken from gatewayLocation in
      // this order, followed by mac.
      EXPECT_NE(body.find("gw_id=gw-7&gw_port=2060&gw_address=10.1.0.1&mac="), std::string::npos) << body;
      if (c.offClient) {
        EXPECT_NE(body.find(std::string("off_client=") + c.offClient), std::string::npos) << body;
      } else
        EXPECT_EQ(body.find("off_client"), std::string::npos) << body;
    }
    window_.reset();
    vc_.reset();
  }
}

TEST_F(ConnectTest, DialogWithOneDeviceLaysOutItsCard) {
  reply("/probe", redirect(302, gatewayLocation()));
  reply("/api/client/networkstatus", json(statusBody("1", 1)));
  launch();
  tapConnect();
  ASSERT_TRUE(dialogShown());
  auto automatic = vc_->mutiDeviceView()->viewWithTag(kConnectDialogAutoTag);
  ASSERT_TRUE(automatic);
  // The auto button sits 121 points into the card, and the card is 181 points tall.
  EXPECT_EQ(automatic->frame().y(), 121);
  auto card = automatic->superview();
  EXPECT_EQ(card->frame().height(), 181);
  // In integer arithmetic the expected y is (568 - 181 - 44) / 2 - 60 = 343 / 2 - 60 = 171 - 60 =
  // 111.
  EXPECT_EQ(card->frame().y(), (568 - 181 - 44) / 2 - 60);
  std::vector<std::string> labels = driver_.labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "您已有1个设备在线"), labels.end());
}

// ---- Gateway authentication

TEST_F(ConnectTest, GatewayAuthenticationReplies) {
  // Each case holds the startnetwork reply, the state after the tap, the expected alert message,
  // whether the returned url is fetched, and whether relogin starts.
  struct Case {
    const char* name;
    Reply startnetwork;
    int state;
    const char* alert;  // nullptr: none
    bool fetchesUrl;
    bool relogin;
  };
  // Only a non-empty data.url moves the screen to NetworkStatusTqAuthOnline and is fetched. A
  // refused status alerts with its message, or with the generic text when none is given. A 401
  // instead starts relogin, shows no alert and leaves the state at connecting.
  const Case cases[] = {
      {"url", json(R"({"status":200,"data":{"url":"URL"}})"), NetworkStatusTqAuthOnline, nullptr, true,
       false},
      {"empty url", json(R"({"status":200,"data":{"url":""}})"), NetworkStatusTqAuthWaiting, nullptr, false,
       false},
      {"no data", json(R"({"status":200})"), NetworkStatusTqAuthWaiting, nullptr, false, false},
      {"refused", json(R"({"status":403,"message":"设备已满"})"), NetworkStatusTqAuthWaiting, "设备已满",
       false, false},
      {"refused silently", json(R"({"status":500})"), NetworkStatusTqAuthWaiting, "未知错误，请稍候再试！",
       false, false},
      {"http 500", {500, "", {}}, NetworkStatusTqAuthWaiting, "未知错误，请稍候再试！", false, false},
      {"not logged in", json(R"({"status":401,"message":"请先登录"})"), NetworkStatusConnecting, nullptr,
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = c.startnetwork.body;
    // The "URL" placeholder in the body is replaced by the test server's /gw/auth address, so the
    // follow-up fetch can be counted.
    if (auto at = body.find("URL"); at != std::string::npos)
      body.replace(at, 3, server_.url("/gw/auth?token=t1"));
    reply("/probe", redirect(302, gatewayLocation()));
    reply("/api/client/networkstatus", json(statusBody("3", 0)));
    reply("/api/client/startnetwork", {c.startnetwork.status, body, c.startnetwork.headers});
    reply("/gw/auth", {200, "ok", {}});
    // relogin.count is read below as the number of relogin events during this case. It is declared
    // inside the loop, so each case starts at zero.
    Counter relogin(kConnectReloginName);
    size_t fetched = requestsTo("/gw/auth").size();
    launch();
    tapConnect();
    EXPECT_EQ(vc_->networkStatus(), c.state);
    EXPECT_EQ(requestsTo("/gw/auth").size() > fetched, c.fetchesUrl);
    EXPECT_EQ(relogin.count, c.relogin ? 1 : 0);
    auto alerts = driver_.alerts();
    if (c.alert) {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0]->title(), "提示");
      EXPECT_EQ(alerts[0]->message(), c.alert);
      // Every alert here has tag 1, the title "提示" and a single "确定" button.
      EXPECT_EQ(alerts[0]->tag(), 1);
      EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "确定");
    } else {
      EXPECT_TRUE(alerts.empty());
    }
    // Clearing the alerts keeps one case's alert from failing the next case's empty-alert check.
    ui::AlertView::removeAllAlerts();
    window_.reset();
    vc_.reset();
  }
}

TEST_F(ConnectTest, NotLoggedInOnTheNetworkStatusCheck) {
  reply("/probe", redirect(302, gatewayLocation()));
  // A 401 on the status query does not trigger relogin at launch. It is acted on only once the
  // user taps.
  reply("/api/client/networkstatus", json(R"({"status":401,"message":"请先登录"})"));
  Counter relogin(kConnectReloginName);
  launch();
  // The automatic road only waits for the tap.
  EXPECT_EQ(vc_->networkStatus(), NetworkStatusTqAuthWaiting);
  EXPECT_EQ(relogin.count, 0);
  tapConnect();
  EXPECT_EQ(relogin.count, 1);
  // Once relogin starts, no startnetwork request follows.
  EXPECT_TRUE(requestsTo("/api/client/startnetwork").empty());
}

TEST_F(ConnectTest, FailedProbeAfterTheTapAlerts) {
  reply("/probe", redirect(302, gatewayLocation()));
  reply("/api/client/networkstatus", json(statusBody("3", 0)));
  launch();
  // The reply is replaced after launch, so the probe the tap sends gets a 502. That moves the
  // screen to no internet and raises the generic alert.
  reply("/probe", {502, "", {}});
  tapConnect();
  EXPECT_EQ(vc_->networkStatus(), NetworkStatusNoInternet);
  ASSERT_EQ(driver_.alerts().size(), 1u);
  EXPECT_EQ(driver_.alerts()[0]->message(), "未知错误，请稍候再试！");
}

// ---- WeChat

TEST_F(ConnectTest, WeChatApplyAndCallback) {
  struct Case {
    const char* name;
    const char* data;  // the apply reply's data; "WX" stands for the log-in URL
    int state;
    const char* token;       // the token the log-in URL is fetched with; nullptr: no fetch
    const char* query = "";  // what the log-in URL's query holds before the token
  };
  // The token is percent-escaped and appended as "token=" after the URL's own query and "&", and
  // before any fragment. A URL that cannot be parsed, a missing or null token, or an empty URL
  // leaves WeChat waiting without a fetch. A numeric token is sent as its decimal text.
  const Case cases[] = {
      {"token", R"({"wifiLoginUrl":"WX","netToken":"tk1"})", NetworkStatusWeChatOnline, "tk1"},
      // The token joins the URL's own query, and goes before its fragment (which is not sent).
      {"url with a query", R"({"wifiLoginUrl":"WX?res=1&gw=a%20b","netToken":"tk1"})",
       NetworkStatusWeChatOnline, "tk1", "res=1&gw=a%20b&"},
      {"url with a fragment", R"({"wifiLoginUrl":"WX#done","netToken":"tk1"})", NetworkStatusWeChatOnline,
       "tk1"},
      {"url with both", R"({"wifiLoginUrl":"WX?res=1#done?x=1","netToken":"tk1"})", NetworkStatusWeChatOnline,
       "tk1", "res=1&"},
      {"url that is none", R"({"wifiLoginUrl":"WX?a b","netToken":"tk1"})", NetworkStatusWeChatWaiting,
       nullptr},
      {"token to escape", R"({"wifiLoginUrl":"WX","netToken":"a b&c=d/+"})", NetworkStatusWeChatOnline,
       "a b&c=d/+"},
      {"numeric token", R"({"wifiLoginUrl":"WX","netToken":42})", NetworkStatusWeChatOnline, "42"},
      {"no token", R"({"wifiLoginUrl":"WX"})", NetworkStatusWeChatWaiting, nullptr},
      {"null token", R"({"wifiLoginUrl":"WX","netToken":null})", NetworkStatusWeChatWaiting, nullptr},
      {"empty url", R"({"wifiLoginUrl":"","netToken":"t"})", NetworkStatusWeChatWaiting, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = c.data;
    // The "WX" placeholder is replaced by the test server's /wx/login address, so the log-in fetch
    // and its target can be checked.
    if (auto at = data.find("WX"); at != std::string::npos) data.replace(at, 2, server_.url("/wx/login"));
    // A probe redirect with the portal prefix selects the WeChat road, and its auth value must
    // reach the apply request's body.
    reply("/probe", redirect(302, std::string(connecttest::kPortalPrefix) + "auth=CODE9&gw_id=g"));
    reply("/api/wxclient/apply", json(R"({"status":200,"data":)" + data + "}"));
    reply("/wx/login", {200, "ok", {}});
    size_t applied = requestsTo("/api/wxclient/apply").size(), fetched = requestsTo("/wx/login").size();
    launch();
    ASSERT_EQ(vc_->networkStatus(), NetworkStatusWeChatWaiting);
    tapConnect();
    auto apply = requestsTo("/api/wxclient/apply");
    ASSERT_EQ(apply.size(), applied + 1);
    EXPECT_NE(apply.back().body.find("auth=CODE9"), std::string::npos) << apply.back().body;
    EXPECT_EQ(vc_->networkStatus(), c.state);
    auto logins = requestsTo("/wx/login");
    if (c.token) {
      ASSERT_EQ(logins.size(), fetched + 1);
      EXPECT_EQ(logins.back().target,
                std::string("/wx/login?") + c.query + "token=" + base::percentEscapeForQuery(c.token));
    } else {
      EXPECT_EQ(logins.size(), fetched);
    }
    // No request target may contain "(null)", which would mean an absent value was formatted into
    // a URL.
    for (auto& r : server_.requests()) EXPECT_EQ(r.target.find("(null)"), std::string::npos) << r.target;
    window_.reset();
    vc_.reset();
  }
}

TEST_F(ConnectTest, WeChatApplyRefusedAlerts) {
  reply("/probe", redirect(302, std::string(connecttest::kPortalPrefix) + "auth=C&x=1"));
  reply("/api/wxclient/apply", json(R"({"status":400,"message":"认证码无效"})"));
  launch();
  tapConnect();
  EXPECT_EQ(vc_->networkStatus(), NetworkStatusWeChatWaiting);
  ASSERT_EQ(driver_.alerts().size(), 1u);
  EXPECT_EQ(driver_.alerts()[0]->message(), "认证码无效");
}

// ---- Proxy node

TEST_F(ConnectTest, ProxyNodeFromTheNodeServer) {
  reply("/probe", {200, "ok", {}});
  // The node server entry points back at this test server's port. The node configuration request
  // therefore reaches the scripted /api2/network/get_node_cfg reply, and its proxy_node is stored
  // in SystemManager.
  reply("/cfg", json(R"({"status":200,"data":[{"server_ip":"127.0.0.1","server_port":)" +
                     std::to_string(server_.port()) + "}]}"));
  reply("/api2/network/get_node_cfg", json(R"({"status":200,"data":{"proxy_node":"node-42"}})"));
  launch();
  EXPECT_EQ(SystemManager::sharedManager()->getProxyNode(), "node-42");
}

// ---- Timers

TEST_F(ConnectTest, OneSixtySecondChainWhateverTheResumes) {
  struct Case {
    int resumes;
    size_t probes;  // in the first 600 s
  };
  // Each resume probes at once; the last one's Wi-Fi check probes 1 s later; then one probe every
  // 60 s: ten in 600 s.
  const Case cases[] = {{1, 1 + 1 + 10}, {3, 3 + 1 + 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resumes);
    reply("/probe", {200, "ok", {}});
    show();
    // The baselines are taken after show(), so probes and node requests caused by showing the
    // screen are not counted.
    size_t before = requestsTo("/probe").size(), nodesBefore = requestsTo("/cfg").size();
    // The resumes run back to back at time zero. With three resumes, 3 + 1 + 10 = 14 probes are
    // expected, so only the immediate probes grow with the resumes. A second timer chain would add
    // another ten.
    for (int i = 0; i < c.resumes; ++i) vc_->onResume();
    runFor(600.5);
    EXPECT_EQ(requestsTo("/probe").size() - before, c.probes);
    // The node request follows the one Wi-Fi check.
    EXPECT_EQ(requestsTo("/cfg").size() - nodesBefore, 1u);
    window_.reset();
    vc_.reset();
  }
}

TEST_F(ConnectTest, TimersStopWithTheScreen) {
  reply("/probe", {200, "ok", {}});
  launch();
  size_t probes = requestsTo("/probe").size();
  window_.reset();
  vc_.reset();
  // 180 seconds on the virtual clock covers three of the 60-second periods, yet no probe may
  // follow the screen's release.
  runFor(180);
  EXPECT_EQ(requestsTo("/probe").size(), probes);
}

// ---- The drawer

TEST_F(ConnectTest, DrawerShowsInOnlineStatesAndKeepsTheSpeed) {
  reply("/probe", {200, "ok", {}});
  launch();
  ASSERT_EQ(vc_->networkStatus(), NetworkStatusOnline);
  EXPECT_TRUE(ui::TestDriver::isVisible(*vc_->safeSpeedView()));
  EXPECT_EQ(label(kConnectSpeedLabelTag), "测一测");

  auto& center = base::NotificationCenter::defaultCenter();
  // A float speed is shown with one decimal place and "K/s", so 123.46 becomes "123.5K/s". A text
  // value is ignored and the last label stays. An integer 0 gives "0.0K/s".
  center.post(kNotifMsgNetworkSpeed, base::Value(123.46f));
  EXPECT_EQ(label(kConnectSpeedLabelTag), "123.5K/s");
  center.post(kNotifMsgNetworkSpeed, base::Value("fast"));
  EXPECT_EQ(label(kConnectSpeedLabelTag), "123.5K/s");
  center.post(kNotifMsgNetworkSpeed, base::Value(0));
  EXPECT_EQ(label(kConnectSpeedLabelTag), "0.0K/s");

  // The pull tab slides it 50 points down and back.
  const double restY = vc_->safeSpeedView()->frame().y();
  ASSERT_TRUE(driver_.tapTag(kConnectPullTabTag));
  // Advancing the virtual clock by half a second lets the slide finish before its frame is read.
  driver_.advance(0.5);
  EXPECT_TRUE(vc_->isDown());
  EXPECT_EQ(vc_->safeSpeedView()->frame().y(), restY + 50);
  // The pull arrow's width is 16 when the drawer is down and 21 at rest, which tells the two looks
  // apart.
  EXPECT_EQ(vc_->safeSpeedView()->viewWithTag(kConnectPullArrowTag)->bounds().width(), 16);
  // Pulled down, the shortcuts come out from under the header.
  ASSERT_TRUE(driver_.tapTag(kConnectSpeedTag));
  ASSERT_TRUE(driver_.tapTag(kConnectSecurityTag));
  ASSERT_EQ(delegate_->calls.size(), 2u);
  EXPECT_EQ(delegate_->calls[0].tag, ConnectActivitySpeedTest);
  EXPECT_EQ(delegate_->calls[1].tag, ConnectActivitySecurity);
  ASSERT_TRUE(driver_.tapTag(kConnectPullTabTag));
  driver_.advance(0.5);
  EXPECT_FALSE(vc_->isDown());
  EXPECT_EQ(vc_->safeSpeedView()->frame().y(), restY);
  EXPECT_EQ(vc_->safeSpeedView()->viewWithTag(kConnectPullArrowTag)->bounds().width(), 21);
}

// ---- Advertisement slots

TEST_F(ConnectTest, SlotsBeforeAndAfterTheirAdvertisements) {
  show();
  // Before any advertisement: the banner's default pages and the default tiles.
  vc_->ZqAdsView(*vc_->adsView(), 2);
  ASSERT_TRUE(driver_.tapTag(kConnectTileTag + 1));
  ASSERT_EQ(delegate_->calls.size(), 2u);
  EXPECT_EQ(delegate_->calls[0].tag, 1002);
  EXPECT_EQ(delegate_->calls[1].tag, 1);

  // post wraps a body in a JsonResult and posts it under the slot's notification name from
  // ZQUtil::NotificationName, the way a home-ads reply arrives.
  auto post = [&](int slot, const std::string& body) {
    auto r = JsonResult::fromReply(200, body);
    base::NotificationCenter::defaultCenter().post(ZQUtil::NotificationName(kNotifRequestHomeAds, slot),
                                                   base::Value(r));
  };
  // Two tiles are not three: the defaults stay.
  post(4, R"({"status":200,"data":[{"title":"A"},{"title":"B"}]})");
  EXPECT_FALSE(vc_->isThreeOK());
  post(4, R"({"status":200,"data":[{"title":"A"},{"title":"B"},{"title":"C"}]})");
  EXPECT_TRUE(vc_->isThreeOK());
  // After the three-item reply for slot 4, label 203 shows the second title.
  EXPECT_EQ(label(203), "B");
  post(1, R"({"status":200,"data":[{"picUrl":"","title":"one"},{"picUrl":"","title":"two"}]})");
  EXPECT_TRUE(vc_->isAdsOK());
  delegate_->calls.clear();
  vc_->ZqAdsView(*vc_->adsView(), 2);
  // The banner holds two items. Index 2 gives "two" with tag 0, and index 3 adds no call, so the
  // two recorded calls are that page and tile +2's "C".
  vc_->ZqAdsView(*vc_->adsView(), 3);  // beyond the list
  ASSERT_TRUE(driver_.tapTag(kConnectTileTag + 2));
  ASSERT_EQ(delegate_->calls.size(), 2u);
  EXPECT_EQ(delegate_->calls[0].data["title"].str(), "two");
  EXPECT_EQ(delegate_->calls[0].tag, 0);
  EXPECT_EQ(delegate_->calls[1].data["title"].str(), "C");
}

}  // namespace
