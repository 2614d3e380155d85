#pragma once
// The Weibo kit's requests and responses (all WBDataTransferObjects) and the response status codes.
//
// Direction: the app may send WBAuthorizeRequest, WBSendMessageToWeiboRequest, WBPaymentRequest,
// WBSDKAppRecommendRequest and WBProvideMessageForWeiboResponse, and receive the other responses and
// WBProvideMessageForWeiboRequest; the base classes travel in neither direction. A response whose
// status is not 0 skips validation both ways. Each request names the class of its answer
// (makeAssociatedResponse). Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error_list.h"
#include "src/WeiboSDK/core/WBDataTransferObject.h"
#include "src/WeiboSDK/core/WBMessageObject.h"

// A response's statusCode: the values the kit itself sets; a response from the client may carry any
// other number, kept as it came.
#define LW_WB_RESPONSE_STATUS_CODES(X)                                                               \
  /* Success; a new response's status. */                                                            \
  X(WBResponseStatusSuccess, 0, "The request succeeded.")                                            \
  /* The user closed one of the kit's pages or left the SMS log-in. */                               \
  X(WBResponseStatusUserCancel, -1, "The user cancelled.")                                           \
  /* The authorisation's redirect carried an error. */                                               \
  X(WBResponseStatusAuthDenied, -3, "The authorisation was denied.")                                 \
  /* The user declined to install the Weibo client for a pending request. */                         \
  X(WBResponseStatusInstallDeclined, -4, "The user declined to install the Weibo client.")           \
  /* The share composer or a plain page of the kit failed. */                                        \
  X(WBResponseStatusWebShareFailed, -8, "The web share failed.")                                     \
  /* The other side does not support the object (a request that fails its checks, an old client). */ \
  X(WBResponseStatusUnsupported, -99, "The other side does not support the request.")
