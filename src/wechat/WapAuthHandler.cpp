/*
 * Runs the web authorisation as one shared handler. beginWapAuth presents the page controller
 * inside a navigation controller and, after a short timer, loads the mobile-check page.
 * handleWapOAuthOpenUrl turns that page's wapoauth return into the SMS authorisation page, and
 * endWapAuth, cancelWapOAuth and onCancelOAuthWebView close the pages. These calls share running_,
 * plus the request, app id and uid that beginWapAuth keeps, and the page controller that
 * getWebViewController creates on demand and closePages drops. The controller reports back through
 * onHiddenLeftBar and onShowLeftBar, which swap its cancel button.
 */
#include "src/wechat/WapAuthHandler.h"

#include <cstdlib>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/net/url_connection.h"
#include "platform/ui/navigation_controller.h"

namespace {

// Delay between presenting the pages and loading the first one.
constexpr double kFirstLoadDelay = 0.1;

// Read on every call, so a changed setting reaches the next page built; empty text when the
// setting is unset.
std::string openBaseURL() {
  return base::Settings::shared()->string(kWXOpenBaseURLSetting).value_or("");
}

}  // namespace

// An unset origin passes; any other value is judged by net::refuseClearSetting with the setting's
// name and the reason text.
std::optional<std::string> WapAuthHandler::checkTransport() {
  LW_DCHECK_MAIN_THREAD();
  const std::string base = openBaseURL();
  if (base.empty()) return std::nullopt;
  return net::refuseClearSetting(kWXOpenBaseURLSetting, base,
                                 "the web sign-in's pages are reached only over TLS");
}

std::shared_ptr<WapAuthHandler> WapAuthHandler::shareWapAuthHandlerInstance() {
  LW_DCHECK_MAIN_THREAD();
  return shared_.get();
}

// Runs when the shared instance is dropped: it stops the pending first load and clears the flow,
// with no answer to the delegate.
constinit base::SharedInstance<WapAuthHandler> WapAuthHandler::shared_{[](WapAuthHandler& old) {
  if (old.firstLoad_) old.firstLoad_->invalidate();
  old.running_ = false;
  old.webViewController_.reset();
  old.presented_.reset();
}};

void WapAuthHandler::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  shared_.reset();
}

bool WapAuthHandler::beginWapAuth(const std::shared_ptr<SendAuthReq>& req,
                                  const std::shared_ptr<ui::ViewController>& currentVC,
                                  const std::string& appId, const std::shared_ptr<WXApiDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  // Closes an earlier flow's pages and timer first, so its state can be overwritten here.
  endWapAuth();
  delegate_ = delegate;
  running_ = true;
  // Sent as uid in both the mobile-check and the SMS page, tying the two pages to this flow.
  timeStamp_ = static_cast<uint64_t>(::random());
  sendAuthReq_ = req;
  appId_ = appId;
  // endWapAuth dropped any earlier controller, so this makes a fresh one with the cancel button.
  auto nav = ui::NavigationController::create(getWebViewController());
  presented_ = nav;
  if (currentVC) currentVC->presentViewController(nav, true);
  // Weak captures keep the timer from holding the handler or the page alive; if either has gone
  // when it fires, nothing loads.
  std::weak_ptr<WapAuthHandler> weak = weak_from_this();
  std::weak_ptr<WXUIWebViewControll> page = webViewController_;
  if (firstLoad_) firstLoad_->invalidate();
  firstLoad_ = base::Timer::scheduled(kFirstLoadDelay, false, [weak, page](base::Timer&) {
    auto self = weak.lock();
    auto controller = page.lock();
    if (self && controller) controller->refresh(self->getMobileCheckUrl());
  });
  return true;
}

std::optional<std::string> WapAuthHandler::smsAuthorizePage(const std::string& url,
                                                            const std::string& openBase,
                                                            const std::string& appId,
                                                            const std::string& scope,
                                                            const std::string& state, uint64_t uid) {
  LW_DCHECK_MAIN_THREAD();
  std::string prefix = base::format("%@://wapoauth?", appId);
  if (!base::hasPrefix(url, prefix)) return std::nullopt;
  // The prefix alone, with no parameters, leads nowhere.
  if (url.size() == prefix.size()) return std::nullopt;
  // The caller's fields follow the kit's own; one of the same name would override it where the page
  // takes the later field (a wider scope, another state or return), so it is dropped.
  std::string rest;
  for (const std::string& field : base::componentsSeparatedByString(url.substr(prefix.size()), "&")) {
    // The name is the text before the first '=' (the whole field when there is none), unescaped so
    // an escaped spelling of a kit name still matches.
    const std::string plain = base::percentUnescapeLenient(field.substr(0, field.find('=')));
    bool own = false;
    for (std::string_view k : {"appid", "redirect_uri", "response_type", "scope", "state", "uid"})
      own = own || base::equalsIgnoringASCIICase(plain, k);
    if (own || field.empty()) continue;
    if (!rest.empty()) rest += '&';
    rest += field;
  }
  // When every field was dropped there is nothing of the caller's to pass on, so no page.
  if (rest.empty()) return std::nullopt;
  // The app id followed by the percent-escaped "://oauth", so the page returns to "<app
  // id>://oauth".
  std::string redirect = base::format("%@%%3A%%2F%%2Foauth", appId);
  return openBase +
         base::format(
             "/connect/"
             "smsauthorize?appid=%@&redirect_uri=%@&response_type=code&scope=%@&state=%@&uid=%llu&%@",
             appId, redirect, scope, state, static_cast<unsigned long long>(uid), rest);
}

