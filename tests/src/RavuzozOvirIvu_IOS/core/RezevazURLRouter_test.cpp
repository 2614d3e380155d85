// The router on its own, with a recording client road and facade routes: which party each URL reaches
// by its scheme and host, and what it drops (without a party to take it, or when a party leaves).

#include "src/RavuzozOvirIvu_IOS/core/RezevazURLRouter.h"

#include <gtest/gtest.h>

#include "platform/device/pasteboard.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSessionDelegate.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kOwnScheme = "rezevaz100";
constexpr const char* kTransportScheme = "rzapi";

class RecordingRoad : public RezevazClientRoad {
 public:
  std::string ownScheme() const override { return kOwnScheme; }
  bool takeClientReply(const std::string& url) override {
    taken.push_back(url);
    return true;
  }
  void dropPendingLogin() override { ++drops; }
  std::vector<std::string> taken;
  int drops = 0;
};

// Takes the URLs of its browser road: "rezevaz100://browser...".
class RecordingRoutes : public RezevazURLRoutes {
 public:
  std::optional<std::string> routeAppId() const override { return "100"; }
  const RezevazLoginDelegate* facadeLoginDelegate() const override { return nullptr; }
  void takeClientLoginReply(const std::shared_ptr<base::Dictionary>&,
                            const std::shared_ptr<RezevazLoginDelegate>&) override {}
  bool takeURL(const std::string& url) override {
    asked.push_back(url);
    return canTakeURL(url);
  }
  bool canTakeURL(const std::string& url) const override { return url.starts_with("rezevaz100://browser"); }
  std::vector<std::string> asked;
};

class RezevazURLRouterTest : public testing::Test {
 protected:
  void SetUp() override {
    device::Pasteboard::setStorageFolder(pasteboards_.str());
    device::Pasteboard::resetAll();
    // The app's QZone transport scheme, as the package declares it.
    ASSERT_TRUE(sandbox_.installPackage(std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.example.host</string>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLName</key><string>rezevazApiIdentifier</string>
<key>CFBundleURLSchemes</key><array><string>)") +
                                        kTransportScheme +
                                        "</string></array></dict></array></dict></plist>"));
    RezevazURLRouter::resetForTesting();
  }
  void TearDown() override {
    RezevazURLRouter::resetForTesting();
    device::Pasteboard::setStorageFolder("");
    device::Pasteboard::resetAll();
  }

  testsupport::TempDir pasteboards_{"lw-router-pasteboards"};
  testsupport::AppSandbox sandbox_;
  std::shared_ptr<RecordingRoad> road_ = std::make_shared<RecordingRoad>();
  std::shared_ptr<RecordingRoutes> routes_ = std::make_shared<RecordingRoutes>();
  std::shared_ptr<RezevazSessionDelegate> delegate_ = std::make_shared<RezevazSessionDelegate>();
};

enum class Party { None, Transport, Client, Facade };

// Who was asked for `url`: the transport takes a URL without asking the others.
Party routeOne(RecordingRoad& road, RecordingRoutes& routes, const std::string& url, bool& handled) {
  road.taken.clear();
  routes.asked.clear();
  handled = RezevazURLRouter::handleOpenURL(url);
  if (!road.taken.empty()) return routes.asked.empty() ? Party::Client : Party::None;
  if (!routes.asked.empty()) return Party::Facade;
  return RezevazURLRouter::canRouteURL(url) ? Party::Transport : Party::None;
}

