// The login through the QQ client: the probe ladders and refusals, the request on the general or a
// named pasteboard, the client's grant or cancel read back into the facade, the expiry rules, and
// the replies the kit must not take (unsolicited, delivered twice, named replies outside the table,
// QZone answers to no command awaited, the kit's own command taken for an answer).
#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/hex.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/log.h"
#include "platform/base/runloop.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "tests/src/RavuzozOvirIvu_IOS/qq_login_env.h"

namespace {

using namespace qqlogintest;

class OpenApiTest : public QQLoginTest {
 protected:
  // Logs in through a client of that version; the client's login record (none when not opened).
  std::shared_ptr<qqclient::QQClient> client(int qq, int qzone = 0) {
    return qqclient::QQClient::installVersions(qq, qzone);
  }
  // Puts `reply` where a client answers on the general pasteboard and opens the app with the client's
  // reply URL (saying the general pasteboard, or a named one when not `generalRoad`).
  void deliver(const base::Dictionary& reply, const std::string& command = "0", bool generalRoad = true) {
    auto data = base::KeyedArchiver::archivedDataWithRootObject(base::Value::fromDictionary(reply.copy()));
    device::Pasteboard::general()->setData(*data, kGeneralType);
    openReply(command, generalRoad);
  }
  // Opens the app with a reply URL, as any app may, and waits until the kit has handled it.
  void openReply(const std::string& command, bool generalRoad = true) {
    const size_t before = opened.size();
    ASSERT_TRUE(device::InstalledApps::shared().openURL(
        base::format("%@://qzapp/sso/%@?generalpastboard=%@", kOwnScheme, command, generalRoad ? "1" : "0"),
        qqclient::kBundleId));
    ASSERT_TRUE(waitForOpened(before + 1));
  }
  // A QZone client of that version that takes commands and never answers (version 5 reads them from
  // the general pasteboard, 4 from a named one).
  static void quietQZone(int version) {
    device::InstalledApps::shared().install(
        {"com.loopback.qzone", qqclient::loginSchemesFor(0, version), {}});
  }
  static std::shared_ptr<base::Dictionary> command() {
    return base::Dictionary::create({{"access_token", "SECRET-TOKEN"}, {"openid", "OPENID"}});
  }
  // The archived reply of a client: an APIResponse with retCode 0 under "response_data".
  static std::shared_ptr<base::Dictionary> answer() {
    APIResponse::registerClass();
    auto response = std::make_shared<APIResponse>();
    response->retCode = 0;
    auto archived = base::KeyedArchiver::archivedDataWithRootObject(base::Value(response));
    return base::Dictionary::create({{"response_data", base::Value(*archived)}});
  }

  // A new process of the app over the same files, set up as the host sets it up; `whileEnded` runs
  // between the two, as another app acting while the host is not running.
  void restartApp(const std::function<void()>& whileEnded = {}) {
    oauth.reset();
    sandbox_->restart();
    if (whileEnded) whileEnded();
    session = std::make_shared<RecordingSession>();
    oauth = RezevazOAuth::initWithAppId(kAppId, session);
  }

