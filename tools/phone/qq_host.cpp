/*
 * Keeps the state of the host app that the QQ login kit serves. A session delegate turns each
 * callback into a line of text, and a receiver for the messaging kit's answers writes into the
 * same record; the state also holds the login facade and the URLs handed to the kit. All of it
 * sits in one State held by a shared instance, so QQHost itself carries nothing, and reset() or
 * resetKits() start a fresh record. oauth() builds the facade on first use and installs the app
 * again with a handler that sends the kit's scheme to OpenApi and the facade, and every other URL
 * to the application.
 */
#include "tools/phone/qq_host.h"

#include <algorithm>

#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/base/log_mask.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/url.h"
#include "platform/device/installed_apps.h"
#include "platform/ui/application.h"
#include "src/Config/SettingKeys.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/QQApi/QQApiTask.h"
#include "src/QQApi/QQOpenUpload.h"
#include "src/QQApi/QQWebViewKit.h"
#include "src/QQServices/ConfigManager.h"
#include "src/RavuzozOvirIvu_IOS/core/TCOError.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiObject.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazDataMgr.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazReqMgr.h"
#include "src/RavuzozOvirIvu_IOS/weblogin/TCWebViewLoadJs.h"
#include "src/shell/AppDelegate.h"

namespace phone {

namespace {

// Records every session callback as one line.
class RecordingSession : public RezevazSessionDelegate {
 public:
  void rezevazDidLogin() override { events.push_back("rezevazDidLogin"); }
  void rezevazDidNotLogin(bool cancelled) override {
    events.push_back(std::string("rezevazDidNotLogin ") + (cancelled ? "YES" : "NO"));
  }
  void rezevazDidNotNetWork() override { events.push_back("rezevazDidNotNetWork"); }
  bool respondsToDidLogout() const override { return true; }
  void rezevazDidLogout() override { events.push_back("rezevazDidLogout"); }
  void rezevazDidUpdate(RezevazOAuth&) override { events.push_back("rezevazDidUpdate"); }
  void rezevazFailedUpdate(int32_t reason) override {
    events.push_back(base::format("rezevazFailedUpdate %d", static_cast<int>(reason)));
  }
  bool sendStoryResponse(const std::shared_ptr<APIResponse>& r) override {
    // A null response is recorded with code -1 rather than dereferenced; responseDidReceived below
    // does the same.
    events.push_back(base::format("sendStoryResponse %d", static_cast<int>(r ? r->retCode : -1)));
    return true;
  }
  bool responseDidReceived(const std::shared_ptr<APIResponse>& r, const std::string& message) override {
    events.push_back(
        base::format("responseDidReceived %@ %d", message, static_cast<int>(r ? r->retCode : -1)));
    return true;
  }
  // A request from the QZone client: the host takes it and answers it at once with code 0.
  bool respondsToOnRezevazReq() const override { return true; }
  bool onRezevazReq(const std::shared_ptr<RezevazApiReq>& req) override {
    std::string messages;
    // An absent message list counts as empty and null entries are skipped. Each entry adds its
    // class name, and a text message that has a text also adds it quoted, so two messages give
    // e.g. `RezevazTextMessageObjV1 "hi", <other class>`.
    for (const auto& m : req->arrMessage.value_or(RezevazMessageList{})) {
      if (!m) continue;
      auto text = std::dynamic_pointer_cast<RezevazTextMessageObjV1>(m);
      messages += (messages.empty() ? "" : ", ") + m->className() +
                  (text && text->sText ? " \"" + *text->sText + "\"" : std::string());
    }
    // The answer is sent before the line is written so that the line can carry the send result.
    const int32_t sent = RezevazKitInfo::sendRespMessageToRezevazApp(RezevazApiResp::respFromReq(req));
    events.push_back(base::format("onRezevazReq seq %lld, platform %lld, %@; answered 0, send result %d",
                                  static_cast<long long>(req->nSeq()),
                                  static_cast<long long>(req->nPlatform()),
                                  messages.empty() ? "no messages" : messages, static_cast<int>(sent)));
    return true;
  }
  // The head picture screen may go ("app screen" when the kit handed it to the app, else "kit window").
  void rezevazOAuthDoCloseViewController(RezevazOAuth&,
                                         const std::shared_ptr<ui::ViewController>& screen) override {
    events.push_back(std::string("rezevazOAuthDoCloseViewController ") +
                     (screen ? "app screen" : "kit window"));
  }
  // Every callback's line, oldest first; RecordingMessages appends here too.
  std::vector<std::string> events;

