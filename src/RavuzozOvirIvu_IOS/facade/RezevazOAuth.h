#pragma once
// RezevazOAuth: the facade of the QQ login kit, one per host app, made with the app's QQ Connect app
// id (decimal). Making it:
//   1. refuses an empty id itself and lets TXAppidConvert refuse the rest: such a facade stays
//      unconfigured (no app id, delegate, registration, request or report), and what an earlier
//      set-up registered with the QQ messaging kit is cleared (QQApi::clearRegistration);
//   2. keeps the connection app id and the session delegate (registered with RezevazURLRouter), the redirect
//      host (setting "qq_web_host");
//   3. registers the app id and its "QQ%08X" callback scheme with the QQ messaging kit (which leaves
//      the plug-in record for the QQ client);
//   4. has the policy manager fetch the policy and the share limit for the id as given (those
//      requests belong to the manager, so they complete after the facade is gone), starts the
//      reports, resets the kit-wide authorize state and observes the app becoming active.
// Destroying it unregisters from RezevazURLRouter, cancels its own Open API calls, ends its web
// login's watch, clears the token page's loader and stops observing: the host app of this system
// releases the facade at once.
//
// The facade is a front: it owns the session (RezevazSession, in memory only, never logged) and the
// collaborators that do the work, each with its own header: the login roads (RezevazLoginRoads, also
// the facade's routes for RezevazURLRouter), the Open API sender (RezevazOpenApiSender), the social
// pages (RezevazSocialPages), the head picture (RezevazHeadPicRoad), and the kit's window host
// (TCUiKit) the last three share. They share the session and hold the facade weakly, only to name it
// in the session delegate's callbacks. The kit-wide answers live in RezevazKitInfo.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "src/QQServices/APIBase.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSession.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSessionDelegate.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazURLRouter.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazKitInfo.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazLoginRoads.h"
#include "src/RavuzozOvirIvu_IOS/headpic/RezevazHeadPicRoad.h"
#include "src/RavuzozOvirIvu_IOS/openapi/RezevazOpenApiSender.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiInterface.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazSocialPages.h"

class RezevazOAuth;
class TCAPIRequest;
class TCAPIRequestDelegate;
class TCUiKit;
namespace ui {
class ViewController;
}

// Every method below that names a collaborator forwards to it (see its header for the contract);
// the facade itself keeps the set-up, the session delegate's registration and the teardown.
class RezevazOAuth : public std::enable_shared_from_this<RezevazOAuth> {
 public:
  // See above; never null. A settings file that names a page origin over plain http
  // (qqCheckPageTransport) leaves the facade unconfigured, as a missing app id does, with an error log
  // line that names the setting.
  static std::shared_ptr<RezevazOAuth> initWithAppId(const std::optional<std::string>& appId,
                                                     std::weak_ptr<RezevazSessionDelegate> delegate);
  // Registers the app with the QQ messaging kit alone (its app id and callback scheme, as the set-up
  // does), fetching nothing: the app does it at launch, so the kit reads the answers to its requests
  // whatever screen shows, after a restart too. False, registering nothing and clearing what an
  // earlier call registered, where the set-up would not be configured (no app id, a page origin over
  // plain http).
  static bool registerApp(const std::optional<std::string>& appId);
  ~RezevazOAuth();
  RezevazOAuth(const RezevazOAuth&) = delete;
  RezevazOAuth& operator=(const RezevazOAuth&) = delete;

  // ---- Session (RezevazSession)
  RezevazSession& session() { return *session_; }
  const RezevazSession& session() const { return *session_; }
  std::shared_ptr<RezevazSessionDelegate> sessionDelegate() const { return session_->sessionDelegate(); }
  // A delegate registers it, with the facade's login roads, with RezevazURLRouter (and the app's
  // callback scheme with OpenApi); none unregisters the one before.
  void setSessionDelegate(std::weak_ptr<RezevazSessionDelegate> delegate);
  bool isSessionValid() const { return session_->isSessionValid(); }
  bool isOpenIdValid() const { return session_->isOpenIdValid(); }
  std::string localEncrytedToken() const { return session_->localEncrytedToken(); }
  bool isConfigured() const { return session_->appId().has_value(); }
  // The message that names the setting the set-up refused (qqCheckPageTransport); none otherwise. Every
  // call of a facade that is not set up fails at once (RezevazSession::mayCall): a table call, a
  // request record, the social pages and the head picture answer NO, a free-form request none.
  const std::optional<std::string>& setupRefusal() const { return setupRefusal_; }
  // Ends every pending login first (each hears rezevazDidNotLogin NO once; no later reply is taken),
  // then clears token, open id, expiry and permissions (the messaging kit hears the cleared values) and
  // the kit-wide registration (OpenApi::clearParam), then tells the session delegate, else `delegate`.
  void logout(const std::shared_ptr<RezevazSessionDelegate>& delegate);

  // ---- URLs (RezevazURLRouter)
  // YES when the login kit takes the URL (a browser login reply); else the QZone transport decides.
  bool handleOpenURL(const std::string& url) { return loginRoads_->takeURL(url); }
  static bool HandleOpenURL(const std::string& url) { return RezevazURLRouter::handleOpenURL(url); }
  static bool CanHandleOpenURL(const std::string& url) { return RezevazURLRouter::canRouteURL(url); }