  const std::string kGeneralType = std::string("com.rezevaz.") + kOwnScheme;
};

TEST_F(OpenApiTest, ProbesAndRefusalsByClientLadderAndSystem) {
  struct Case {
    int qq;
    const char* system;
    int version;
    const char* lastError;  // nullptr: the client is opened
    bool general;
  };
  const Case cases[] = {
      {0, "8.1", 0, kOpenApiErrorOldQQ, false},
      {1, "6.1", 1, kOpenApiErrorOldQQ, false},
      {1, "8.1", 1, kOpenApiErrorOldQQ, false},
      {2, "6.1", 2, nullptr, false},
      {2, "7.0", 2, kOpenApiErrorNoApiV2, false},
      {3, "7.0", 3, nullptr, true},
      {3, "6.1", 3, nullptr, true},
      {4, "8.1", 4, nullptr, true},
      {5, "8.1", 5, nullptr, true},
      {6, "7.1", 6, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::format("qq %d on %s", c.qq, c.system));
    TCOError::resetForTesting();
    device::Environment::shared().setSystem("iPhone OS", c.system);
    auto qq = c.qq ? client(c.qq) : nullptr;
    if (!qq) qqclient::QQClient::uninstall();
    EXPECT_EQ(OpenApi::qqVersion(), c.version);
    EXPECT_EQ(RezevazKitInfo::iphoneQQVersion(), c.version);
    session->events.clear();
    const size_t before = opened.size();
    EXPECT_TRUE(oauth->authorize({"get_user_info"}));
    if (c.lastError) {
      EXPECT_EQ(RezevazKitInfo::getLastErrorMsg(), c.lastError);
      EXPECT_NE(OpenApi::rezevazAuhorizeState(), RezevazAuthorizeInClient);
      // The web login it fell back to ends here, before the next case starts one.
      oauth->loginRoads()->endPendingWebLogins();
      continue;
    }
    EXPECT_FALSE(RezevazKitInfo::getLastErrorMsg());
    EXPECT_EQ(OpenApi::rezevazAuhorizeState(), RezevazAuthorizeInClient);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(opened.size(), before + 1);
    ASSERT_EQ(qq->logins().size(), 1u);
    const auto& login = qq->logins()[0];
    EXPECT_EQ(login.general, c.general);
    EXPECT_EQ(login.refusal, "");
    EXPECT_EQ(login.request.at("scope"), "get_user_info");
    EXPECT_EQ(login.request.at("app_name"), "小翎WiFi");
    EXPECT_EQ(session->events, std::vector<std::string>{"login"});
    EXPECT_EQ(OpenApi::rezevazAuhorizeState(), RezevazAuthorizeIdle);
  }
}

// The login request held against its bytes: the keyed archive of the request's dictionary, written
// out here object by object (a binary property list, objects in the order the writer meets them, each
// repeated string once). The kit must leave exactly this and the client must read it.
TEST_F(OpenApiTest, TheLoginRequestIsTheseBytes) {
  const std::string kRequest =
      "62706c6973743030"                                          // "bplist00"
      "d401033e4202043f43"                                        // 0: the archive, 4 keys then 4 values
      "592461726368697665725f100f4e534b657965644172636869766572"  // 1, 2: "$archiver" "NSKeyedArchiver"
      "58246f626a65637473"                                        // 3: "$objects"
      "af1019050623242526272628292a2b2c2d2e2f303132333435363738"  // 4: 25 objects, "1104528960" twice as 38
      "55246e756c6c"                                              // 5: "$null"
      "d3071421081522"                                            // 6: the dictionary's record (UID 1)
      "574e532e6b657973ab090a0b0c0d0e0f10111213"                  // 7, 8: "NS.keys" [9-19]
      "8002800480068008800a800c800e8010801280148016"              // 9-19: UID 2, 4, ... 22
      "5a4e532e6f626a65637473ab161718191a1b1c1d1e1f20"            // 20, 21: "NS.objects" [22-32]
      "8003800580078009800b800d800f8011801380158017"              // 22-32: UID 3, 5, ... 23
      "5624636c6173738018"                                        // 33, 34: "$class" UID 24
      "5573636f70655d6765745f757365725f696e666f"                  // 35, 36: "scope" "get_user_info"
      "566170705f69645a31313034353238393630"                      // 37, 38: "app_id" "1104528960"
      "59636c69656e745f6964"                                      // 39: "client_id", its value is 38
      "586170705f6e616d65665c0f7fce0057006900460069"              // 40, 41: "app_name" "小翎WiFi" (UTF-16)
      "5d726573706f6e73655f7479706555746f6b656e"                  // 42, 43: "response_type" "token"
      "5862756e646c656964"                                        // 44: "bundleid"
      "5f1015636f6d2e6c6f6f706261636b2e6c696e6777696669"          // 45: "com.loopback.lingwifi"
      "5473646b7653322e39"                                        // 46, 47: "sdkv" "2.9"
      "5473646b705169"                                            // 48, 49: "sdkp" "i"
      "597374617475735f6f7353382e31"                              // 50, 51: "status_os" "8.1"
      "5e7374617475735f6d616368696e65596950686f6e65362c31"        // 52, 53: "status_machine" "iPhone6,1"
      "5e7374617475735f76657273696f6e5138"                        // 54, 55: "status_version" "8"
      "d2393b3a3c"                                                // 56: the class record (UID 24)
      "5a24636c6173736e616d655c4e5344696374696f6e617279"          // 57, 58: "$classname" "NSDictionary"
      "5824636c6173736573a23a3d"                                  // 59, 60: "$classes" [58, 61]
      "584e534f626a656374"                                        // 61: "NSObject"
      "5424746f70d1404154726f6f748001"                            // 62-65: "$top" {"root": UID 1}
      "582476657273696f6e12000186a0"                              // 66, 67: "$version" 100000
      // The offsets, two bytes each.
      "00080011001b002d003600520058005f00670073007500770079007b007d007f"
      "00810083008500870089009400a000a200a400a600a800aa00ac00ae00b000b2"
      "00b400b600bd00bf00c500d300da00e500ef00f80105011301190122013a013f"
      "01430148014a01540158016701710180018201870192019f01a801ab01b401b9"
      "01bc01c101c301cc"
      // The trailer: offsets of two bytes, references of one, 68 objects, the root 0, the offsets at
      // 0x1d1.
      "00000000000002010000000000000044000000000000000000000000000001d1";
  auto qq = client(6);  // reads the request on the general pasteboard
  ASSERT_TRUE(oauth->authorize({"get_user_info"}));
  const std::string type = std::string("com.rezevaz.") + kOwnScheme;
  auto written = device::Pasteboard::general()->dataForType(type);
  ASSERT_TRUE(written);
  EXPECT_EQ(base::hexEncode(written->view()), kRequest);

  // The client reads the bytes written here.
  device::Pasteboard::general()->setData(base::Data(*base::hexDecode(kRequest)), type);
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(session->events, std::vector<std::string>{"login"});
  ASSERT_EQ(qq->logins().size(), 1u);
  const auto& login = qq->logins()[0];
  EXPECT_TRUE(login.general);
  EXPECT_EQ(login.refusal, "");
  EXPECT_EQ(login.request.size(), 11u);
  EXPECT_EQ(login.request.at("app_name"), "小翎WiFi");
  EXPECT_EQ(login.request.at("status_machine"), "iPhone6,1");
}

TEST_F(OpenApiTest, QZoneLadder) {
  for (int v = 0; v <= 5; ++v) {
    qqclient::QQClient::installVersions(0, v);
    EXPECT_EQ(OpenApi::qzoneVersion(), v) << v;
    EXPECT_EQ(OpenApi::isQZoneSupportGeneralPastboard(), v == 5) << v;
  }
}

TEST_F(OpenApiTest, RefusalsBeforeTheClientIsOpened) {
  client(6);
  // A facade made without a session delegate never registered for login.
  auto bare = RezevazOAuth::initWithAppId(kAppId, {});
  oauth.reset();
  EXPECT_FALSE(OpenApi::authorizeWithPermission({"all"}, nullptr, true));
  EXPECT_EQ(RezevazKitInfo::getLastErrorMsg(), kOpenApiErrorFailed);

  oauth = RezevazOAuth::initWithAppId(kAppId, session);
  EXPECT_FALSE(OpenApi::authorizeWithPermission({"all"}, oauth->loginRoads(), false));
  EXPECT_EQ(RezevazKitInfo::getLastErrorMsg(), kOpenApiErrorOpenFailed);

  ASSERT_TRUE(sandbox_->installPackage(packagePlist(true, false)));
  EXPECT_FALSE(OpenApi::authorizeWithPermission({"all"}, oauth->loginRoads(), true));
  EXPECT_EQ(RezevazKitInfo::getLastErrorMsg(), kOpenApiErrorFailed);
  EXPECT_FALSE(OpenApi::hasPendingLogin());
}

TEST_F(OpenApiTest, GrantsCancelsAndAVanishedPasteboard) {
  struct Case {
    const char* name;
    int qq;  // 6: general pasteboard, 2 on system 6: named
    qqclient::LoginAnswer answer;
    std::vector<std::string> events;
    // The client answers while the app is ended in the background; its reply reaches the app set up
    // again, whose login wait a restart kept on the named road (or, started after that wait's life, or
    // on the general road, waits for none).
    bool restartBeforeReply = false;
    // As a client that finds its place by name when it answers: the app started again after the wait's
    // life, the grant is written on the named place after the set-up swept it away, and the app is set
    // up once more after the refused reply.
    bool writtenAgainByName = false;
  };
  qqclient::LoginAnswer vanished;
  vanished.dropNamedPasteboard = true;
  qqclient::LoginAnswer empty;
  empty.leaveGeneralPasteboardEmpty = true;
  qqclient::LoginAnswer noOpenId;
  noOpenId.grant["openid"] = "";
  const Case cases[] = {
      {"grant on the general pasteboard", 6, {}, {"login"}},
      {"grant on a named pasteboard", 2, {}, {"login"}},
      {"cancel", 6, qqclient::LoginAnswer::cancelled(), {"cancel"}},
      {"cancel on a named pasteboard", 2, qqclient::LoginAnswer::cancelled(), {"cancel"}},
      {"named pasteboard gone", 2, vanished, {"cancel"}},
      {"nothing on the general pasteboard", 6, empty, {"fail"}},
      // A token that did not log in is not left in the session.
      {"grant without open id", 6, noOpenId, {"fail"}},
      {"grant on the general pasteboard, the app ended before the reply", 6, {}, {}, true},
      {"grant on a named pasteboard, the app ended before the reply", 2, {}, {"login"}, true},
      {"grant written by name after the set-up swept its place", 2, {}, {}, true, true},
  };
  base::VirtualClock clock;
  device::Environment::shared().setSystem("iPhone OS", "6.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearSession();
    session->events.clear();
    auto qq = client(c.qq);
    qq->setLoginAnswer(c.answer);
    if (c.restartBeforeReply) qq->holdAnswers();
    ASSERT_TRUE(oauth->authorize({"get_user_info", "add_share"}));
    if (c.restartBeforeReply) {
      ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !qq->logins().empty(); }));
      if (c.writtenAgainByName) clock.advance(kAnswerWaitLifetime + 1);
      restartApp();
      if (c.writtenAgainByName) {
        const auto& login = qq->logins().back();
        ASSERT_FALSE(device::Pasteboard::withName(login.pasteboardKey, false)) << "swept at set-up";
        device::Pasteboard::withName(login.pasteboardKey, true)
            ->setData(base::Data(std::string("grant")), kOpenApiNamedPasteboardType);
      }
      const size_t before = opened.size();
      ASSERT_EQ(qq->releaseAnswers(), 1u);
      ASSERT_TRUE(waitForOpened(before + 1));
      // Taken by the restarted app's facade while the wait lives; else refused, and the next set-up
      // sweeps the place.
      if (c.events.empty()) {
        EXPECT_TRUE(session->events.empty());
        EXPECT_FALSE(oauth->isSessionValid());
        restartApp();
      } else {
        ASSERT_TRUE(waitForEvents(1));
      }
    } else {
      ASSERT_TRUE(waitForEvents(1));
    }
    EXPECT_EQ(session->events, c.events);
    ASSERT_EQ(qq->logins().size(), 1u);
    const auto& login = qq->logins()[0];
    if (c.events == std::vector<std::string>{"login"}) {
      EXPECT_EQ(oauth->session().openId(), c.answer.grant.at("openid"));
      EXPECT_EQ(oauth->session().accessToken(), c.answer.grant.at("access_token"));
      EXPECT_EQ(oauth->session().encryToken(), c.answer.grant.at("encrytoken"));
      EXPECT_TRUE(oauth->isSessionValid());
    } else {
      EXPECT_FALSE(oauth->isSessionValid());
      EXPECT_FALSE(oauth->session().accessToken());
    }
    // Nothing of the grant stays where it was read.
    if (login.general) {
      EXPECT_TRUE(device::Pasteboard::general()->valueForType(login.pasteboardKey).isNil());
    } else {
      EXPECT_FALSE(device::Pasteboard::withName(login.pasteboardKey, false));
    }
  }
}

