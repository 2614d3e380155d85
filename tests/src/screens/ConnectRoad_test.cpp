/*
 * Tests ConnectRoad by itself, with a null screen and a recording client attached. Replies arrive
 * as notifications whose names carry the suffix produced by the road's naming function. The road
 * turns Wi-Fi results and replies into a network status and reports status changes, alerts and
 * device limits to the client. Each test feeds inputs in order, then compares the road's state and
 * the client's event log.
 */
#include "src/screens/ConnectRoad.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/app/request/Request.h"

namespace {

// What the road reported, in order.
class RecordingClient : public ConnectRoadClient {
 public:
  // Each callback appends one line, so a test can check both the order and the content of what was
  // reported.
  void roadStatusChanged() override { events.push_back("status"); }
  void roadAlert(const std::shared_ptr<JsonResult>& reply) override {
    // A null reply is logged as a bare "alert"; otherwise the reply's message follows, or nothing
    // when it has none.
    events.push_back(reply ? "alert " + reply->message().value_or("") : "alert");
  }
  void roadDeviceLimit(bool reached, bool byUser) override {
    // For example, reached with byUser false gives "limit reached", and room with byUser true
    // gives "limit room by user".
    events.push_back(std::string("limit ") + (reached ? "reached" : "room") + (byUser ? " by user" : ""));
  }
  std::vector<std::string> events;
};

// Builds a reply with an HTTP status, an app status, the fixed message "msg" and optional data.
std::shared_ptr<JsonResult> reply(int http, int status = 0, base::Value data = {}) {
  auto r = std::make_shared<JsonResult>();
  r->setHttpStatus(http);
  r->setStatus(status);
  r->setMessage("msg");
  r->setData(std::move(data));
  return r;
}

// The road alone: no screen, no views, no Request (so it sends nothing); replies arrive as the
// notifications the screen would pass on.
class ConnectRoadTest : public testing::Test {
 protected:
  void SetUp() override { road.attach(nullptr, client); }
  // Adds the same "-7" suffix the road's naming function adds, so the road takes the reply as its
  // own and handle must return true.
  void deliver(const char* baseName, const std::shared_ptr<JsonResult>& r) {
    EXPECT_TRUE(road.handle(base::Notification{std::string(baseName) + "-7", base::Value(r), nullptr}));
  }

  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
  ConnectRoad road{[](std::string_view baseName) { return std::string(baseName) + "-7"; }};
};

TEST_F(ConnectRoadTest, WiFiAndProbeRepliesSetTheState) {
  // No SSID means no Wi-Fi, status 0.
  road.wifiChecked(std::nullopt);
  EXPECT_EQ(road.wifiStatus(), 0);
  road.wifiChecked("TestNet");
  EXPECT_EQ(road.wifiStatus(), 1);
  EXPECT_EQ(road.wifiSsid(), "TestNet");
  EXPECT_EQ(road.networkStatus(), NetworkStatusConnecting);
  EXPECT_TRUE(client->events.empty()) << "the screen shows the Wi-Fi check itself";

  // The automatic probe: 200 means online, and 500 below means no internet.
  deliver(kNotifRequestCheckNetwork, reply(200));
  EXPECT_EQ(road.networkStatus(), NetworkStatusOnline);
  deliver(kNotifRequestCheckNetwork, reply(500));
  EXPECT_EQ(road.networkStatus(), NetworkStatusNoInternet);
  deliver(kNotifRequestLinkNetwork, reply(500));
  // One status each for the two checks and the link reply; only the link reply, the user's probe,
  // is followed by an alert.
  EXPECT_EQ(client->events, (std::vector<std::string>{"status", "status", "status", "alert msg"}))
      << "only the user's probe alerts";

  // A name without the suffix is left unhandled.
  EXPECT_FALSE(road.handle(base::Notification{kNotifRequestCheckNetwork, base::Value(), nullptr}))
      << "another screen's reply is not the road's";
  road.wifiLost();
  EXPECT_EQ(road.wifiStatus(), 0);
}

TEST_F(ConnectRoadTest, TheDeviceLimitOfTheAutomaticCheckOnlyWaits) {
  // One device online.
  auto devices = base::Array::create({base::Dictionary::create({{"clientId", "c0"}})});
  deliver(kNotifRequestCheckServer,
          reply(200, 200,
                base::Value(base::Dictionary::create({{"maxdevicecount", 1}, {"onlinedevices", devices}}))));
  // A limit of 1 with 1 device online is reached. The automatic check only waits and reports the
  // limit without "by user".
  EXPECT_EQ(road.networkStatus(), NetworkStatusTqAuthWaiting);
  EXPECT_EQ(client->events, (std::vector<std::string>{"status", "limit reached"}));
  ASSERT_TRUE(road.tqStatusData());

  client->events.clear();
  deliver(kNotifRequestCheckServer,
          reply(200, 200,
                base::Value(base::Dictionary::create({{"maxdevicecount", 2}, {"onlinedevices", devices}}))));
  // With a limit of 2 there is room, and the limit is reported before the status.
  EXPECT_EQ(client->events, (std::vector<std::string>{"limit room", "status"}));

  // A logged-out reply to the automatic check only waits; the user's tap would ask to log in.
  client->events.clear();
  deliver(kNotifRequestCheckServer, reply(200, 401));
  EXPECT_EQ(road.networkStatus(), NetworkStatusTqAuthWaiting);
  // Without the gateway's parameters there is nothing to authenticate against.
  road.startNetwork(-1);
  // One status from the 401 reply and one from startNetwork(-1).
  EXPECT_EQ(client->events, (std::vector<std::string>{"status", "status"}));
}

TEST_F(ConnectRoadTest, ConnectStartsOverOnlyWhenWaitingForTheUser) {
  deliver(kNotifRequestCheckNetwork, reply(200));
  client->events.clear();
  // While online, connect neither changes the status nor reports anything.
  road.connect();
  EXPECT_EQ(road.networkStatus(), NetworkStatusOnline);
  EXPECT_TRUE(client->events.empty());

  deliver(kNotifRequestCheckServer, reply(200, 401));  // the automatic check: wait for the user
  ASSERT_EQ(road.networkStatus(), NetworkStatusTqAuthWaiting);
  client->events.clear();
  // While waiting for the user, connect starts over: the status becomes connecting, reported once.
  road.connect();
  EXPECT_EQ(road.networkStatus(), NetworkStatusConnecting);
  EXPECT_EQ(client->events, (std::vector<std::string>{"status"}));
}

}  // namespace
