/*
 * Serves the probe site and the gateway's own server, both sharing the back end: each request is
 * recorded first, then checked. probe() answers 200 once the back end lets the configured MAC
 * through, otherwise a 302 whose Location is built per scenario from the request's Host and
 * target. handle() serves the login page and redeems tokens through the back end. The gateway's
 * address and port are set separately and read under mu_, since the server threads call in
 * concurrently.
 */
#include "tools/hotspot/gateway.h"

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "tools/hotspot/form.h"

namespace hotspot {

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";

HttpResponse page(int status, const char* text) {
  return HttpResponse::text(status, base::format("<html><body>%s</body></html>", text), kHtml);
}

bool isGetOrHead(const HttpRequest& r) {
  return r.method == "GET" || r.method == "HEAD";
}

}  // namespace

const char* scenarioName(Scenario scenario) {
  switch (scenario) {
    case Scenario::Gateway:
      return "gateway";
    case Scenario::WeChat:
      return "wechat";
    case Scenario::DeviceLimit:
      return "device-limit";
    case Scenario::NoInternet:
      return "no-internet";
    case Scenario::NoGatewayParams:
      return "no-gateway-params";
  }
  // Reached only for a value outside the five enumerators, since every case returns.
  return "?";
}

std::optional<Scenario> scenarioFromName(std::string_view name) {
  // Inverts scenarioName by trying each scenario in turn; any other name, including an empty one,
  // gives none.
  for (Scenario s : {Scenario::Gateway, Scenario::WeChat, Scenario::DeviceLimit, Scenario::NoInternet,
                     Scenario::NoGatewayParams})
    if (name == scenarioName(s)) return s;
  return std::nullopt;
}

Gateway::Gateway(Backend& backend, Config config) : backend_(backend), config_(std::move(config)) {}

void Gateway::setAddress(std::string address, int port) {
  std::lock_guard lock(mu_);
  address_ = std::move(address);
  port_ = port;
}

HttpResponse Gateway::probe(const HttpRequest& r) {
  // Recording comes before any check, so refused requests still show up in the record.
  backend_.record(Role::Probe, r);
  if (!isGetOrHead(r)) return page(405, "method not allowed");
  auto host = r.header("Host");
  if (!host || host->empty()) return page(400, "no Host");
  // The check is on the configured device MAC; nothing in the request identifies the device.
  if (backend_.isMacAuthorised(config_.deviceMac)) return page(200, "ok");
  HttpResponse redirect = page(302, "moved");
  redirect.headers.emplace_back("Location", location(r, *host));
  return redirect;
}

std::string Gateway::location(const HttpRequest& r, const std::string& host) {
  std::string address;
  int port;
  {
    // Copies are taken under the lock so the string building below runs without holding it.
    std::lock_guard lock(mu_);
    address = address_;
    port = port_;
  }
  std::string gatewayOrigin = base::format("http://%@:%d", address, port);
  // The whole original URL is escaped as one query value, so its own '?' and '&' cannot split the
  // outer parameters.
  std::string url = base::percentEscapeForQuery("http://" + host + r.target);
  std::string params = base::format("gw_address=%@&gw_port=%d&gw_id=%@&mac=%@&url=%@", address, port,
                                    config_.gatewayId, config_.deviceMac, url);
  switch (config_.scenario) {
    case Scenario::WeChat:
      // The back end's auth code for the device comes first, then the same gateway parameters as
      // the plain login redirect.
      return config_.portalEntryPrefix + "auth=" + backend_.wechatAuthCode(config_.deviceMac) + "&" + params;
    case Scenario::NoGatewayParams:
      // Only the escaped url goes on; no gw_ parameters or MAC.
      return gatewayOrigin + "/login?url=" + url;
    case Scenario::Gateway:
    case Scenario::DeviceLimit:
    case Scenario::NoInternet:
      // These scenarios fall through to the full gateway login URL below.
      break;
  }
  return gatewayOrigin + "/login?" + params;
}

HttpResponse Gateway::handle(const HttpRequest& r) {
  backend_.record(Role::Gateway, r);
  if (!isGetOrHead(r)) return page(405, "method not allowed");
  // The login page is answered for HEAD as well as GET, before the path check.
  if (r.path == "/login") return page(200, "Wi-Fi login");
  if (r.path != "/wifidog/auth") return page(404, "not found");
  // Redeeming changes what the gateway does, which a HEAD must not.
  if (r.method != "GET") return page(405, "method not allowed");
  FormFields query = parseForm(r.query);
  auto token = field(query, "token");
  if (!token || token->empty()) return page(400, "no token");
  // The query's mac, if absent, reaches the back end as none rather than an empty string.
  switch (backend_.redeemToken(*token, field(query, "mac"))) {
    case Backend::Redemption::LetThrough:
      return page(200, "online");
    case Backend::Redemption::Unknown:
      return page(403, "token not valid");
    case Backend::Redemption::WrongMac:
      return page(403, "token is for another device");
  }
  // Reached only if redeemToken returns a value outside its three enumerators.
  return page(403, "token not valid");
}

}  // namespace hotspot