// A client login whose reply never came is a wait like the others: the user back in the app without it
// ends it after the grace (the login ends once, cancelled) and the grant the client left on the login's
// place goes. The client's reply URL opened later, or another app's with a grant of its own planted,
// logs nobody in.
TEST_F(OpenApiTest, AClientLoginAbandonedAtTheReturnEndsThereAndItsGrantGoes) {
  base::VirtualClock clock;
  const std::string token = qqclient::LoginAnswer().grant.at("access_token");
  for (int version : {6, 2}) {  // the general pasteboard; a named one on system 6.1
    SCOPED_TRACE(version);
    device::Environment::shared().setSystem("iPhone OS", version == 2 ? "6.1" : "8.1");
    clearSession();
    session->events.clear();
    auto qq = client(version);
    qq->holdAnswers();
    ASSERT_TRUE(oauth->authorize({"get_user_info"}));
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !qq->logins().empty(); }));
    const auto login = qq->logins().back();
    auto grantLies = [&] {
      std::optional<base::Data> there;
      if (login.general) {
        there = device::Pasteboard::general()->dataForType(kGeneralType);
      } else if (auto named = device::Pasteboard::withName(login.pasteboardKey, false)) {
        there = named->dataForType(kOpenApiNamedPasteboardType);
      }
      return there && there->view().find(token) != std::string_view::npos;
    };
    ASSERT_TRUE(grantLies());

    ui::Application::sharedApplication().becomeActive();
    EXPECT_TRUE(OpenApi::hasPendingLogin()) << "the grace is the client's";
    base::RunLoop::main()->runUntil(clock.now() + kAnswerReturnGrace + 1);
    EXPECT_FALSE(OpenApi::hasPendingLogin());
    EXPECT_FALSE(grantLies());
    EXPECT_EQ(session->events, std::vector<std::string>{"cancel"});

    const size_t before = opened.size();
    ASSERT_EQ(qq->releaseAnswers(), 1u);
    ASSERT_TRUE(waitForOpened(before + 1));
    if (login.general) {
      deliver(*base::Dictionary::create({{"openid", "PLANTED"}, {"access_token", "PLANTED"}}));
      clock.advance(3600);
      openReply("0");
    }
    EXPECT_EQ(session->events, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(oauth->session().openId());
    EXPECT_FALSE(oauth->isSessionValid());
  }

  // A login whose wait outlived its life while the user was away ends at the return itself.
  device::Environment::shared().setSystem("iPhone OS", "8.1");
  session->events.clear();
  auto qq = client(6);
  qq->holdAnswers();
  ASSERT_TRUE(oauth->authorize({"get_user_info"}));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !qq->logins().empty(); }));
  clock.advance(kAnswerWaitLifetime + 1);
  ui::Application::sharedApplication().becomeActive();
  EXPECT_EQ(session->events, std::vector<std::string>{"cancel"});
  EXPECT_TRUE(device::Pasteboard::general()->valueForType(kGeneralType).isNil());
}