bool WapAuthHandler::handleWapOAuthOpenUrl(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  // While idle every wapoauth URL is refused, so a late return cannot reopen pages.
  if (!running_) return false;
  WXText scope = sendAuthReq_ ? sendAuthReq_->scope : std::nullopt;
  WXText state = sendAuthReq_ ? sendAuthReq_->state : std::nullopt;
  auto page =
      smsAuthorizePage(url, openBaseURL(), appId_, scope.value_or(""), state.value_or(""), timeStamp_);
  if (!page) return false;
  // Loads into the controller the flow opened with, or a new one if it was dropped.
  getWebViewController()->refresh(*page);
  return true;
}

bool WapAuthHandler::endWapAuth() {
  LW_DCHECK_MAIN_THREAD();
  if (!running_) return false;
  running_ = false;
  closePages();
  return true;
}

void WapAuthHandler::closePages() {
  // The timer is stopped before the pages close, so a pending first load cannot load into a page
  // being closed.
  if (firstLoad_) firstLoad_->invalidate();
  firstLoad_.reset();
  if (presented_) presented_->dismissViewController(true);
  if (webViewController_ && webViewController_->webView()) webViewController_->webView()->detach();
  presented_.reset();
  webViewController_.reset();
}

// The client bookkeeping ends first, then the delegate (if still alive) gets a SendAuthResp with
// only errCode kRespUserCancel, then the pages close.
void WapAuthHandler::cancelWapOAuth() {
  LW_DCHECK_MAIN_THREAD();
  WXApi::webAuthEnded();
  auto resp = std::make_shared<SendAuthResp>();
  resp->errCode = kRespUserCancel;
  if (auto d = delegate_.lock()) d->onResp(resp);
  endWapAuth();
}

// Unlike endWapAuth, the pages close even when no flow is marked running.
void WapAuthHandler::onCancelOAuthWebView() {
  LW_DCHECK_MAIN_THREAD();
  WXApi::webAuthEnded();
  running_ = false;
  closePages();
}

void WapAuthHandler::onHiddenLeftBar() {
  LW_DCHECK_MAIN_THREAD();
  // A null left item removes the cancel button from the page.
  if (webViewController_) webViewController_->setLeftBarButtonItem(nullptr);
}

void WapAuthHandler::onShowLeftBar() {
  LW_DCHECK_MAIN_THREAD();
  if (webViewController_) webViewController_->setLeftBarButtonItem(cancelButton());
}

// The handler holds the controller, which holds this button; the weak capture keeps that chain
// from holding the handler alive.
std::shared_ptr<WXBarButtonItem> WapAuthHandler::cancelButton() {
  std::weak_ptr<WapAuthHandler> weak = weak_from_this();
  return std::make_shared<WXBarButtonItem>(WXBarButtonItem{"取消", true, [weak] {
                                                             if (auto self = weak.lock())
                                                               self->cancelWapOAuth();
                                                           }});
}

// Uses weak_from_this, so the handler must be owned by a shared_ptr when this runs.
std::shared_ptr<WXUIWebViewControll> WapAuthHandler::getWebViewController() {
  LW_DCHECK_MAIN_THREAD();
  if (!webViewController_) {
    webViewController_ = WXUIWebViewControll::initWithDelegate(weak_from_this());
    webViewController_->setLeftBarButtonItem(cancelButton());
    webViewController_->setTitle("微信登录");
  }
  return webViewController_;
}

std::string WapAuthHandler::getMobileCheckUrl() const {
  LW_DCHECK_MAIN_THREAD();
  return openBaseURL() + base::format("/connect/mobilecheck?appid=%@&uid=%llu", appId_,
                                      static_cast<unsigned long long>(timeStamp_));
}
