/*
 * Builds the web login's state object from the app id, redirect URI, permissions and a weakly held
 * delegate, so the kit does not keep its receiver alive. The opening and URL calls in this build
 * refuse everything by returning false.
 */
#include "src/RavuzozOvirIvu_IOS/TCLoginViewKit.h"

#include "src/RavuzozOvirIvu_IOS/RezevazLoginDelegate.h"

std::shared_ptr<TCLoginViewKit> TCLoginViewKit::initWithAppId(const std::optional<std::string>& appId,
                                                              const std::optional<std::string>& redirectURI,
                                                              const std::vector<std::string>& permissions,
                                                              std::weak_ptr<TCLoginViewDelegate> delegate) {
  auto kit = std::make_shared<TCLoginViewKit>();
  kit->setAuthorData(appId, redirectURI, permissions);
  kit->delegate_ = std::move(delegate);
  return kit;
}

// Drops the login result and the request settings; appId_, serial_, delegate_, extraParams_,
// authMode_, encryToken_ and passData_ keep their values.
void TCLoginViewKit::clearData() {
  accessToken_.reset();
  openId_.reset();
  expirationDate_.reset();
  newloginDelegate_.reset();
  permissions_.clear();
  redirectURI_.reset();
}

void TCLoginViewKit::setAuthorData(const std::optional<std::string>& appId,
                                   const std::optional<std::string>& redirectURI,
                                   const std::vector<std::string>& permissions) {
  appId_ = appId;
  redirectURI_ = redirectURI;
  permissions_ = permissions;
}

bool TCLoginViewKit::openWithExtraParams(const std::shared_ptr<base::Dictionary>& /*extraParams*/) {
  return false;
}

bool TCLoginViewKit::handleOpenURL(const std::string& /*url*/) {
  return false;
}

bool TCLoginViewKit::canHandleOpenURL(const std::string& /*url*/) const {
  return false;
}