  // ---- Open API replies: the method, the codes and the server's text.
#define LW_OPEN_API_REPLY(name)                                                                        \
  void name(const std::shared_ptr<APIResponse>& r) override {                                          \
    replies.push_back(base::format("%@: retCode %d, code %d, %@", #name, static_cast<int>(r->retCode), \
                                   static_cast<int>(r->detailRetCode),                                 \
                                   base::maskQuerySecrets(r->message.value_or(""))));                  \
  }
  // Each expansion records the reply's two codes and its message with query secrets masked; an
  // absent message prints as empty text.
  LW_OPEN_API_REPLY(getUserInfoResponse)
  LW_OPEN_API_REPLY(getListAlbumResponse)
  LW_OPEN_API_REPLY(getListPhotoResponse)
  LW_OPEN_API_REPLY(addShareResponse)
  LW_OPEN_API_REPLY(uploadPicResponse)
  LW_OPEN_API_REPLY(addAlbumResponse)
  LW_OPEN_API_REPLY(addOneBlogResponse)
  LW_OPEN_API_REPLY(checkPageFansResponse)
  LW_OPEN_API_REPLY(addTopicResponse)
  LW_OPEN_API_REPLY(getVipInfoResponse)
  LW_OPEN_API_REPLY(getVipRichInfoResponse)
  LW_OPEN_API_REPLY(matchNickTipsResponse)
  LW_OPEN_API_REPLY(getIntimateFriendsResponse)
  LW_OPEN_API_REPLY(setUserHeadpicResponse)
#undef LW_OPEN_API_REPLY
  std::vector<std::string> replies;
};

// The messaging kit's answers to the host's own queries, among the session's callbacks.
class RecordingMessages : public QQApiInterfaceDelegate {
 public:
  // Holds the session weakly: it writes into the session's record but does not keep the session
  // alive.
  explicit RecordingMessages(std::weak_ptr<RecordingSession> session) : session_(std::move(session)) {}
  // Each number with YES or NO, in number order.
  void isOnlineResponse(const std::shared_ptr<base::Dictionary>& response) override {
    std::vector<std::string> pairs;
    if (response)
      for (const auto& key : response->allKeys())
        pairs.push_back(key.str() + " " + response->valueForKey(key.str()).str());
    // The pairs are sorted as text, so they follow number order only for numbers of the same
    // width: "10 NO" comes before "9 YES".
    std::sort(pairs.begin(), pairs.end());
    std::string line = "isOnlineResponse";
    for (size_t i = 0; i < pairs.size(); ++i) line += (i ? ", " : " ") + pairs[i];
    // When the session is gone the line is dropped; a response with no pairs ends the line in "
    // none".
    if (auto session = session_.lock()) session->events.push_back(line + (pairs.empty() ? " none" : ""));
  }