  // ---- Login (RezevazLoginRoads)
  // Through the QQ client when it can take the login, else the web page; the outcome reaches the
  // session delegate. Every login that starts ends with exactly one of rezevazDidLogin,
  // rezevazDidNotLogin or rezevazDidNotNetWork. Must be called on the main thread.
  bool authorize(const std::vector<std::string>& permissions) { return authorize(permissions, false); }
  bool authorize(const std::vector<std::string>& permissions, bool inSafari) {
    return authorize(permissions, std::nullopt, inSafari);
  }
  bool authorize(const std::vector<std::string>& permissions, const std::optional<std::string>& localAppId,
                 bool inSafari) {
    return loginRoads_->authorize(permissions, localAppId, inSafari);
  }
  bool incrAuthWithPermissions(const std::vector<std::string>& permissions) {
    return loginRoads_->incrAuthWithPermissions(permissions);
  }
  bool reauthorizeWithPermissions(const std::vector<std::string>& permissions) {
    return loginRoads_->reauthorizeWithPermissions(permissions);
  }

  // ---- Open API calls (RezevazOpenApiSender)
  bool getUserInfo() { return openApi_->getUserInfo(); }
  bool getListAlbum() { return openApi_->getListAlbum(); }
  bool getListPhotoWithParams(const std::shared_ptr<base::Dictionary>& p) {
    return openApi_->getListPhotoWithParams(p);
  }
  bool addShareWithParams(const std::shared_ptr<base::Dictionary>& p) {
    return openApi_->addShareWithParams(p);
  }
  bool uploadPicWithParams(const std::shared_ptr<base::Dictionary>& p) {
    return openApi_->uploadPicWithParams(p);
  }
  bool addAlbumWithParams(const std::shared_ptr<base::Dictionary>& p) {
    return openApi_->addAlbumWithParams(p);
  }
  bool addOneBlogWithParams(const std::shared_ptr<base::Dictionary>& p) {
    return openApi_->addOneBlogWithParams(p);
  }
  bool checkPageFansWithParams(const std::shared_ptr<base::Dictionary>& p) {
    return openApi_->checkPageFansWithParams(p);
  }
  bool addTopicWithParams(const std::shared_ptr<base::Dictionary>& p) {
    return openApi_->addTopicWithParams(p);
  }
  bool getVipInfo() { return openApi_->getVipInfo(); }
  bool getVipRichInfo() { return openApi_->getVipRichInfo(); }
  bool matchNickTips(const std::shared_ptr<base::Dictionary>& p) { return openApi_->matchNickTips(p); }
  bool getIntimateFriends(const std::shared_ptr<base::Dictionary>& p) {
    return openApi_->getIntimateFriends(p);
  }
  bool sendAPIRequest(const std::shared_ptr<TCAPIRequest>& request,
                      std::weak_ptr<TCAPIRequestDelegate> callback) {
    return openApi_->sendAPIRequest(request, std::move(callback));
  }
  bool cancel(const base::Value& userData) { return openApi_->cancel(userData); }

  // ---- Social actions (RezevazSocialPages)
  bool sendStory(const std::shared_ptr<base::Dictionary>& params,
                 const std::vector<base::Value>& friendList) {
    return social_->sendStory(params, friendList);
  }
  bool sendAppInvitationWithDescription(const RezevazText& desc, const RezevazText& imageURL,
                                        const RezevazText& source) {
    return social_->sendAppInvitationWithDescription(desc, imageURL, source);
  }
  bool sendChallenge(const RezevazText& receiver, const RezevazText& type, const RezevazText& imageURL,
                     const RezevazText& message, const RezevazText& source) {
    return social_->sendChallenge(receiver, type, imageURL, message, source);
  }
  bool sendGiftRequest(const RezevazText& receiver, const RezevazText& exclude, const RezevazText& specified,
                       int32_t only, const RezevazText& type, const RezevazText& title,
                       const RezevazText& message, const RezevazText& imageURL, const RezevazText& source) {
    return social_->sendGiftRequest(receiver, exclude, specified, only, type, title, message, imageURL,
                                    source);
  }

  // ---- Head picture (RezevazHeadPicRoad)
  bool setUserHeadpic(const std::shared_ptr<base::Dictionary>& params) {
    return headPicture_->setUserHeadpic(params, nullptr);
  }
  // The screen for the app to present; a null `viewController` answers NO.
  bool setUserHeadpic(const std::shared_ptr<base::Dictionary>& params,
                      std::shared_ptr<ui::ViewController>* viewController) {
    if (!viewController) return false;
    viewController->reset();
    return headPicture_->setUserHeadpic(params, viewController);
  }

  // ---- Collaborators
  const std::shared_ptr<RezevazLoginRoads>& loginRoads() const { return loginRoads_; }
  const std::shared_ptr<RezevazOpenApiSender>& openApi() const { return openApi_; }
  const std::shared_ptr<RezevazSocialPages>& socialPages() const { return social_; }
  const std::shared_ptr<RezevazHeadPicRoad>& headPicture() const { return headPicture_; }
  // The window host of the local page and the head picture screen.
  const std::shared_ptr<TCUiKit>& tcUiKit() const { return tcUiKit_; }

 private:
  RezevazOAuth() = default;

  std::shared_ptr<RezevazSession> session_;
  std::optional<std::string> setupRefusal_;
  std::shared_ptr<TCUiKit> tcUiKit_;
  std::shared_ptr<RezevazLoginRoads> loginRoads_;
  std::shared_ptr<RezevazOpenApiSender> openApi_;
  std::shared_ptr<RezevazSocialPages> social_;
  std::shared_ptr<RezevazHeadPicRoad> headPicture_;
};
