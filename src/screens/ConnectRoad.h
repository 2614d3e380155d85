#pragma once
// ConnectRoad: the connection screen's road, the state machine behind ConnectVC, without views.
//
// It reads a probe of the internet (the probe does not follow redirects), recognises a captive
// portal from the probe's redirect and asks the back end to let this device through, either by the
// service's gateway authentication ("tq") or by WeChat authentication, keeping the service's limit
// of devices online. Its state is networkStatus (ConnectNetworkStatus), wifiStatus (1: on a Wi-Fi
// network, 0: not) and the joined network's name.
//
// The screen drives it: it passes the Wi-Fi check, the user's taps and every notification it
// receives (handle() takes the road's replies), and shows what the road reports through
// ConnectRoadClient. The road sends its calls through the screen's Request under the screen's
// per-screen notification names, and posts kConnectReloginName when a tap finds the user logged
// out. Main thread only; the client is held weakly (a report to a screen that is gone is dropped).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/collections.h"
#include "platform/base/notification_center.h"
#include "platform/base/value.h"
#include "src/app/request/JsonResult.h"

class Request;

enum ConnectNetworkStatus : int {
  NetworkStatusIdle = 0,
  NetworkStatusConnecting = 1,
  NetworkStatusTqAuthOnline = 2,
  NetworkStatusTqAuthWaiting = 3,
  NetworkStatusWeChatOnline = 4,
  NetworkStatusWeChatWaiting = 5,
  NetworkStatusOnline = 6,
  NetworkStatusNoGateway = 7,
  NetworkStatusNoInternet = 8,
};

// Posted (no object) when the user's tap finds the session gone.
inline constexpr const char* kConnectReloginName = "Notif_msg_relogin";

class ConnectRoadClient {
 public:
  virtual ~ConnectRoadClient() = default;
  // networkStatus changed (also to the value it had): show it.
  virtual void roadStatusChanged() {}
  // "提示" with the reply's message; `reply` is null when there is none to quote.
  virtual void roadAlert(const std::shared_ptr<JsonResult>& /*reply*/) {}
  // The device-limit rule's answer: `reached` with the online devices in tqStatusData(); the user
  // chooses a device to replace only when `byUser`. Without `reached` a shown choice goes away.
  virtual void roadDeviceLimit(bool /*reached*/, bool /*byUser*/) {}
};

class ConnectRoad {
 public:
  // `notificationName` maps a base name to the screen's own name for it.
  explicit ConnectRoad(std::function<std::string(std::string_view)> notificationName);
  // The Request the calls go through and the client the road reports to; until then the road sends
  // nothing.
  void attach(std::shared_ptr<Request> request, std::weak_ptr<ConnectRoadClient> client);

  // ---- Driving
  // The probe of the automatic check (`byUser` false) or of the user's tap.
  void probe(bool byUser);
  // The Wi-Fi check's answer: on a network (named) it waits for a probe it sends; the screen shows
  // the state afterwards.
  void wifiChecked(const std::optional<std::string>& ssid);
  // The Wi-Fi went away (reachability said so); the screen shows the state afterwards.
  void wifiLost() { wifiStatus_ = 0; }
  // The connect button on a Wi-Fi network: starts over from a probe when waiting for the user.
  void connect();
  // Gateway authentication; `index` is the position in the online devices of the one to take off,
  // -1 for none.
  void startNetwork(int index);
  // A notification the screen received; true when it was a reply of the road (and is handled).
  bool handle(const base::Notification& notification);

  // ---- State
  int wifiStatus() const { return wifiStatus_; }
  ConnectNetworkStatus networkStatus() const { return networkStatus_; }
  const std::optional<std::string>& wifiSsid() const { return wifiSsid_; }
  // The gateway's parameters from the probe's redirect.
  const std::shared_ptr<base::Dictionary>& tqAuthData() const { return tqAuthData_; }
  // The service's device record ("maxdevicecount", "onlinedevices").
  const std::shared_ptr<base::Dictionary>& tqStatusData() const { return tqStatusData_; }

  // ---- Rules
  // The query table of a redirect's Location: the text after the first "?" split at "&", each item
  // at "=" (key before the first, value up to the second; a later key wins). None when the text
  // has no "?" or an item has no "=" (an empty item included).
  static std::optional<std::shared_ptr<base::Dictionary>> parseLocation(std::string_view location);
  // False only for a reply saying the user is not logged in (HTTP 200, status 401).
  static bool checkLogin(const base::Notification& notification);
  // A server value as URL text: strings as they are, numbers in their plain form; none for a value
  // that is absent, null or anything else, so that no placeholder text ends up in a URL.
  static std::optional<std::string> textOf(const base::Value& v);
  // HTTP 200 with the service's status 200.
  static bool succeeded(const std::shared_ptr<JsonResult>& reply);
  // textOf, and none for an empty text too.
  static std::optional<std::string> nonEmptyText(const base::Value& v);

 private:
  void setStatus(ConnectNetworkStatus status);
  void alert(const std::shared_ptr<JsonResult>& reply);
  void onProbeReply(const std::shared_ptr<JsonResult>& r, bool byUser);
  void onServerReply(const base::Notification& n, bool byUser);
  void applyDeviceLimit(bool byUser);
  void onTqAuthReply(const base::Notification& n);
  void onWxAuthReply(const std::shared_ptr<JsonResult>& r);

  std::shared_ptr<Request> request_;
  std::function<std::string(std::string_view)> name_;
  std::weak_ptr<ConnectRoadClient> client_;

  int wifiStatus_ = 0;
  ConnectNetworkStatus networkStatus_ = NetworkStatusIdle;
  std::optional<std::string> wifiSsid_;
  std::shared_ptr<base::Dictionary> tqAuthData_;
  std::shared_ptr<base::Dictionary> tqStatusData_;
};
