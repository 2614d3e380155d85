#pragma once
// TCLoginViewKit: the web login's window (the vendor's authorisation page in the kit, or in a
// browser). This build carries the calls the login facade makes; until the web login comes it opens
// nothing and takes no URL. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/error.h"

class TCLoginViewKit;
class RezevazLoginDelegate;

// The receiver of a web login's outcome (the facade); every call is optional.
class TCLoginViewDelegate {
 public:
  virtual ~TCLoginViewDelegate() = default;
  virtual void loginViewKitDidSucceedLogin(TCLoginViewKit& /*kit*/,
                                           const std::optional<std::string>& /*serial*/) {}
  // No error: the user cancelled.
  virtual void loginViewKitDidFailuredWithError(TCLoginViewKit& /*kit*/, const base::ErrorPtr& /*error*/,
                                                const std::optional<std::string>& /*serial*/) {}
};

class TCLoginViewKit {
 public:
  static std::shared_ptr<TCLoginViewKit> initWithAppId(const std::optional<std::string>& appId,
                                                       const std::optional<std::string>& redirectURI,
                                                       const std::vector<std::string>& permissions,
                                                       std::weak_ptr<TCLoginViewDelegate> delegate);
  TCLoginViewKit() = default;
  virtual ~TCLoginViewKit() = default;

  void clearData();
  void setAuthorData(const std::optional<std::string>& appId, const std::optional<std::string>& redirectURI,
                     const std::vector<std::string>& permissions);
  // Starts the in-kit road; YES when it started.
  bool openWithExtraParams(const std::shared_ptr<base::Dictionary>& extraParams);
  // Whether the URL is the browser login's reply, which the kit then takes.
  virtual bool handleOpenURL(const std::string& url);
  bool canHandleOpenURL(const std::string& url) const;

  void setDelegate(std::weak_ptr<TCLoginViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<TCLoginViewDelegate> delegate() const { return delegate_.lock(); }
  const std::optional<std::string>& serial() const { return serial_; }
  void setSerial(std::optional<std::string> serial) { serial_ = std::move(serial); }
  void setNewloginDelegate(std::weak_ptr<RezevazLoginDelegate> delegate) {
    newloginDelegate_ = std::move(delegate);
  }
  void setExtraParams(std::shared_ptr<base::Dictionary> params) { extraParams_ = std::move(params); }
  int32_t authMode() const { return authMode_; }
  void setAuthMode(int32_t mode) { authMode_ = mode; }
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  const std::optional<std::string>& openId() const { return openId_; }
  const std::optional<double>& expirationDate() const { return expirationDate_; }
  const std::optional<std::string>& encryToken() const { return encryToken_; }
  const std::shared_ptr<base::Dictionary>& passData() const { return passData_; }

 protected:
  std::weak_ptr<TCLoginViewDelegate> delegate_;
  std::optional<std::string> appId_, redirectURI_;
  std::vector<std::string> permissions_;
  std::optional<std::string> serial_;
  std::weak_ptr<RezevazLoginDelegate> newloginDelegate_;  // held by the facade's pending login
  std::shared_ptr<base::Dictionary> extraParams_;
  int32_t authMode_ = 0;
  std::optional<std::string> accessToken_, openId_, encryToken_;
  std::optional<double> expirationDate_;
  std::shared_ptr<base::Dictionary> passData_;
};