// A QZone command sent while a client login waits on the named road takes nothing of the login's place:
// the user's return leaves the grant there, and the login's reply is read where its request was written.
TEST_F(OpenApiTest, ACommandSentWhileALoginWaitsLeavesTheLoginItsPlace) {
  device::Environment::shared().setSystem("iPhone OS", "6.1");
  auto qq = client(2);
  qq->holdAnswers();
  ASSERT_TRUE(oauth->authorize({"get_user_info", "add_share"}));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !qq->logins().empty(); }));
  ASSERT_FALSE(qq->logins().back().general);
  quietQZone(4);
  ASSERT_TRUE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
  ui::Application::sharedApplication().becomeActive();
  const size_t before = opened.size();
  ASSERT_EQ(qq->releaseAnswers(), 1u);
  ASSERT_TRUE(waitForOpened(before + 1));
  EXPECT_EQ(session->events, std::vector<std::string>{"login"});
  EXPECT_EQ(oauth->session().accessToken(), qqclient::LoginAnswer().grant.at("access_token"));
}

TEST_F(OpenApiTest, ExpiresInIsReadTheSameWay) {
  base::VirtualClock clock;
  struct Case {
    const char* expiresIn;  // "" leaves it out
    bool loggedIn;
    double expiresAfter;  // from now; kDistantFuture: no end
  };
  const Case cases[] = {
      {"", true, 2592000},  {"0", true, base::kDistantFuture},
      {"3600", true, 3600}, {"-5", false, 0},
      {"soon", false, 0},   {"12abc", false, 0},
  };
  auto qq = client(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expiresIn);
    clearSession();
    session->events.clear();
    qqclient::LoginAnswer answer;
    answer.grant["expires_in"] = c.expiresIn;
    qq->setLoginAnswer(answer);
    const double start = clock.now();
    ASSERT_TRUE(oauth->authorize({"all"}));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(session->events, std::vector<std::string>{c.loggedIn ? "login" : "fail"});
    EXPECT_EQ(oauth->isSessionValid(), c.loggedIn);
    if (!c.loggedIn) continue;
    ASSERT_TRUE(oauth->session().expirationDate());
    if (c.expiresAfter == base::kDistantFuture) {
      EXPECT_EQ(*oauth->session().expirationDate(), base::kDistantFuture);
    } else
      EXPECT_NEAR(*oauth->session().expirationDate() - start, c.expiresAfter, 1.0);
  }
}