TEST_F(RezevazURLRouterTest, RoutesByTheSchemeAndHost) {
  RezevazURLRouter::setClientRoad(road_);
  RezevazURLRouter::attach(delegate_, routes_);
  const std::string transport = std::string(kTransportScheme) + "://kRezevaReqContent/kRezevazReqContent?a=1";
  struct Case {
    std::string url;
    Party party;
    bool handled;    // handleOpenURL
    bool canHandle;  // canHandleOpenURL: a client reply or the routes' own
  } cases[] = {
      {"rezevaz100://qzapp/x/0?generalpastboard=1", Party::Client, true, true},
      {"rezevaz100://qzapp", Party::Client, true, true},  // the road judges the shape
      {"rezevaz100://browser?serial=1", Party::Facade, true, true},
      {"rezevaz100://other/x/0", Party::Facade, false, false},  // not the client's host
      {"rezevaz999://qzapp/x/0", Party::Facade, false, false},  // another app's scheme
      {"mqqopensdkapiv2://qzapp/x/0", Party::Facade, false, false},
      {"rezevaz100:qzapp", Party::Facade, false, false},  // no host at all
      {"", Party::Facade, false, false},
      // The transport's URL goes to the transport alone; with nothing left for it, nobody takes it.
      {transport, Party::Transport, false, false},
      {std::string(kTransportScheme) + "://kRezevaReqContent/kRezevazRespContent", Party::Transport, false,
       false},
      {std::string(kTransportScheme) + "://kRezevaReqContent/other", Party::Facade, false, false},
      {std::string(kTransportScheme) + "://qzapp/x/0", Party::Facade, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    bool handled = false;
    EXPECT_EQ(routeOne(*road_, *routes_, c.url, handled), c.party);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(RezevazURLRouter::canHandleOpenURL(c.url), c.canHandle);
    EXPECT_EQ(RezevazURLRouter::canRouteURL(c.url), c.canHandle || c.party == Party::Transport);
  }
}

TEST_F(RezevazURLRouterTest, DropsWhatNoRegisteredPartyTakes) {
  const std::string reply = "rezevaz100://qzapp/x/0?generalpastboard=1";
  const std::string browser = "rezevaz100://browser?serial=1";
  // Nothing registered: no URL is a client reply, and nobody takes the facade's.
  EXPECT_FALSE(RezevazURLRouter::isClientReply(reply));
  EXPECT_FALSE(RezevazURLRouter::handleOpenURL(reply));
  EXPECT_FALSE(RezevazURLRouter::handleOpenURL(browser));
  EXPECT_FALSE(RezevazURLRouter::canRouteURL(browser));

  // A client road alone: its replies only.
  RezevazURLRouter::setClientRoad(road_);
  EXPECT_TRUE(RezevazURLRouter::handleOpenURL(reply));
  EXPECT_FALSE(RezevazURLRouter::handleOpenURL(browser));
  EXPECT_EQ(road_->taken, std::vector<std::string>{reply});

  // Routes that went are never asked, and clearing keeps the client road.
  auto gone = std::make_shared<RecordingRoutes>();
  RezevazURLRouter::attach(delegate_, gone);
  gone.reset();
  EXPECT_FALSE(RezevazURLRouter::handleOpenURL(browser));
  RezevazURLRouter::attach(delegate_, routes_);
  RezevazURLRouter::clear();
  EXPECT_FALSE(RezevazURLRouter::routes());
  EXPECT_FALSE(RezevazURLRouter::sessionDelegate());
  EXPECT_FALSE(RezevazURLRouter::handleOpenURL(browser));
  EXPECT_TRUE(routes_->asked.empty());
  EXPECT_TRUE(RezevazURLRouter::isClientReply(reply));
}

TEST_F(RezevazURLRouterTest, DetachDropsOnlyTheLeavingFacadesParts) {
  RezevazURLRouter::setClientRoad(road_);
  RezevazURLRouter::attach(delegate_, routes_);
  // Another facade's parts leave nothing of this one's.
  auto otherDelegate = std::make_shared<RezevazSessionDelegate>();
  RecordingRoutes otherRoutes;
  RezevazURLRouter::detach(otherDelegate, &otherRoutes);
  EXPECT_EQ(RezevazURLRouter::routes(), routes_);
  EXPECT_EQ(RezevazURLRouter::sessionDelegate(), delegate_);
  EXPECT_EQ(road_->drops, 0);
  RezevazURLRouter::detachSessionDelegate(otherDelegate);
  EXPECT_EQ(RezevazURLRouter::sessionDelegate(), delegate_);

  // Its own session delegate alone: the routes stay.
  RezevazURLRouter::detachSessionDelegate(delegate_);
  EXPECT_FALSE(RezevazURLRouter::sessionDelegate());
  EXPECT_EQ(RezevazURLRouter::routes(), routes_);

  // Its routes: they go, and with them the client login pending for them.
  RezevazURLRouter::attach(delegate_, routes_);
  RezevazURLRouter::detach(delegate_, routes_.get());
  EXPECT_FALSE(RezevazURLRouter::routes());
  EXPECT_FALSE(RezevazURLRouter::sessionDelegate());
  EXPECT_EQ(road_->drops, 1);
  EXPECT_FALSE(RezevazURLRouter::handleOpenURL("rezevaz100://browser?serial=1"));
}

}  // namespace
