/*
 * Carries out the connection road: each step sends one Request call under a per-screen name from
 * name_, and handle() routes the reply to the next step by that name. A probe answered with HTTP
 * 200 means online. A redirect whose Location starts with the portal entry prefix takes the WeChat
 * route: weixinAuth, then weixinCallBack with the returned token. Any other redirect that carries
 * the four gateway parameters takes the gateway route: checkServer, the device-limit rule, tqAuth,
 * then tqCallBack. Every state change goes through setStatus, which reports to the client; attach
 * must come first, or probe sends nothing.
 */
#include "src/screens/ConnectRoad.h"

#include <cstdint>

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "src/Config/ZQNetWork.h"
#include "src/app/request/BackendSettings.h"
#include "src/app/request/Request.h"

namespace {

// Only 301, 302 and 307 count as a portal's redirect; any other non-200 answer, 303 and 308
// included, makes the probe read as no internet.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 307;
}

}  // namespace

ConnectRoad::ConnectRoad(std::function<std::string(std::string_view)> notificationName)
    : name_(std::move(notificationName)) {
  LW_DCHECK_MAIN_THREAD();
}

void ConnectRoad::attach(std::shared_ptr<Request> request, std::weak_ptr<ConnectRoadClient> client) {
  LW_DCHECK_MAIN_THREAD();
  // Until this is called probe() sends nothing; the later steps are reached only through replies
  // to calls made after it.
  request_ = std::move(request);
  client_ = std::move(client);
}

bool ConnectRoad::succeeded(const std::shared_ptr<JsonResult>& r) {
  LW_DCHECK_MAIN_THREAD();
  // A null reply (no answer) is a failure; both the HTTP status and the service's status must be
  // 200.
  return r && r->httpStatus() == 200 && r->status() == 200;
}

std::optional<std::string> ConnectRoad::textOf(const base::Value& v) {
  LW_DCHECK_MAIN_THREAD();
  if (v.isString()) return v.str();
  // A boolean gives none rather than a number's text, even where the value also reports itself as
  // a number.
  if (v.isNumber() && !v.isBool()) return v.description();
  return std::nullopt;
}

std::optional<std::string> ConnectRoad::nonEmptyText(const base::Value& v) {
  LW_DCHECK_MAIN_THREAD();
  auto t = textOf(v);
  // An empty string counts as none; a missing value is already none from textOf.
  if (t && t->empty()) return std::nullopt;
  return t;
}

void ConnectRoad::probe(bool byUser) {
  LW_DCHECK_MAIN_THREAD();
  // The name decides the reply's route: the link name brings onProbeReply with byUser true, so
  // failures are alerted and the road goes on to authenticate; the check name mostly only reads
  // the state.
  if (request_) request_->checkBaidu(name_(byUser ? kNotifRequestLinkNetwork : kNotifRequestCheckNetwork));
}

void ConnectRoad::wifiChecked(const std::optional<std::string>& ssid) {
  LW_DCHECK_MAIN_THREAD();
  // Without a network name only wifiStatus changes; networkStatus keeps its last value and no
  // probe is sent.
  if (!ssid) {
    wifiStatus_ = 0;
    return;
  }
  wifiSsid_ = ssid;
  wifiStatus_ = 1;
  // Set directly, not through setStatus, so the client is not told; the screen shows the state
  // itself after this call.
  networkStatus_ = NetworkStatusConnecting;
  probe(false);
}

void ConnectRoad::connect() {
  LW_DCHECK_MAIN_THREAD();
  // A tap acts only while waiting for the user or with no gateway found; while idle, connecting,
  // online or with no internet it does nothing.
  if (networkStatus_ == NetworkStatusTqAuthWaiting || networkStatus_ == NetworkStatusWeChatWaiting ||
      networkStatus_ == NetworkStatusNoGateway) {
    probe(true);
    setStatus(NetworkStatusConnecting);
  }
}

void ConnectRoad::setStatus(ConnectNetworkStatus status) {
  networkStatus_ = status;
  // The client is told even when the status is unchanged; a client that is gone is skipped.
  if (auto c = client_.lock()) c->roadStatusChanged();
}

void ConnectRoad::alert(const std::shared_ptr<JsonResult>& reply) {
  if (auto c = client_.lock()) c->roadAlert(reply);
}

