#pragma once
// hotspot::Gateway: the hotspot's captive gateway and the public probe site as the phone sees them
// through it.
//
// The phone is one device, known by its Wi-Fi MAC. While the back end does not let that MAC
// through (Backend::isMacAuthorised), every GET or HEAD to the probe site is answered by the
// gateway with 302 and a Location chosen by the scenario; once it does, the site itself answers 200.
// Like a real gateway it builds the redirect from the request: "url" is "http://" + Host + target,
// so a request without Host is refused (400); the site takes only GET and HEAD (405).
//
//   Gateway, DeviceLimit  <gateway>/login?gw_address=127.0.0.1&gw_port=P&gw_id=ID&mac=MAC&url=U
//   WeChat                <portal entry prefix>auth=CODE&gw_address=…&gw_port=…&gw_id=…&mac=…&url=U
//   NoGatewayParams       <gateway>/login?url=U
//   NoInternet            (the world gives the probe site a closed port; no answer at all)
//
// MAC values in the Location are plain text (colons unescaped), as the app passes them on as read;
// only "url" is form-escaped.
//
// The gateway's own server answers:
//   GET /login                      the captive login page (200); its hits show whether a client
//                                   followed the probe's redirect
//   GET /wifidog/auth?token=T[&mac=M]  redeems a token of the back end (gateway authentication's
//                                   "url", or WeChat's "wifiLoginUrl" with "?token=netToken"): 200
//                                   and the MAC is let through; a token unknown, used or void, or
//                                   another MAC than the token's: 403; no token: 400
//   other methods (HEAD too for /wifidog/auth) 405, other paths 404.
// Every request to either is recorded in the back end's record (roles Probe and Gateway).
//
// Thread-safe: the servers call probe() and handle() from their connection threads. setAddress()
// is called once, before the probe site's server starts.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tools/hotspot/backend.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

// What the hotspot does to the phone, chosen when the world starts.
enum class Scenario {
  Gateway,          // captive; the service's gateway authentication lets the phone through
  WeChat,           // captive behind a WeChat hotspot: the redirect goes to the portal entry
  DeviceLimit,      // as Gateway, but every account already has its limit of devices online
  NoInternet,       // the probe site cannot be reached (connection refused)
  NoGatewayParams,  // captive, and the redirect carries no gateway parameters
};

// "gateway", "wechat", "device-limit", "no-internet", "no-gateway-params".
const char* scenarioName(Scenario scenario);
std::optional<Scenario> scenarioFromName(std::string_view name);

class Gateway {
 public:
  struct Config {
    Scenario scenario = Scenario::Gateway;
    std::string deviceMac;          // the phone's Wi-Fi MAC
    std::string gatewayId;          // "gw_id"
    std::string portalEntryPrefix;  // "http://<portal entry host>?"
  };

  // The back end outlives the gateway.
  Gateway(Backend& backend, Config config);

  // Where the gateway's own server listens.
  void setAddress(std::string address, int port);

  // The probe site, reached through the gateway.
  HttpResponse probe(const HttpRequest& request);
  // The gateway's own server.
  HttpResponse handle(const HttpRequest& request);

  const Config& config() const { return config_; }

 private:
  std::string location(const HttpRequest& request, const std::string& host);

  Backend& backend_;
  const Config config_;
  std::mutex mu_;
  std::string address_;
  int port_ = 0;
};

}  // namespace hotspot
