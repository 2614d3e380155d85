#pragma once
// WBQuickAuth: authorisation without a page. One GET to the authorisation service, which does not
// follow the service's redirect: the redirect's target carries the result, read as the authorisation
// page reads a navigated address (the fragment's complete pair over the query's, an error pair over a
// token pair), and answered to the host app at once as a WBAuthorizeResponse with the request's id:
//   - token pair: 0 with the user id, token, expiry and refresh token, and the pair's parameters;
//   - error pair: -3 with its parameters;
//   - neither: -3 with {"URL": the target};
//   - an answer other than a redirect, or a redirect from a plain-http address (the network writes
//     those): -3 with no parameters;
//   - a transport failure: -3 with {"URL": "didFailWithError :<error>"}.
// The object keeps itself alive while its request runs and finishes once; a callback after the finish
// is not answered. Nothing in the kit starts one. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/WeiboSDK/network/WBHttpRequest.h"

inline constexpr const char* kWBQuickAuthTag = "WB_TAG_SDK_QUICK_AUTH";

class WBQuickAuth : public WBHttpRequestDelegate, public std::enable_shared_from_this<WBQuickAuth> {
 public:
  explicit WBQuickAuth(std::shared_ptr<WBAuthorizeRequest> request) : authorizeRequest_(std::move(request)) {}

  const std::shared_ptr<WBAuthorizeRequest>& authorizeRequest() const { return authorizeRequest_; }
  // The running request; none before start() and after the finish.
  const std::shared_ptr<WBHttpRequest>& realRequest() const { return realRequest_; }
  // Kept for the caller; the flow does not use it.
  std::optional<std::string> token;
  bool load() { return false; }
  std::optional<std::string> tokenFromKeyChain() const { return std::nullopt; }

  // Starts the GET of `url` (the authorisation host's "oauth2/authorize" when empty) with the
  // authorisation page's parameters (the running app's identity when the request names none). The
  // object stays alive until it finishes.
  void start(const std::string& url = {});

  void requestDidReceiveResponse(WBHttpRequest& request, const net::HTTPMessage& response) override;
  void requestDidFailWithError(WBHttpRequest& request, const base::ErrorPtr& error) override;
  void requestDidReciveRedirectResponseWithURI(WBHttpRequest& request, const std::string& uri) override;
  void authorizeDidFinishWithResponseCode(long status, const std::shared_ptr<base::Dictionary>& info);

 private:
  std::shared_ptr<WBAuthorizeRequest> authorizeRequest_;
  std::shared_ptr<WBHttpRequest> realRequest_;
  std::shared_ptr<WBQuickAuth> retainedSelf_;
  bool finished_ = false;
};