std::optional<std::shared_ptr<base::Dictionary>> ConnectRoad::parseLocation(std::string_view location) {
  LW_DCHECK_MAIN_THREAD();
  size_t q = location.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  auto table = base::Dictionary::create();
  std::string_view rest = location.substr(q + 1);
  while (true) {
    size_t amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view value = item.substr(eq + 1);
    value = value.substr(0, value.find('='));
    // setObject takes the value first and the key second; a repeated key overwrites the earlier
    // one.
    table->setObject(base::Value(value), base::Value(item.substr(0, eq)));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return table;
}

bool ConnectRoad::checkLogin(const base::Notification& notification) {
  LW_DCHECK_MAIN_THREAD();
  auto r = notification.object.as<JsonResult>();
  // A missing reply counts as logged in, so only an explicit 401 sends the user to log in again.
  return !(r && r->httpStatus() == 200 && r->status() == 401);
}

bool ConnectRoad::handle(const base::Notification& n) {
  LW_DCHECK_MAIN_THREAD();
  const std::string& name = n.name;
  auto r = n.object.as<JsonResult>();
  // The names are rebuilt through name_ for each comparison; a name the road did not send returns
  // false so that the screen can handle it.
  if (name == name_(kNotifRequestCheckNetwork)) {
    onProbeReply(r, false);
  } else if (name == name_(kNotifRequestLinkNetwork)) {
    onProbeReply(r, true);
  } else if (name == name_(kNotifRequestCheckServer)) {
    onServerReply(n, false);
  } else if (name == name_(kNotifRequestLinkServer)) {
    onServerReply(n, true);
  } else if (name == name_(kNotifRequestTqAuth)) {
    onTqAuthReply(n);
  } else if (name == name_(kNotifRequestTqAuthCallback)) {
    // The callback's reply is not read: whether the device now reaches the network decides between
    // online and waiting.
    setStatus(ZQNetWork::connectedToNetwork() ? NetworkStatusTqAuthOnline : NetworkStatusTqAuthWaiting);
  } else if (name == name_(kNotifRequestWxAuth)) {
    onWxAuthReply(r);
  } else if (name == name_(kNotifRequestWxAuthCallback)) {
    setStatus(ZQNetWork::connectedToNetwork() ? NetworkStatusWeChatOnline : NetworkStatusWeChatWaiting);
  } else {
    return false;
  }
  return true;
}

void ConnectRoad::onProbeReply(const std::shared_ptr<JsonResult>& r, bool byUser) {
  // No reply, or neither 200 nor a redirect, means no internet; only a tap shows an alert, with
  // the default message when the reply is null.
  if (!r || (r->httpStatus() != 200 && !isRedirect(r->httpStatus()))) {
    setStatus(NetworkStatusNoInternet);
    if (byUser) alert(r);
    return;
  }
  if (r->httpStatus() == 200) return setStatus(NetworkStatusOnline);
  // A redirect without headers leaves the status as it was.
  if (!r->userInfo()) return;
  const base::Value* loc = r->userInfo()->objectForKey("Location");
  std::string location = loc && loc->isString() ? loc->str() : std::string();
  auto prefix = BackendSettings::portalEntryPrefix();
  // A Location that is missing or not text gives an empty table, so the gateway route below ends
  // in NoGateway; text that parseLocation cannot read gives none.
  auto table = loc && loc->isString()
                   ? parseLocation(location)
                   : std::optional<std::shared_ptr<base::Dictionary>>(base::Dictionary::create());
  // An empty or absent prefix never matches, so every redirect then takes the gateway route.
  if (prefix && !prefix->empty() && base::hasPrefix(location, *prefix)) {
    // The automatic check never applies for WeChat access; it only marks the road as waiting for
    // the user's tap.
    if (!byUser) return setStatus(NetworkStatusWeChatWaiting);
    auto auth = table ? textOf((*table)->valueForKey("auth")) : std::nullopt;
    if (!auth) {
      // A portal redirect without its code cannot be applied for: let the user try again.
      setStatus(NetworkStatusWeChatWaiting);
      return alert(nullptr);
    }
    // The status stays Connecting until onWxAuthReply.
    request_->weixinAuth(name_(kNotifRequestWxAuth), *auth);
    return;
  }
  // A Location the query rule cannot read counts as one without gateway parameters.
  if (!table) return setStatus(NetworkStatusNoGateway);
  // Each of the four parameters must be present; their values are read as text only in
  // startNetwork.
  for (const char* key : {"gw_id", "gw_address", "gw_port", "mac"})
    if (!(*table)->objectForKey(key)) return setStatus(NetworkStatusNoGateway);
  tqAuthData_ = *table;
  // The status stays Connecting; the device record comes back to onServerReply on the same route
  // (check or link) this probe was on.
  request_->checkServer(name_(byUser ? kNotifRequestLinkServer : kNotifRequestCheckServer));
}

void ConnectRoad::onServerReply(const base::Notification& n, bool byUser) {
  // Logged out: a tap asks the app to log in again, while the automatic check only waits.
  if (!checkLogin(n)) {
    if (byUser) {
      base::NotificationCenter::defaultCenter().post(kConnectReloginName);
    } else {
      setStatus(NetworkStatusTqAuthWaiting);
    }
    return;
  }
  auto r = n.object.as<JsonResult>();
  // Only the service status is checked here; a failed record still lets a tap authenticate,
  // skipping the device-limit rule, while the automatic check waits.
  if (r && r->status() == 200 && r->data().isDictionary()) {
    tqStatusData_ = r->data().dictionaryPtr();
    applyDeviceLimit(byUser);
  } else if (byUser) {
    startNetwork(-1);
  } else {
    setStatus(NetworkStatusTqAuthWaiting);
  }
}

void ConnectRoad::applyDeviceLimit(bool byUser) {
  const base::Value* maxValue = tqStatusData_ ? tqStatusData_->objectForKey("maxdevicecount") : nullptr;
  const base::Value* online = tqStatusData_ ? tqStatusData_->objectForKey("onlinedevices") : nullptr;
  const int max = maxValue ? maxValue->intValue() : 0;
  const size_t count = online && online->isArray() ? online->array()->count() : 0;
  // max - 1 as an unsigned 32-bit number: a limit of 0 means none. The subtraction is done unsigned
  // so that the lowest int the server may send wraps instead of overflowing.
  const bool room = static_cast<uint32_t>(max) - 1u >= count;
  if (room) {
    // Not reached: a shown dialog goes away. Only a tap goes on to authenticate; the automatic
    // check never signs the device in itself.
    if (auto c = client_.lock()) c->roadDeviceLimit(false, byUser);
    if (byUser) {
      startNetwork(-1);
    } else {
      setStatus(NetworkStatusTqAuthWaiting);
    }
    return;
  }
  // The status is set before the client hears of the limit, so the header already shows waiting
  // under the dialog a tap opens.
  setStatus(NetworkStatusTqAuthWaiting);
  if (auto c = client_.lock()) c->roadDeviceLimit(true, byUser);
}

void ConnectRoad::startNetwork(int index) {
  LW_DCHECK_MAIN_THREAD();
  // tqAuthData_ comes only from a probe redirect with gateway parameters; without it there is
  // nothing to send.
  if (!tqAuthData_) return setStatus(NetworkStatusTqAuthWaiting);
  setStatus(NetworkStatusConnecting);
  std::optional<std::string> offClient;
  // An index past the online list, or a device without a clientId, sends no device to take off
  // rather than failing.
  if (tqStatusData_ && index >= 0) {
    const base::Value& devices = tqStatusData_->valueForKey("onlinedevices");
    if (devices.isArray() && static_cast<size_t>(index) < devices.array()->count())
      offClient = textOf(devices[static_cast<size_t>(index)]["clientId"]);
  }
  // Parameters that are not text become empty strings.
  auto value = [&](const char* key) { return textOf(tqAuthData_->valueForKey(key)).value_or(""); };
  request_->tqAuth(name_(kNotifRequestTqAuth), value("gw_id"), value("gw_port"), value("gw_address"),
                   value("mac"), offClient);
}

void ConnectRoad::onTqAuthReply(const base::Notification& n) {
  // A logged-out reply always asks for a new log-in, as this step is reached only from a tap, the
  // tap's server reply or the dialog.
  if (!checkLogin(n)) {
    base::NotificationCenter::defaultCenter().post(kConnectReloginName);
    return;
  }
  auto r = n.object.as<JsonResult>();
  if (!succeeded(r)) {
    setStatus(NetworkStatusTqAuthWaiting);
    return alert(r);
  }
  // The gateway's URL must be non-empty text inside a dictionary "data".
  auto url = r->data().isDictionary() ? nonEmptyText(r->data()["url"]) : std::nullopt;
  // Without the gateway's URL nothing more can happen: wait for the user's next tap.
  if (!url) return setStatus(NetworkStatusTqAuthWaiting);
  // Its reply reaches handle(), which sets online or waiting from the device's connectivity.
  request_->tqCallBack(name_(kNotifRequestTqAuthCallback), *url);
}

void ConnectRoad::onWxAuthReply(const std::shared_ptr<JsonResult>& r) {
  if (!succeeded(r)) {
    setStatus(NetworkStatusWeChatWaiting);
    return alert(r);
  }
  const base::Value& data = r->data();
  // The URL must be non-empty and must parse; the token may be empty, but it must be text or a
  // number.
  auto url = data.isDictionary() ? nonEmptyText(data["wifiLoginUrl"]) : std::nullopt;
  auto token = data.isDictionary() ? textOf(data["netToken"]) : std::nullopt;
  // Without both there is no log-in URL to fetch: wait for the user's next tap.
  auto login = url ? base::URL::parse(*url) : std::nullopt;
  if (!login || !token) return setStatus(NetworkStatusWeChatWaiting);
  // The token joins a query the URL may already have, before its fragment.
  request_->weixinCallBack(name_(kNotifRequestWxAuthCallback),
                           login->URLByAppendingQueryItem("token", *token).absoluteString());
}
