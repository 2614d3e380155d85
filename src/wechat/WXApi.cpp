#include "src/wechat/WXApi.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/ui/application.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/wechat/AppCommunicate.h"
#include "src/wechat/MMApiRegister.h"
#include "src/wechat/WapAuthHandler.h"
#include "src/wechat/WeChatApiUtil.h"

namespace {

using WXApiNSStringURLArgumentsAdditions::wxApi_stringByEscapingForURLArgument;

constexpr size_t kMaxCards = 40;
constexpr size_t kMaxIdLength = 1024;
constexpr size_t kMaxExtMsg = 2048;

// An authorisation sent and not yet answered: whether the web pages run it.
struct PendingAuth {
  bool web = false;
};

// What the kit sent and still waits for (AnswerWaits, kept with the app's defaults): every answer is
// taken once, against one of these; an answer that finds none is refused and changes nothing. A
// newer request of a kind replaces the one that waited.
constexpr const char* kWaitPay = "wechat.pay";          // on the client's pay road
constexpr const char* kWaitCards = "wechat.cards";      // on the client's card-package road
constexpr const char* kWaitMessage = "wechat.message";  // a share on the record road
// An authorisation waits under the state it carried (empty when it had none), by road.
constexpr const char* kWaitAuthApp = "wechat.auth.app.";
constexpr const char* kWaitAuthWeb = "wechat.auth.web.";

struct State {
  WXText appId;
  std::string description;
  WXText account;  // the conversation account of the last record taken
};

// The kit's process-wide state; main thread only.
constinit base::SharedInstance<State> gState;

State& state() {
  return *gState.get();
}

void forgetAccount() {
  state().account.reset();
}

// Opens a URL text in the app that answers its scheme; text that is no URL opens nothing.
bool openURLText(const std::string& text) {
  if (!base::URL::parse(text)) return false;
  return ui::Application::sharedApplication().openURL(text);
}

bool openClientURL(const std::string& extra) {
  auto url = WeChatApiUtil::getWeChatUrl(state().appId, extra);
  return url && openURLText(*url);
}

// The query of a URL text, split as every answer address is (base::tailOfAddress); empty without one.
std::string queryOf(const std::string& url) {
  return std::string(base::tailOfAddress(url).query.value_or(""));
}

// The return-URL prefix for the registered app id ("<app id>://<rest>"); none before registration.
WXText returnPrefix(const char* rest) {
  if (!state().appId) return std::nullopt;
  return *state().appId + "://" + rest;
}

WXText param(const std::map<std::string, std::string>& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

int intParam(const std::map<std::string, std::string>& params, const char* key) {
  auto v = param(params, key);
  return v ? base::Value(*v).intValue() : 0;
}

bool nonEmpty(const WXText& t) {
  return t && !t->empty();
}

size_t length(const WXText& t) {
  return t ? base::utf16Length(*t) : 0;
}

void deliver(const std::shared_ptr<WXApiDelegate>& delegate, const std::shared_ptr<BaseResp>& resp) {
  if (delegate) delegate->onResp(resp);
}

// Begins the wait of `kind` while `send` opens the request; an open that fails leaves nothing waiting.
// (The answer comes later, through the run loop, never inside the open.)
// The client's roads answer only while the client is in front; the web pages' do not.
// `standsFor`: what the request is for, kept with the wait.
bool sendWaiting(const std::string& kind, const std::function<bool()>& send,
                 AnswerWaits::Ends ends = AnswerWaits::Ends::OnReturnToTheApp,
                 const std::shared_ptr<base::Dictionary>& standsFor = nullptr) {
  AnswerWaits::begin(kind, kAnswerWaitLifetime, std::nullopt, ends,
                     standsFor ? base::Value(standsFor) : base::Value());
  if (send()) return true;
  AnswerWaits::end(kind);
  return false;
}

bool sendAuthWaiting(const WXText& authState, bool web, const std::function<bool()>& send) {
  return sendWaiting((web ? kWaitAuthWeb : kWaitAuthApp) + authState.value_or(""), send,
                     web ? AnswerWaits::Ends::ByItsRoad : AnswerWaits::Ends::OnReturnToTheApp);
}

// Takes one waiting answer; false when none waits.
bool takeWaiting(const std::string& kind) {
  return AnswerWaits::take(kind);
}

// Takes the authorisation waiting with that state; none when no authorisation carried it.
std::optional<PendingAuth> takeAuth(const std::string& authState) {
  if (AnswerWaits::take(kWaitAuthApp + authState)) return PendingAuth{false};
  if (AnswerWaits::take(kWaitAuthWeb + authState)) return PendingAuth{true};
  return std::nullopt;
}

void forgetWebAuths() {
  AnswerWaits::endAll(kWaitAuthWeb);
}

}  // namespace

// ---- Registration and probes

bool WXApi::registerApp(const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  return registerApp(appId, std::nullopt);
}

bool WXApi::registerApp(const WXText& appId, const WXText& description) {
  LW_DCHECK_MAIN_THREAD();
  if (!appId) return false;
  // The web sign-in's pages over plain http would hand the network the user's SMS code: not set up.
  // An earlier registration does not stand either: every call needs the registered id, so each fails
  // at once.
  if (auto insecure = WapAuthHandler::checkTransport()) {
    base::log(base::LogLevel::Error, "WXApi: " + *insecure);
    state().appId.reset();
    return false;
  }
  state().appId = appId;
  state().description = description.value_or("");
  return MMApiRegister::registerApp(appId, description);
}

bool WXApi::isWXAppInstalled() {
  LW_DCHECK_MAIN_THREAD();
  auto url = WeChatApiUtil::getWeChatUrl(state().appId);
  return url && ui::Application::sharedApplication().canOpenURL(*url);
}

bool WXApi::isWXAppSupportApi() {
  LW_DCHECK_MAIN_THREAD();
  return WeChatApiUtil::isWXAppSupportApi();
}

std::string WXApi::getWXAppInstallUrl() {
  LW_DCHECK_MAIN_THREAD();
  std::string host = base::Settings::shared()->string(kWXAppStoreHostSetting).value_or("");
  return base::format("http://%@/cn/app/id414478124?mt=8", host);
}

bool WXApi::openWXApp() {
  LW_DCHECK_MAIN_THREAD();
  forgetAccount();
  return openClientURL("");
}

// ---- Sending

bool WXApi::sendReq(const std::shared_ptr<BaseReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  if (!req) return false;
  if (auto r = std::dynamic_pointer_cast<SendAuthReq>(req)) return auth(r);
  if (auto r = std::dynamic_pointer_cast<PayReq>(req)) return pay(r);
  if (auto r = std::dynamic_pointer_cast<JumpToBizProfileReq>(req)) return openProfile(r);
  if (auto r = std::dynamic_pointer_cast<JumpToBizWebviewReq>(req)) return jumpToBizWebview(r);
  if (auto r = std::dynamic_pointer_cast<AddCardToWXCardPackageReq>(req)) return addCardToWXCardPackageReq(r);
  auto url = packReq(req);
  if (!url) return false;
  // A share is answered by the client's response record; the kit's other requests are not answered.
  if (!std::dynamic_pointer_cast<SendMessageToWXReq>(req)) return openURLText(*url);
  return sendWaiting(
      kWaitMessage, [&] { return openURLText(*url); }, AnswerWaits::Ends::OnReturnToTheApp, req->userInfo);
}

bool WXApi::sendResp(const std::shared_ptr<BaseResp>& resp) {
  LW_DCHECK_MAIN_THREAD();
  auto url = packResp(resp);
  return url && openURLText(*url);
}

bool WXApi::sendAuthReq(const std::shared_ptr<SendAuthReq>& req,
                        const std::shared_ptr<ui::ViewController>& viewController,
                        const std::shared_ptr<WXApiDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  // Without a registration (none made, or one its set-up refused) the web pages start neither.
  if (!req || !state().appId) return false;
  if (isWXAppInstalled()) return sendReq(req);
  // The web pages run one authorisation at a time: a new one ends the one before.
  forgetWebAuths();
  return sendAuthWaiting(req->state, true, [&] {
    return WapAuthHandler::shareWapAuthHandlerInstance()->beginWapAuth(req, viewController,
                                                                       state().appId.value_or(""), delegate);
  });
}

WXText WXApi::packReq(const std::shared_ptr<BaseReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  if (!req) return std::nullopt;
  auto record = std::make_shared<AppCommunicateData>();
  record->setConversationAccount(state().account);
  record->setFromApp(true);
  if (!record->ReqToData(req)) return std::nullopt;
  if (!AppCommunicate::setAppCommunicateData(record, state().appId)) return std::nullopt;
  forgetAccount();
  return WeChatApiUtil::getWeChatUrl(state().appId, "sendreq/?");
}

WXText WXApi::packResp(const std::shared_ptr<BaseResp>& resp) {
  LW_DCHECK_MAIN_THREAD();
  if (!resp) return std::nullopt;
  auto record = std::make_shared<AppCommunicateData>();
  record->setConversationAccount(state().account);
  record->setFromApp(true);
  record->setReturnFromApp(true);
  record->setResult(resp->errCode);
  if (!record->RespToData(resp)) return std::nullopt;
  if (!AppCommunicate::setAppCommunicateData(record, state().appId)) return std::nullopt;
  forgetAccount();
  return WeChatApiUtil::getWeChatUrl(state().appId, "sendresp/?");
}

bool WXApi::auth(const std::shared_ptr<SendAuthReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  if (!req) return false;
  if (!WeChatApiUtil::isiOS7plus()) {
    auto url = packReq(req);
    return url && sendAuthWaiting(req->state, false, [&] { return openURLText(*url); });
  }
  if (!nonEmpty(req->scope)) return false;
  std::string text =
      base::format("auth/?scope=%@&state=%@", wxApi_stringByEscapingForURLArgument(*req->scope),
                   wxApi_stringByEscapingForURLArgument(req->state.value_or("")));
  forgetAccount();
  return sendAuthWaiting(req->state, false, [&] { return openClientURL(text); });
}

bool WXApi::pay(const std::shared_ptr<PayReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  if (!req) return false;
  for (const WXText* field : {&req->package, &req->partnerId, &req->prepayId, &req->sign, &req->nonceStr})
    if (!nonEmpty(*field)) return false;
  std::string text =
      base::format("pay/?nonceStr=%@&package=%@&partnerId=%@&prepayId=%@&timeStamp=%u&sign=%@&signType=%@",
                   wxApi_stringByEscapingForURLArgument(*req->nonceStr),
                   wxApi_stringByEscapingForURLArgument(*req->package),
                   wxApi_stringByEscapingForURLArgument(*req->partnerId),
                   wxApi_stringByEscapingForURLArgument(*req->prepayId), req->timeStamp,
                   wxApi_stringByEscapingForURLArgument(*req->sign), "SHA1");
  forgetAccount();
  return sendWaiting(kWaitPay, [&] { return openClientURL(text); });
}

bool WXApi::openProfile(const std::shared_ptr<JumpToBizProfileReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  if (!req) return false;
  size_t user = length(req->username);
  if (user < 1 || user > kMaxIdLength || length(req->extMsg) > kMaxExtMsg) return false;
  std::string text = base::format("openprofile/?username=%@&profiletype=%zd", *req->username,
                                  static_cast<ssize_t>(req->profileType));
  if (nonEmpty(req->extMsg)) text += base::format("&extmsg=%@", *req->extMsg);
  return openClientURL(text);
}

bool WXApi::jumpToBizWebview(const std::shared_ptr<JumpToBizWebviewReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  if (!req || req->webType != 0) return false;
  size_t user = length(req->tousrname);
  if (user < 1 || user > kMaxIdLength || length(req->extMsg) > kMaxExtMsg) return false;
  std::string text =
      base::format("jumptobizwebview/?webtype=%d&tousername=%@", req->webType, *req->tousrname);
  if (nonEmpty(req->extMsg)) text += base::format("&extmsg=%@", *req->extMsg);
  return openClientURL(text);
}

bool WXApi::addCardToWXCardPackageReq(const std::shared_ptr<AddCardToWXCardPackageReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  if (!req || req->cardAry.empty() || req->cardAry.size() > kMaxCards) return false;
  auto cards = base::Dictionary::create();
  int i = 0;
  for (const auto& card : req->cardAry) {
    if (!card) return false;
    size_t id = length(card->cardId);
    if (id < 1 || id > kMaxIdLength || length(card->extMsg) > kMaxExtMsg) return false;
    if (!nonEmpty(card->extMsg)) card->extMsg = std::string();
    cards->setObject(base::Value(*card->cardId), base::Value(base::format("id%d", i)));
    cards->setObject(base::Value(*card->extMsg), base::Value(base::format("ext%d", i)));
    ++i;
  }
  if (cards->count() == 0) return false;
  auto json =
      JSONCodecSerializing::JSONStringWithOptions(base::Value(cards), JCSerializeOptionPretty, nullptr);
  if (!json) return false;
  // "%" is escaped too: the client unescapes the text once, and a "%" in a card (an id "50%25off")
  // must reach it as written.
  const std::string text = base::percentEscape(base::format("cardpackage/?%@", *json), nullptr, "%");
  return sendWaiting(kWaitCards, [&] { return openClientURL(text); });
}

// ---- Answers

std::map<std::string, std::string> WXApi::parseURLParams(const std::string& query) {
  LW_DCHECK_MAIN_THREAD();
  std::map<std::string, std::string> params;
  // The first field of a name is its value: a later one cannot replace a code.
  for (const base::URLField& field : base::firstOfEachName(base::fieldsOf(query))) {
    if (field.hasValue) params.emplace(field.name, field.rawValue);
  }
  return params;
}

bool WXApi::handleOpenURL(const std::string& url, const std::shared_ptr<WXApiDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  // Not set up (none yet, or a refused set-up cleared it): no URL is the kit's, not even one for a web
  // sign-in the earlier set-up started.
  if (!delegate || !state().appId) return false;
  // A return URL is its road's alone: one the kit refuses (nothing of that kind waits, another state)
  // reads no record either.
  if (isReturnURL(url, "oauth", false)) return handleAuthOpenUrl(url, delegate);
  if (isReturnURL(url, "pay/", true)) return handlePayOpenUrl(url, delegate);
  if (WapAuthHandler::shareWapAuthHandlerInstance()->handleWapOAuthOpenUrl(url)) return true;
  if (isReturnURL(url, "cardPackage/", true)) return handleAddCardOpenUrl(url, delegate);
  if (!WeChatApiUtil::isAppOpenUrl(url, state().appId)) return false;
  // Only a record the client left for the app: the app's own, still waiting for the client, stays.
  auto record = AppCommunicate::clientDataForAppID(state().appId);
  if (!record) return false;
  switch (record->command()) {
    case kAppCmdMediaMessage:
    case kAppCmdGetMessageReq:
    case kAppCmdLaunchFromWX: {
      auto req = record->DataToReq();
      bool expected =
          (record->command() == kAppCmdMediaMessage &&
           std::dynamic_pointer_cast<ShowMessageFromWXReq>(req)) ||
          (record->command() == kAppCmdGetMessageReq &&
           std::dynamic_pointer_cast<GetMessageFromWXReq>(req)) ||
          (record->command() == kAppCmdLaunchFromWX && std::dynamic_pointer_cast<LaunchFromWXReq>(req));
      if (!expected) return false;
      state().account = record->conversationAccount();
      delegate->onReq(req);
      return true;
    }
    case kAppCmdSendMessageRespLocale:
    case kAppCmdSendMessageResp:
    case kAppCmdAuthResp: {
      auto resp = record->DataToResp();
      const bool auth = record->command() == kAppCmdAuthResp;
      bool expected = auth ? std::dynamic_pointer_cast<SendAuthResp>(resp) != nullptr
                           : std::dynamic_pointer_cast<SendMessageToWXResp>(resp) != nullptr;
      if (!expected) return false;
      // An answer to what the kit sent and still waits for: a share (with what it was for), or the
      // authorisation of that state.
      if (auth) {
        if (!takeAuth(record->stringForKey("state").value_or(""))) return false;
      } else {
        auto standsFor = AnswerWaits::takeStandingFor(kWaitMessage);
        if (!standsFor) return false;
        if (standsFor->isDictionary()) resp->requestUserInfo = standsFor->dictionaryPtr();
      }
      state().account = record->conversationAccount();
      delegate->onResp(resp);
      return true;
    }
    default:
      // No command the app takes: read and dropped.
      return true;
  }
}

bool WXApi::isReturnURL(const std::string& url, const char* rest, bool longer) {
  LW_DCHECK_MAIN_THREAD();
  auto prefix = returnPrefix(rest);
  return prefix && base::hasPrefix(url, *prefix) && (!longer || url.size() > prefix->size());
}

bool WXApi::handleAuthOpenUrl(const std::string& url, const std::shared_ptr<WXApiDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  if (!isReturnURL(url, "oauth", false)) return false;
  auto params = parseURLParams(queryOf(url));
  // Only the authorisation that carried this state, once.
  WXText returned = param(params, "state");
  auto authState = returned ? base::percentUnescape(*returned) : std::optional<std::string>("");
  auto pending = authState ? takeAuth(*authState) : std::nullopt;
  if (!pending) return false;
  auto resp = std::make_shared<SendAuthResp>();
  WXText code = param(params, "code");
  if (!code) {
    resp->errCode = kRespCommonError;
  } else if (*code == "authdeny") {
    resp->errCode = kRespAuthDenied;
  } else {
    resp->errCode = kRespSuccess;
    resp->code = code;
  }
  if (auto reason = param(params, "reason")) resp->errStr = reason;
  if (returned) resp->state = returned;
  if (auto v = param(params, "lang")) resp->lang = v;
  if (auto v = param(params, "country")) resp->country = v;
  if (pending->web) WapAuthHandler::shareWapAuthHandlerInstance()->endWapAuth();
  deliver(delegate, resp);
  return true;
}

bool WXApi::handlePayOpenUrl(const std::string& url, const std::shared_ptr<WXApiDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  if (!isReturnURL(url, "pay/", true) || !takeWaiting(kWaitPay)) return false;
  auto params = parseURLParams(queryOf(url));
  auto resp = std::make_shared<PayResp>();
  resp->returnKey = param(params, "returnKey");
  resp->errCode = intParam(params, "ret");
  resp->errStr = param(params, "notifyStr");
  deliver(delegate, resp);
  return true;
}

bool WXApi::handleAddCardOpenUrl(const std::string& url, const std::shared_ptr<WXApiDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  if (!isReturnURL(url, "cardPackage/", true) || !takeWaiting(kWaitCards)) return false;
  auto params = parseURLParams(queryOf(url));
  auto resp = std::make_shared<AddCardToWXCardPackageResp>();
  resp->errCode = intParam(params, "errCode");
  WXText info = param(params, "addCardInfo");
  if (nonEmpty(info)) {
    auto text = base::percentUnescape(*info);
    base::Value parsed = text ? JSONCodecDeserializing::objectFromJSONString(*text) : base::Value();
    if (const base::Array* list = parsed.array()) {
      for (size_t i = 0; i < list->count(); ++i) {
        const base::Value& entry = list->objectAtIndex(i);
        if (!entry.isDictionary()) continue;
        auto card = std::make_shared<WXCardItem>();
        const base::Value& id = entry["card_id"];
        const base::Value& ext = entry["card_ext"];
        if (id.isString()) card->cardId = id.str();
        if (ext.isString()) card->extMsg = ext.str();
        card->cardState = static_cast<uint32_t>(entry["is_succ"].intValue());
        if (nonEmpty(card->cardId)) resp->cardAry.push_back(card);
      }
    }
  }
  deliver(delegate, resp);
  return true;
}

void WXApi::webAuthEnded() {
  LW_DCHECK_MAIN_THREAD();
  forgetWebAuths();
}

// ---- State

WXText WXApi::registeredAppId() {
  LW_DCHECK_MAIN_THREAD();
  return state().appId;
}

std::string WXApi::registeredDescription() {
  LW_DCHECK_MAIN_THREAD();
  return state().description;
}

WXText WXApi::keptConversationAccount() {
  LW_DCHECK_MAIN_THREAD();
  return state().account;
}

void WXApi::resetForTesting(const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  gState.reset();
  if (appId) state().appId = appId;
  MMApiRegister::resetForTesting();
  WapAuthHandler::resetForTesting();
  WeChatApiUtil::resetForTesting();
}
