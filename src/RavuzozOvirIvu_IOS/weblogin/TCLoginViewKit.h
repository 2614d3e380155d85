#pragma once
// TCLoginViewKit: the web login (OAuth 2.0 implicit grant) when the QQ client cannot log in. Two roads:
//   in the kit  the vendor's authorisation page ("<OAuth origin>/oauth2.0/m_authorize") in the kit's
//               web-view window (TCWebViewKit); the page's redirect to "auth://" + the redirect URI
//               carries the token in its fragment;
//   browser     the same page in QQ Browser or the default browser with a one-time key ("token_key"),
//               the login's serial and a one-time "state" (128 random bits, hex); the browser comes
//               back through "rezevaz<app id>://..." with the serial, the state and the token
//               XOR-coded by the key (TcApiTool::decodeAccessToken). The page may switch
//               from the kit to the browser ("auth://browser?...", "fall_to_wv", "redir").
// The outcome goes to the login delegate (the facade), with the serial: success when a token and an
// expiry were read ("expires_in" as RezevazExpiry.h reads it), else failure (no error: cancelled).
//
// What the page and browsers send is outside input: the in-kit redirect is taken only when its scheme
// is "auth" and it starts with "auth://" + the redirect URI; a browser reply is taken only for a
// pending serial with its key and state, and its "cb" script runs only then, and only when "cb" is a plain
// identifier. A browser reply must carry the pending login's state: it is taken once, and only while
// that login waits. Tokens are never logged.
//
// The kit is its own TCWebViewKitDelegate; its page's rotation questions go to the login delegate.
// The login delegate is not kept. A kit made with
// initWithAppId watches the app going to the background (appEnterBackground) while it lives. Main
// thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/error.h"
#include "src/QQServices/TCWebViewKit.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSession.h"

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
  // The rotation questions of the kit's page (YES, all four orientations, YES by default).
  virtual bool loginViewKitShouldAutorotateToInterfaceOrientation(TCLoginViewKit& /*kit*/,
                                                                  ui::InterfaceOrientation /*orientation*/) {
    return true;
  }
  virtual unsigned supportedInterfaceOrientationsWithLoginWebkit(TCLoginViewKit& /*kit*/) { return 30; }
  virtual bool shouldAutorotateWithLoginWebkit(TCLoginViewKit& /*kit*/) { return true; }
};

class TCLoginViewKit : public TCWebViewKit, public TCWebViewKitDelegate {
 public:
  static std::shared_ptr<TCLoginViewKit> initWithAppId(const std::optional<std::string>& appId,
                                                       const std::optional<std::string>& redirectURI,
                                                       const std::vector<std::string>& permissions,
                                                       std::weak_ptr<TCLoginViewDelegate> delegate);
  // A kit without app id (its own web-view delegate once shared: use create()).
  static std::shared_ptr<TCLoginViewKit> create();
  TCLoginViewKit() = default;
  ~TCLoginViewKit() override = default;

  void clearData();
  void cleanUp();
  void setAuthorData(const std::optional<std::string>& appId, const std::optional<std::string>& redirectURI,
                     const std::vector<std::string>& permissions);
  // The in-kit road; YES when an app id is set.
  virtual bool open() { return openWithExtraParams(nullptr); }
  // Takes the four values (as initWithAppId) and opens the in-kit road.
  bool openWithAppId(const std::optional<std::string>& appId, const std::optional<std::string>& redirectURI,
                     const std::vector<std::string>& permissions,
                     std::weak_ptr<TCLoginViewDelegate> delegate);
  // The app went to the background (resigned active below system 5): nothing to do, the page stays.
  virtual void appEnterBackground() {}
  virtual bool openWithExtraParams(const std::shared_ptr<base::Dictionary>& extraParams);
  // The browser road; YES when a browser was opened.
  bool openWithSafari() { return openWithSafariAndExtraParams(nullptr); }
  bool openWithSafariAndExtraParams(const std::shared_ptr<base::Dictionary>& extraParams);
  // Shows the URL in the kit's window (the login result cleared first); the kit stays the delegate.
  bool openWithUrl(const std::string& url, const std::string& webTitle);
  // Whether the URL is a browser reply for this kit; handleOpenURL takes it (YES when it was this
  // kit's).
  bool canHandleOpenURL(const std::string& url) const;
  virtual bool handleOpenURL(const std::string& url);
  // Runs a script in the kit's page, then closes the kit.
  void doJsFun(const std::string& script);