enum WBResponseStatusCode : long { LW_WB_RESPONSE_STATUS_CODES(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(WBResponseStatusCode, kWBResponseStatusCodes, LW_WB_RESPONSE_STATUS_CODES)

class WBBaseResponse;

class WBBaseRequest : public WBDataTransferObject {
 public:
  WBBaseRequest() : requestID(wbNewObjectID()) {}
  static std::shared_ptr<WBBaseRequest> request() { return std::make_shared<WBBaseRequest>(); }
  std::string className() const override { return "WBBaseRequest"; }

  std::string requestID;
  // Kept for the caller; the kit does not use it.
  std::weak_ptr<void> delegate;

  WBText objectID() const override { return requestID; }
  void setObjectID(const WBText& id) override { requestID = id.value_or(""); }
  WBText transferType() const override { return std::string("request"); }

  virtual bool canHandleByWeiboClientApp() const { return true; }
  // A new response of the class that answers this request.
  virtual std::shared_ptr<WBBaseResponse> makeAssociatedResponse() const;
  // The response is of the answering class (or derived from it) and both app descriptions are absent
  // or equal.
  bool canAssociateWithResponse(const WBBaseResponse& response) const;

  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;
};

class WBAuthorizeRequest : public WBBaseRequest {
 public:
  static std::shared_ptr<WBAuthorizeRequest> request() { return std::make_shared<WBAuthorizeRequest>(); }
  std::string className() const override { return "WBAuthorizeRequest"; }
  WBText redirectURI;
  WBText scope;
  bool shouldShowWebViewForAuthIfCannotSSO = true;

  bool canBeSent() const override { return true; }
  WBText validate() const override;
  std::shared_ptr<WBBaseResponse> makeAssociatedResponse() const override;
  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;
};

class WBSendMessageToWeiboRequest : public WBBaseRequest {
 public:
  std::string className() const override { return "WBSendMessageToWeiboRequest"; }
  static std::shared_ptr<WBSendMessageToWeiboRequest> request() {
    return std::make_shared<WBSendMessageToWeiboRequest>();
  }
  // The composer flag off.
  static std::shared_ptr<WBSendMessageToWeiboRequest> requestWithMessage(
      std::shared_ptr<WBMessageObject> message);
  // The composer flag on.
  static std::shared_ptr<WBSendMessageToWeiboRequest> requestWithMessage(
      std::shared_ptr<WBMessageObject> message, std::shared_ptr<WBAuthorizeRequest> authRequest,
      WBText accessToken);
  std::shared_ptr<WBMessageObject> message;
  // These stay inside the app: not in the dictionary form.
  std::shared_ptr<WBAuthorizeRequest> authRequest;
  WBText access_token;
  bool shouldShowComposerIfCannotShareInWBApp = false;

  bool canBeSent() const override { return true; }
  WBText validate() const override;
  std::shared_ptr<WBBaseResponse> makeAssociatedResponse() const override;
  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;
};

class WBProvideMessageForWeiboRequest : public WBBaseRequest {
 public:
  std::string className() const override { return "WBProvideMessageForWeiboRequest"; }
  static std::shared_ptr<WBProvideMessageForWeiboRequest> request() {
    return std::make_shared<WBProvideMessageForWeiboRequest>();
  }
  bool canBeReceived() const override { return true; }
  std::shared_ptr<WBBaseResponse> makeAssociatedResponse() const override;
};

class WBPaymentRequest : public WBBaseRequest {
 public:
  std::string className() const override { return "WBPaymentRequest"; }
  static std::shared_ptr<WBPaymentRequest> request() { return std::make_shared<WBPaymentRequest>(); }
  static std::shared_ptr<WBPaymentRequest> requestWithOrder(std::shared_ptr<WBOrderObject> order);
  std::shared_ptr<WBOrderObject> order;

  bool canBeSent() const override { return true; }
  WBText validate() const override;
  std::shared_ptr<WBBaseResponse> makeAssociatedResponse() const override;
  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;
};

class WBSDKAppRecommendRequest : public WBBaseRequest {
 public:
  // Carries the current app from the start.
  WBSDKAppRecommendRequest();
  std::string className() const override { return "WBSDKAppRecommendRequest"; }
  static std::shared_ptr<WBSDKAppRecommendRequest> request() {
    return std::make_shared<WBSDKAppRecommendRequest>();
  }
  static std::shared_ptr<WBSDKAppRecommendRequest> requestWithUIDs(std::vector<std::string> uids,
                                                                   WBText accessToken);
  std::vector<std::string> uids;
  WBText access_token;

  bool canBeSent() const override { return true; }
  bool canHandleByWeiboClientApp() const override { return false; }
};

// ---- Responses

class WBBaseResponse : public WBDataTransferObject {
 public:
  WBBaseResponse() : responseID(wbNewObjectID()) {}
  static std::shared_ptr<WBBaseResponse> response() { return std::make_shared<WBBaseResponse>(); }
  std::string className() const override { return "WBBaseResponse"; }

  std::string responseID;
  WBText requestID;
  long statusCode = WBResponseStatusSuccess;
  // The answered request's user info, filled on receipt.
  std::shared_ptr<base::Dictionary> requestUserInfo;

  WBText objectID() const override { return responseID; }
  void setObjectID(const WBText& id) override { responseID = id.value_or(""); }
  WBText transferType() const override { return std::string("response"); }

  WBText validateBeforeSend() const override;
  WBText validateAfterReceive() const override;
  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;

  // The response on its pasteboard (WBDataTransferObject) with the answered request's user info:
  // from the request's own pasteboard when it is there, else (from system 7 on) from the kit's
  // in-memory cache, whose entry is then dropped.
  static std::shared_ptr<WBBaseResponse> responseFromPasteboardWithID(const std::string& id);
  // Fills requestUserInfo as above.
  void fillRequestUserInfo();
  // Its own pasteboard, then the answered request's.
  void removeFromPasteboard() const override;
  // Whether it carries a grant (an access or refresh token), which lies on a pasteboard only while the
  // request it answers waits (PasteboardSecrets).
  virtual bool carriesSecret() const { return false; }
};

class WBAuthorizeResponse : public WBBaseResponse {
 public:
  static std::shared_ptr<WBAuthorizeResponse> response() { return std::make_shared<WBAuthorizeResponse>(); }
  std::string className() const override { return "WBAuthorizeResponse"; }
  WBText userID, accessToken, refreshToken;
  std::optional<double> expirationDate;  // seconds since 1970

  bool canBeReceived() const override { return true; }
  bool carriesSecret() const override;
  WBText validate() const override;
  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;
};

class WBSendMessageToWeiboResponse : public WBBaseResponse {
 public:
  std::string className() const override { return "WBSendMessageToWeiboResponse"; }
  static std::shared_ptr<WBSendMessageToWeiboResponse> response() {
    return std::make_shared<WBSendMessageToWeiboResponse>();
  }
  std::shared_ptr<WBAuthorizeResponse> authResponse;

  bool canBeReceived() const override { return true; }
  bool carriesSecret() const override;
  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;

 private:
  // A token the record held without the user it names: no grant is made of it, but it is still a
  // token lying on the pasteboard.
  bool tokenWithoutUser_ = false;
};

class WBProvideMessageForWeiboResponse : public WBBaseResponse {
 public:
  std::string className() const override { return "WBProvideMessageForWeiboResponse"; }
  static std::shared_ptr<WBProvideMessageForWeiboResponse> response() {
    return std::make_shared<WBProvideMessageForWeiboResponse>();
  }
  static std::shared_ptr<WBProvideMessageForWeiboResponse> responseWithMessage(
      std::shared_ptr<WBMessageObject> message);
  std::shared_ptr<WBMessageObject> message;

  bool canBeSent() const override { return true; }
  WBText validate() const override;
  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;
};

class WBPaymentResponse : public WBBaseResponse {
 public:
  std::string className() const override { return "WBPaymentResponse"; }
  static std::shared_ptr<WBPaymentResponse> response() { return std::make_shared<WBPaymentResponse>(); }
  WBText payStatusCode, payStatusMessage;

  bool canBeReceived() const override { return true; }
  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;
};

class WBSDKAppRecommendResponse : public WBBaseResponse {
 public:
  std::string className() const override { return "WBSDKAppRecommendResponse"; }
  static std::shared_ptr<WBSDKAppRecommendResponse> response() {
    return std::make_shared<WBSDKAppRecommendResponse>();
  }
  std::shared_ptr<WBAuthorizeResponse> authResponse;
  WBText userID, accessToken, refreshToken;
  std::optional<double> expirationDate;

  bool canBeReceived() const override { return true; }
  bool carriesSecret() const override;
};