TEST_F(OpenApiTest, RepliesNobodyWaitsFor) {
  auto qq = client(6);
  auto grant = base::Dictionary::create({{"openid", "PLANTED"}, {"access_token", "PLANTED"}});

  // Unsolicited: no login is pending, so the grant is neither read nor taken.
  deliver(*grant);
  EXPECT_TRUE(session->events.empty());
  EXPECT_FALSE(oauth->session().openId());
  EXPECT_FALSE(device::Pasteboard::general()->valueForType(std::string("com.rezevaz.") + kOwnScheme).isNil());

  // A real login, then the same reply URL again: the second finds nothing.
  ASSERT_TRUE(oauth->authorize({"all"}));
  ASSERT_TRUE(waitForEvents(1));
  ASSERT_EQ(session->events, std::vector<std::string>{"login"});
  const std::string reply = qq->logins().back().reply;
  ASSERT_TRUE(device::InstalledApps::shared().openURL(reply, qqclient::kBundleId));
  ASSERT_TRUE(waitForOpened(3));
  EXPECT_EQ(session->events, std::vector<std::string>{"login"});

  // A login whose client never answers, then logout: the login ends there, once, and a late reply
  // is not taken.
  qqclient::QQClient::uninstall();
  device::InstalledApps::shared().install({qqclient::kBundleId, qqclient::loginSchemesFor(6, 0), {}});
  ASSERT_TRUE(oauth->authorize({"all"}));
  EXPECT_TRUE(OpenApi::hasPendingLogin());
  EXPECT_EQ(OpenApi::rezevazAuhorizeState(), RezevazAuthorizeInClient);
  oauth->logout(nullptr);
  EXPECT_FALSE(OpenApi::hasPendingLogin());
  EXPECT_EQ(OpenApi::rezevazAuhorizeState(), RezevazAuthorizeIdle);
  EXPECT_EQ(session->events, (std::vector<std::string>{"login", "fail"}));
  deliver(*grant);
  EXPECT_EQ(session->events, (std::vector<std::string>{"login", "fail"}));
  EXPECT_FALSE(oauth->session().openId());
  EXPECT_FALSE(oauth->isSessionValid());
}

TEST_F(OpenApiTest, AClientLoginHoldsItsDelegateUntilTheReply) {
  // An incremental authorisation's logic object is owned by nothing but the pending login.
  auto qq = client(6);
  oauth->session().setAccessToken("OLD");
  oauth->session().setExpirationDate(base::now() + 60);
  ASSERT_TRUE(oauth->incrAuthWithPermissions({"add_share"}));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(session->events, std::vector<std::string>{"update"});
  EXPECT_EQ(qq->logins().back().request.at("scope"), "add_share");
}

