// The login session on its own: when it counts as valid (token and expiry, or skey and QQ number),
// and what its token, open id and QQ number echo into the messaging kit, also when a login ends.

#include "src/RavuzozOvirIvu_IOS/core/RezevazSession.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "src/QQApi/QQApiDatastore.h"

namespace {

using Text = std::optional<std::string>;

TEST(RezevazSession, ValidityByTokenExpiryAndSkey) {
  base::VirtualClock clock;
  const double now = base::now();
  struct Case {
    const char* name;
    Text token;
    std::optional<double> expiry;
    Text openId, skey, uin;
    bool valid, openIdValid, skeySession;
  } cases[] = {
      {"nothing", {}, {}, {}, {}, {}, false, false, false},
      {"token without expiry", "T", {}, {}, {}, {}, false, false, false},
      {"token expired", "T", now - 1, {}, {}, {}, false, false, false},
      {"token expiring now", "T", now, {}, {}, {}, false, false, false},
      {"token a second ahead", "T", now + 1, {}, {}, {}, true, false, false},
      {"token without end", "T", base::kDistantFuture, "O", {}, {}, true, true, false},
      {"expiry without token", {}, now + 1, "O", {}, {}, false, true, false},
      {"skey and QQ number", {}, {}, {}, "@S", "10001", true, true, true},
      {"skey alone", {}, {}, {}, "@S", {}, false, false, false},
      {"QQ number alone", {}, {}, {}, {}, "10001", false, false, false},
      // Set but empty: they still stand for the session, though the calls cannot go the skey way.
      {"empty skey and QQ number", {}, {}, {}, "", "", true, true, false},
      {"empty skey", {}, {}, {}, "", "10001", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RezevazSession session;
    session.setAccessToken(c.token);
    session.setExpirationDate(c.expiry);
    session.setOpenId(c.openId);
    session.setSkey(c.skey);
    session.setUin(c.uin);
    EXPECT_EQ(session.isSessionValid(), c.valid);
    EXPECT_EQ(session.isOpenIdValid(), c.openIdValid);
    EXPECT_EQ(session.isSkeySession(), c.skeySession);
  }
  // An expiry that was ahead runs out as the clock passes it.
  RezevazSession session;
  session.setAccessToken("T");
  session.setExpirationDate(now + 60);
  EXPECT_TRUE(session.isSessionValid());
  clock.advance(60);
  EXPECT_FALSE(session.isSessionValid());
}

TEST(RezevazSession, EchoesTokenOpenIdAndQQNumberAndClearLoginEndsThemAll) {
  base::VirtualClock clock;
  auto store = QQApiDatastore::instance();
  RezevazSession session;
  session.setAppId("1104528960");
  session.setAccessToken("TOKEN");
  session.setOpenId("OPENID");
  session.setUin("10001");
  session.setSkey("@S");
  session.setExpirationDate(base::now() + 60);
  session.setPermissions({"get_user_info"});
  EXPECT_EQ(store->webviewToken, "TOKEN");
  EXPECT_EQ(store->openId, "OPENID");
  EXPECT_EQ(store->uin, "10001");
  // In server-side mode the token's place holds the code.
  session.setAuthMode(RezevazAuthModeServerSide);
  EXPECT_EQ(session.getServerSideCode(), "TOKEN");

  // A null QQ number clears the session's field only.
  session.setUin(std::nullopt);
  EXPECT_FALSE(session.uin());
  EXPECT_EQ(store->uin, "10001");
  session.setUin("10001");

  session.clearLogin();
  EXPECT_FALSE(session.accessToken());
  EXPECT_FALSE(session.openId());
  EXPECT_FALSE(session.expirationDate());
  EXPECT_TRUE(session.permissions().empty());
  EXPECT_FALSE(session.skey());
  EXPECT_FALSE(session.uin());
  EXPECT_FALSE(session.encryToken());
  EXPECT_FALSE(session.isSessionValid());
  EXPECT_FALSE(session.isOpenIdValid());
  EXPECT_FALSE(store->webviewToken);
  EXPECT_FALSE(store->openId);
  EXPECT_FALSE(store->uin);
  // What names the app stays.
  EXPECT_EQ(session.appId(), "1104528960");
}

}  // namespace