  // "%@?%@": the pairs "k=v" (values escaped, keys as they are) joined by "&"; the base alone without
  // pairs.
  static std::string generateUrlString(const std::string& base, const base::Dictionary* params);
  // The fields of a query or fragment (base::fieldsOf), name and value percent-decoded: those with
  // "=", the first of each name.
  static std::shared_ptr<base::Dictionary> parseURLParams(const std::optional<std::string_view>& query);
  // "rezevaz<app id>://<redirect URI>".
  std::string getOwnBaseUrl() const;
  static bool isNewQQBrowserInstall();
  static bool isOldQQBrowserInstall();
  // Whether `name` can be the name of a script function: letters, digits, "_" and "$", not first a digit.
  static bool isPlainIdentifier(const std::string& name);

  // ---- Fields
  void setLoginDelegate(std::weak_ptr<TCLoginViewDelegate> delegate) { loginDelegate_ = std::move(delegate); }
  std::shared_ptr<TCLoginViewDelegate> loginDelegate() const { return loginDelegate_.lock(); }
  const std::optional<std::string>& serial() const { return serial_; }
  void setSerial(std::optional<std::string> serial) { serial_ = std::move(serial); }
  void setNewloginDelegate(std::weak_ptr<RezevazLoginDelegate> delegate) {
    newloginDelegate_ = std::move(delegate);
  }
  const std::shared_ptr<base::Dictionary>& extraParams() const { return extraParams_; }
  void setExtraParams(std::shared_ptr<base::Dictionary> params) { extraParams_ = std::move(params); }
  RezevazAuthMode authMode() const { return authMode_; }
  void setAuthMode(RezevazAuthMode mode) { authMode_ = mode; }
  const std::optional<std::string>& appId() const { return appId_; }
  const std::optional<std::string>& redirectURI() const { return redirectURI_; }
  const std::vector<std::string>& permissions() const { return permissions_; }
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  const std::optional<std::string>& openId() const { return openId_; }
  const std::optional<double>& expirationDate() const { return expirationDate_; }
  const std::optional<std::string>& encryToken() const { return encryToken_; }
  const std::optional<std::string>& payToken() const { return payToken_; }
  const std::shared_ptr<base::Dictionary>& passData() const { return passData_; }
  const std::optional<std::string>& errorUrl() const { return errorUrl_; }
  bool isUseSafari() const { return isUseSafari_; }
  bool isBrowserError() const { return isBrowserError_; }
  bool isUserCancel() const { return isUserCancel_; }
  // The pending browser logins: serial to one-time key.
  size_t pendingBrowserLogins() const { return loginDict_.size(); }
  // No reply of a browser login started so far is taken any more.
  void forgetBrowserLogins() { loginDict_.clear(); }

  // ---- TCWebViewKitDelegate (the kit's own page)
  void webViewKitDidFinishedWithError(TCWebViewKit&, const base::ErrorPtr& error) override;
  void webViewKitDidLoadWithNetworkError(TCWebViewKit&, const base::Error& error) override;
  bool webViewKitShouldStartLoadWithRequest(TCWebViewKit&, const ui::WebRequest& request,
                                            ui::WebViewNavigationType type) override;
  // The page's rotation questions go to the login delegate (the defaults without one).
  bool webViewKitShouldAutorotateToInterfaceOrientation(TCWebViewKit&,
                                                        ui::InterfaceOrientation orientation) override;
  unsigned supportedInterfaceOrientationsWithWebkit(TCWebViewKit&) override;
  bool shouldAutorotateWithWebkit(TCWebViewKit&) override;

 protected:
  struct PendingBrowserLogin {
    std::string tokenKey;
    std::string state;  // the one-time value the reply must carry back
    std::weak_ptr<RezevazLoginDelegate> newLoginDel;
  };
  // The redirect URI with its default and without anything up to "://".
  void normaliseRedirectURI();
  std::shared_ptr<base::Dictionary> pageParams(bool browser, const std::shared_ptr<base::Dictionary>& extras);
  void takeRedirect(const std::string& url);
  void reportFailure(const base::ErrorPtr& error);

  std::weak_ptr<TCLoginViewDelegate> loginDelegate_;
  std::optional<std::string> appId_, redirectURI_;
  std::vector<std::string> permissions_;
  std::optional<std::string> serial_;
  std::weak_ptr<RezevazLoginDelegate> newloginDelegate_;  // held by the facade's pending login
  std::shared_ptr<base::Dictionary> extraParams_;
  RezevazAuthMode authMode_ = RezevazAuthModeToken;
  std::optional<std::string> accessToken_, openId_, encryToken_, payToken_, errorUrl_;
  std::optional<double> expirationDate_;
  std::shared_ptr<base::Dictionary> passData_;
  // Why a redirect that was taken cannot log in (an unreadable expiry).
  base::ErrorPtr redirectError_;
  std::map<std::string, PendingBrowserLogin> loginDict_;
  bool isUseSafari_ = false, isBrowserError_ = false, isUserCancel_ = false;
  uint32_t loginCount_ = 0;
};