// Each reply answers a command the kit sent.
TEST_F(OpenApiTest, NamedRepliesGoThroughAClosedTable) {
  auto replyWith = [](const base::Value& data) {
    return base::Dictionary::create({{"response_data", data}});
  };
  const base::Value archived = answer()->valueForKey("response_data");
  auto notAResponse = base::KeyedArchiver::archivedDataWithRootObject(
      base::Value::fromDictionary(base::Dictionary::create({{"retCode", 0}})));
  struct Case {
    const char* command;
    base::Value data;
    const char* event;  // nullptr: none
  };
  const Case cases[] = {
      {"SendStory", archived, "sendStoryResponse 0"},
      {"1", archived, "sendStoryResponse 0"},
      // A name outside the table reaches only responseDidReceived, whatever method it spells.
      {"rezevazDidLogin", archived, "responseDidReceived rezevazDidLogin 0"},
      {"AppInvitation", archived, "responseDidReceived AppInvitation 0"},
      // Any other number: nobody hears.
      {"2", archived, nullptr},
      // response_data that is no archived response is dropped.
      {"SendStory", base::Value(*notAResponse), nullptr},
      {"SendStory", base::Value("text"), nullptr},
  };
  quietQZone(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    session->events.clear();
    ASSERT_TRUE(std::string(c.command) == "1" ? OpenApi::shareWithQZoneWithData(*command())
                                              : OpenApi::sendCommandToQZone(c.command, *command()));
    deliver(*replyWith(c.data), c.command);
    EXPECT_EQ(session->events, c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
  }
}

// A QZone answer is taken only under the command sent and still awaited, on the road it went, and
// once; another app's URL and what it planted are not read.
TEST_F(OpenApiTest, QZoneAnswersOnlyForTheCommandAwaitedAndOnce) {
  auto general = device::Pasteboard::general();
  // Nothing sent: a planted answer is not read, under a name of the table, command 1 or any other.
  for (const char* planted : {"SendStory", "1", "AppInvitation", "Anything"}) {
    deliver(*answer(), planted);
    EXPECT_FALSE(general->valueForType(kGeneralType).isNil()) << planted;
  }
  EXPECT_TRUE(session->events.empty());

  quietQZone(5);
  ASSERT_TRUE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
  // Under another command, or on the named road: not this command's answer.
  deliver(*answer(), "AppChallenge");
  deliver(*answer(), "1");
  deliver(*answer(), "AppInvitation", /*generalRoad=*/false);
  EXPECT_TRUE(session->events.empty());
  deliver(*answer(), "AppInvitation");
  EXPECT_EQ(session->events, std::vector<std::string>{"responseDidReceived AppInvitation 0"});
  // Once: the same answer again finds nobody waiting.
  deliver(*answer(), "AppInvitation");
  EXPECT_EQ(session->events.size(), 1u);

  // The next command replaces the one awaited.
  session->events.clear();
  ASSERT_TRUE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
  ASSERT_TRUE(OpenApi::sendCommandToQZone("AppChallenge", *command()));
  deliver(*answer(), "AppInvitation");
  EXPECT_TRUE(session->events.empty());
  deliver(*answer(), "AppChallenge");
  EXPECT_EQ(session->events, std::vector<std::string>{"responseDidReceived AppChallenge 0"});
}

// Another app opening the reply URL while the command waits on its pasteboard for the client: the kit
// reads and erases nothing there, on either road; once the app is active again the command (it
// carries the access token) goes, with its named pasteboard.
TEST_F(OpenApiTest, AReplyURLNeverTakesTheKitsOwnCommand) {
  for (bool generalRoad : {true, false}) {
    SCOPED_TRACE(generalRoad ? "general pasteboard" : "named pasteboard");
    quietQZone(generalRoad ? 5 : 4);
    ASSERT_TRUE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
    const std::string key = OpenApi::pasteboardKey().value_or("");
    auto held = [&]() -> std::optional<base::Data> {
      if (generalRoad) return device::Pasteboard::general()->dataForType(key);
      auto named = device::Pasteboard::withName(key, false);
      return named ? named->dataForType(kOpenApiNamedPasteboardType) : std::nullopt;
    };
    const auto written = held();
    ASSERT_TRUE(written);
    ASSERT_NE(written->view().find("SECRET-TOKEN"), std::string_view::npos);
    for (const char* forged : {"AppInvitation", "Anything", "1"}) openReply(forged, generalRoad);
    EXPECT_EQ(held(), written) << "the command stays for the client";
    EXPECT_TRUE(session->events.empty());

    ui::Application::sharedApplication().becomeActive();
    EXPECT_FALSE(held());
    if (!generalRoad) {
      EXPECT_FALSE(device::Pasteboard::withName(key, false)) << "its pasteboard goes too";
    }
    EXPECT_TRUE(session->events.empty());
  }
}

// Another app's reply URL that finds nothing on the command's own place does not end the wait: the
// client's answer, left there afterwards, is still taken, once. The return's grace runs on a virtual
// clock, so the answer comes within it however slow the machine is.
TEST_F(OpenApiTest, AReplyURLWithoutTheCommandsRecordLeavesTheWaitForTheClientsAnswer) {
  base::VirtualClock clock;
  quietQZone(5);
  ASSERT_TRUE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
  ui::Application::sharedApplication().becomeActive();
  openReply("AppInvitation");
  EXPECT_TRUE(session->events.empty());
  deliver(*answer(), "AppInvitation");
  EXPECT_EQ(session->events, std::vector<std::string>{"responseDidReceived AppInvitation 0"});
  deliver(*answer(), "AppInvitation");
  EXPECT_EQ(session->events.size(), 1u);
}

// The QZone command's wait is one of the kits' waits: it ends when the user is back without the
// client's answer (after the grace) and by its expiry, so another app's success planted then reaches
// no one; it survives a restart, after which the client's answer is heard, once.
TEST_F(OpenApiTest, TheQZoneCommandsWaitEndsOnTheReturnOrExpiryAndOutlivesARestart) {
  base::VirtualClock clock;
  quietQZone(5);
  ASSERT_TRUE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
  ui::Application::sharedApplication().becomeActive();
  base::RunLoop::main()->runUntil(clock.now() + kAnswerReturnGrace + 1);
  deliver(*answer(), "AppInvitation");
  EXPECT_TRUE(session->events.empty()) << "planted after the return";

  ASSERT_TRUE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
  clock.advance(86400);
  deliver(*answer(), "AppInvitation");
  EXPECT_TRUE(session->events.empty()) << "planted a day later";

  ASSERT_TRUE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
  restartApp();
  deliver(*answer(), "AppInvitation");
  EXPECT_EQ(session->events, std::vector<std::string>{"responseDidReceived AppInvitation 0"});
  deliver(*answer(), "AppInvitation");
  EXPECT_EQ(session->events.size(), 1u);
}

// A named place whose name cannot be put on file (a full disk) would be one no later sweep knows of: it
// gets no record, and the command or login does not go out.
TEST_F(OpenApiTest, ANamedPlaceNotOnFileGetsNoRecord) {
  quietQZone(4);
  const std::string defaults = base::UserDefaults::standardUserDefaults()->path();
  (void)base::files::remove(defaults);
  ASSERT_TRUE(base::files::createDirectory(defaults));
  EXPECT_FALSE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
  EXPECT_FALSE(OpenApi::pasteboardKey()) << "a record was written on " << *OpenApi::pasteboardKey();
  EXPECT_FALSE(OpenApi::saveDictionary(*command(), nullptr));
  ASSERT_TRUE(base::files::remove(defaults));
}

// The QZone command's record carries the access token: however the host left it on the general
// pasteboard or on a named one the kit made, its set-up again or the user's return erases it, waiting or
// not, whatever the kit remembers of it then. A named pasteboard of another app stays.
TEST_F(OpenApiTest, ALeftQZoneCommandGoesAtSetUpOrReturn) {
  base::VirtualClock clock;
  auto setUpAgain = [&] { restartApp(); };
  auto becomeActive = [] { ui::Application::sharedApplication().becomeActive(); };
  auto held = [&](const std::string& place) -> std::optional<base::Data> {
    if (place == kGeneralType) return device::Pasteboard::general()->dataForType(place);
    auto named = device::Pasteboard::withName(place, false);
    return named ? named->dataForType(kOpenApiNamedPasteboardType) : std::nullopt;
  };
  // Where the case left its records, each holding the token when it was left: the general pasteboard's
  // type, or named pasteboards.
  std::vector<std::string> places;
  auto left = [&] {
    const std::string place = OpenApi::pasteboardKey().value_or("");
    auto record = held(place);
    ASSERT_TRUE(record && record->view().find("SECRET-TOKEN") != std::string_view::npos) << place;
    places.push_back(place);
  };
  auto send = [&](int commands, bool outliveTheirWaits) {
    for (int i = 0; i < commands; ++i) {
      ASSERT_TRUE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
      left();
      if (outliveTheirWaits) clock.advance(kAnswerWaitLifetime + 1);
    }
  };
  auto others = device::Pasteboard::withName("ANOTHER-APPS-PLACE");
  others->setData(base::Data(std::string("another app's")), kOpenApiNamedPasteboardType);
  struct Case {
    const char* left;
    int qzone;  // 5: the general pasteboard, 4: a named one
    std::function<void()> leave;
    std::function<void()> then;
  } cases[] = {
      // A process ended between the record and its wait.
      {"written with no wait, set up again", 5,
       [&] {
         ASSERT_TRUE(OpenApi::saveDictionaryByGeneralPastboard(*command()));
         left();
       },
       setUpAgain},
      {"written with no wait, the user back", 5,
       [&] {
         ASSERT_TRUE(OpenApi::saveDictionaryByGeneralPastboard(*command()));
         left();
       },
       becomeActive},
      {"ended in the background, set up after the wait's life", 5, [&] { send(1, true); }, setUpAgain},
      {"ended in the background, set up while the wait lives", 5, [&] { send(1, false); }, setUpAgain},
      {"on a named pasteboard, ended in the background, set up after the wait's life", 4,
       [&] { send(1, true); }, setUpAgain},
      {"on a named pasteboard, the user back after the wait's life", 4, [&] { send(1, true); }, becomeActive},
      {"on a named pasteboard, set up while the wait lives", 4, [&] { send(1, false); }, setUpAgain},
      // More than the kit keeps the names of.
      {"on twenty named pasteboards, each outliving its wait, set up again", 4, [&] { send(20, true); },
       setUpAgain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    places.clear();
    quietQZone(c.qzone);
    c.leave();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(places.empty());
    c.then();
    for (const std::string& place : places) {
      EXPECT_FALSE(held(place)) << place;
      if (place != kGeneralType) {
        EXPECT_FALSE(device::Pasteboard::withName(place, false)) << "its pasteboard goes too: " << place;
      }
    }
    EXPECT_TRUE(device::Pasteboard::general()->valueForType(kGeneralType).isNil());
  }
  EXPECT_EQ(others->dataForType(kOpenApiNamedPasteboardType), base::Data(std::string("another app's")));
  EXPECT_EQ(device::Pasteboard::withName("ANOTHER-APPS-PLACE", false), others);
}

// The host ended in the background, the QZone client answers in the command's place and opens it: the
// set-up leaves that answer for its wait, which takes it once.
TEST_F(OpenApiTest, AnAnswerLeftWhileTheHostWasEndedOutlivesItsSetUp) {
  quietQZone(5);
  ASSERT_TRUE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
  restartApp([&] {
    auto data = base::KeyedArchiver::archivedDataWithRootObject(base::Value(answer()));
    device::Pasteboard::general()->setData(*data, kGeneralType);
  });
  openReply("AppInvitation");
  openReply("AppInvitation");
  EXPECT_EQ(session->events, std::vector<std::string>{"responseDidReceived AppInvitation 0"});
}

// A command replaced while a client login waits on the same general place: the replaced command's
// record, with its token, goes all the same.
TEST_F(OpenApiTest, AReplacedCommandGoesWhileAClientLoginWaits) {
  OpenApi::setPendingLoginForTesting(oauth->loginRoads());
  quietQZone(5);
  ASSERT_TRUE(OpenApi::sendCommandToQZone("AppInvitation", *command()));
  ASSERT_FALSE(device::Pasteboard::general()->valueForType(kGeneralType).isNil());
  quietQZone(4);  // the next command goes on a named pasteboard
  ASSERT_TRUE(OpenApi::sendCommandToQZone("AppChallenge", *command()));
  EXPECT_TRUE(device::Pasteboard::general()->valueForType(kGeneralType).isNil());
}

TEST_F(OpenApiTest, ParsesReplyQueries) {
  struct Case {
    const char* url;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  const Case cases[] = {
      {"x://h/p?a=1&b=%E4%BD%A0", {{"a", "1"}, {"b", "你"}}},
      {"x://h/p?a=1&a=2&=3&c&d=1=2", {{"a", "1"}}},  // the first field of a name
      {"x://h/p", {}},
  };
  for (const Case& c : cases) {
    auto d = OpenApi::dictionaryByParseUrlFromSeparator(std::string(c.url), "?");
    EXPECT_EQ(d->count(), c.entries.size()) << c.url;
    for (const auto& [k, v] : c.entries) EXPECT_EQ(d->valueForKey(k).str(), v) << c.url;
  }
  EXPECT_EQ(OpenApi::dictionaryByParseUrlFromSeparator(std::nullopt, "?")->count(), 0u);
}

TEST_F(OpenApiTest, GrantsStayOutOfTheLog) {
  base::LogCapture capture;
  base::setLogDebugEnabled(true);
  auto qq = client(6);
  ASSERT_TRUE(oauth->authorize({"all"}));
  ASSERT_TRUE(waitForEvents(1));
  base::setLogDebugEnabled(false);
  for (const char* key : {"access_token", "encrytoken"})
    EXPECT_FALSE(capture.contains(qqclient::LoginAnswer().grant.at(key))) << key;
}

// Nothing on the general pasteboard's road tells the client's grant from one another app plants there
// (the client echoes nothing of the request), so that road's login wait does not outlive the process
// that wrote the request: after a restart, a grant planted there with the reply URL opened logs nobody
// in. (The named road's wait outlives a restart: GrantsCancelsAndAVanishedPasteboard.)
TEST_F(OpenApiTest, AGrantPlantedOnTheGeneralRoadAfterARestartLogsNobodyIn) {
  device::Environment::shared().setSystem("iPhone OS", "8.1");
  auto qq = client(6);
  qq->holdAnswers();
  ASSERT_TRUE(oauth->authorize({"get_user_info"}));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !qq->logins().empty(); }));
  ASSERT_TRUE(qq->logins().back().general);
  restartApp();
  deliver(*base::Dictionary::create(
      {{"openid", "PLANTED"}, {"access_token", "PLANTED"}, {"expires_in", "7776000"}}));
  EXPECT_NE(oauth->session().openId().value_or(""), "PLANTED");
  EXPECT_FALSE(oauth->isSessionValid());
}

}  // namespace
