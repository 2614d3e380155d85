#pragma once
// RezevazSessionDelegate: the host app's receiver of a login facade's session callbacks (and of the
// QZone client's requests); every call is optional. Called on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/ui/application.h"
#include "src/QQServices/APIBase.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiInterface.h"

class RezevazOAuth;
namespace ui {
class ViewController;
}

// The host app's receiver of session callbacks (and of the QZone client's requests); every call is
// optional.
class RezevazSessionDelegate : public RezevazApiInterfaceDelegate {
 public:
  virtual ~RezevazSessionDelegate() = default;
  virtual void rezevazDidLogin() {}
  virtual void rezevazDidNotLogin(bool /*cancelled*/) {}
  virtual void rezevazDidNotNetWork() {}
  // Whether it takes rezevazDidLogout (else the delegate given to logout is asked).
  virtual bool respondsToDidLogout() const { return false; }
  virtual void rezevazDidLogout() {}

  // ---- Open API: the replies of the facade's calls, the upload progress and the incremental
  // authorisation a call's ret 100030 asks for.
  virtual void getUserInfoResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void getListAlbumResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void getListPhotoResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void addShareResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void uploadPicResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void addAlbumResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void addOneBlogResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void checkPageFansResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void addTopicResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void getVipInfoResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void getVipRichInfoResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void matchNickTipsResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void getIntimateFriendsResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void setUserHeadpicResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  // Each step of an upload's body going out (upload_pic, set_user_face), with the call's user data.
  virtual void rezevazOAuthDidSendBodyData(RezevazOAuth& /*oauth*/, long long /*bytesWritten*/,
                                           long long /*totalBytesWritten*/,
                                           long long /*totalBytesExpectedToWrite*/,
                                           const base::Value& /*userData*/) {}
  // Whether the reply of a call the server answered 100030 is still delivered (the delegate starts
  // the incremental authorisation of `permissions`); none: it does not answer, and it is.
  virtual std::optional<bool> rezevazNeedPerformIncrAuth(RezevazOAuth* /*oauth*/,
                                                         const std::vector<std::string>& /*permissions*/) {
    return std::nullopt;
  }
  // Whether the reply of a call whose token the server no longer accepts (expired or revoked) is still
  // delivered (the delegate starts the re-authorisation, reauthorizeWithPermissions); none: it does
  // not answer, and it is.
  virtual std::optional<bool> rezevazNeedPerformReAuth(RezevazOAuth* /*oauth*/) { return std::nullopt; }

  // ---- Logins for more permissions (incremental authorisation, re-authorisation)
  virtual void rezevazDidUpdate(RezevazOAuth& /*oauth*/) {}
  // 1 failed, 2 cancelled by the user, 3 no network.
  virtual void rezevazFailedUpdate(int32_t /*reason*/) {}
  // ---- Replies that come back through the QZone client; each answers whether it took the reply.
  virtual bool sendStoryResponse(const std::shared_ptr<APIResponse>& /*response*/) { return false; }
  // Any reply without a method of its own, with the command that named it.
  virtual bool responseDidReceived(const std::shared_ptr<APIResponse>& /*response*/,
                                   const std::string& /*message*/) {
    return false;
  }
  // ---- The rotation of the kit's web login page; none: it does not answer (the page turns to every
  // orientation).
  virtual std::optional<bool> rezevazWebViewShouldAutorotateToInterfaceOrientation(
      ui::InterfaceOrientation /*orientation*/) {
    return std::nullopt;
  }
  // A mask with bit (1 << orientation) for each allowed orientation.
  virtual std::optional<unsigned> rezevazWebViewSupportedInterfaceOrientationsWithWebkit() {
    return std::nullopt;
  }
  virtual std::optional<bool> rezevazWebViewShouldAutorotateWithWebkit() { return std::nullopt; }
  // ---- Head picture: the screen may go now (the app's own screen when the kit handed it over,
  // none when the kit showed it in its window, which the kit closes right after).
  virtual void rezevazOAuthDoCloseViewController(RezevazOAuth& /*oauth*/,
                                                 const std::shared_ptr<ui::ViewController>& /*screen*/) {}
};