 private:
  std::weak_ptr<RecordingSession> session_;
};

}  // namespace

// Everything the host records, dropped as a whole, facade included, by reset() and resetKits().
struct QQHost::State {
  std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
  // Declared after session so that session is already made when its pointer is taken here.
  std::shared_ptr<RecordingMessages> messages = std::make_shared<RecordingMessages>(session);
  std::shared_ptr<RezevazOAuth> oauth;
  std::vector<std::string> urls;
  std::string scheme;
};

namespace {
// The one process-wide State; reset() and resetKits() drop it.
constinit base::SharedInstance<QQHost::State> gState;
}  // namespace

QQHost& QQHost::shared() {
  LW_DCHECK_MAIN_THREAD();
  // Allocated once and never destroyed; the host has no fields, so the instance itself holds
  // nothing that reset() must clear.
  static QQHost* host = new QQHost();
  return *host;
}

std::shared_ptr<QQHost::State> QQHost::state() {
  LW_DCHECK_MAIN_THREAD();
  return gState.get();
}

std::shared_ptr<RezevazOAuth> QQHost::oauth() {
  LW_DCHECK_MAIN_THREAD();
  // Once made, the facade is returned as it is, so the install below runs at most once per State.
  if (state()->oauth) return state()->oauth;
  auto settings = base::Settings::shared();
  auto appId = settings ? settings->string(kQQAppIdSetting) : std::nullopt;
  // A missing settings store, a missing id and an empty id all give null and leave nothing made.
  if (!appId || appId->empty()) return nullptr;
  state()->oauth = RezevazOAuth::initWithAppId(appId, state()->session);
  // A facade that reports itself unconfigured is kept and returned, but no scheme is set and no
  // URL is routed to it.
  if (!state()->oauth->isConfigured()) return state()->oauth;
  // The kit's scheme is "rezevaz" followed by the facade's app id; the handler below compares URL
  // schemes to it exactly, case included.
  state()->scheme = "rezevaz" + *state()->oauth->session().appId();
  // The app again under its own id: its schemes and the kit's; the kit's URLs to the kit.
  std::vector<std::string> schemes = AppDelegate::urlSchemes();
  schemes.push_back(state()->scheme);
  // The handler holds the State weakly, so once that State is dropped it finds no facade and
  // passes every URL to the application.
  std::weak_ptr<State> weak = state();
  device::InstalledApps::shared().install(device::InstalledApps::App{
      base::Bundle::mainBundle()->bundleIdentifier(), std::move(schemes),
      [weak](const std::string& url, const std::string& source) {
        auto state = weak.lock();
        auto parsed = base::URL::parse(url);
        // Anything that is not the kit's scheme, or that arrives once the State or facade is gone,
        // goes to the application as it would without this install.
        if (!state || !state->oauth || !parsed || parsed->scheme() != state->scheme) {
          ui::Application::sharedApplication().handleOpenURL(url, source);
          return;
        }
        // The router hands what it does not take to the facade that registered; the host's facade otherwise.
        bool taken = OpenApi::handleOpenURL(url);
        if (!taken && RezevazURLRouter::routes() != state->oauth->loginRoads())
          taken = state->oauth->handleOpenURL(url);
        // Each URL for the kit is recorded with its secrets masked, whether or not anything took
        // it.
        state->urls.push_back(base::maskQuerySecrets(url) + (taken ? " yes" : " no"));
      }});
  return state()->oauth;
}

// A reference into the current State: reset() and resetKits() replace that State, so a caller
// should not hold the reference across them.
const std::vector<std::string>& QQHost::events() const {
  return state()->session->events;
}

std::shared_ptr<QQApiInterfaceDelegate> QQHost::messages() const {
  LW_DCHECK_MAIN_THREAD();
  return state()->messages;
}

const std::vector<std::string>& QQHost::urls() const {
  return state()->urls;
}

const std::vector<std::string>& QQHost::openApiReplies() const {
  return state()->session->replies;
}

// Lets the cloud requests' replies join the session delegate's replies in one list, in the order
// they arrive.
void QQHost::addOpenApiReply(std::string line) {
  LW_DCHECK_MAIN_THREAD();
  state()->session->replies.push_back(std::move(line));
}

void QQHost::reset() {
  LW_DCHECK_MAIN_THREAD();
  gState.reset();
}

void QQHost::resetKits() {
  LW_DCHECK_MAIN_THREAD();
  // Every kit keeps its process-wide state in shared instances of the app's scope, this host's
  // included: one reset drops them all and keeps the phone's (settings, bundle, other apps).
  base::resetSharedInstances(base::SharedScope::kApp);
}

}  // namespace phone
