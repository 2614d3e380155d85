#pragma once
// RezevazSession: the login session of one login facade: the connection app id, the token (or the
// server-side code in auth mode 1), its expiry, the open id, the skey and QQ number of an skey session,
// the encrypted token, the rest of the login reply (pass data), the permissions and local app id of
// the last login request, the redirect host, the nickname of the last user-info reply, and the host
// app's session delegate (not owned).
//
// In memory only; nothing of it is logged. Four setters reach outside, on the session of a facade that
// is set up (it keeps an app id): the token, the open id and a QQ number are echoed into the QQ
// messaging kit's datastore, and an encrypted token is written into the token page (with the app id and
// the open id held then). The session of a facade whose set-up was refused echoes nothing: the kit's
// registration it cleared stays cleared. Every other setter only stores; a copy echoes nothing.
//
// The facade makes one and shares it with its collaborators (login roads, Open API sender, social
// pages, head picture): they read it and the login roads write the outcome of a login into it.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"

// What a login asks for.
enum RezevazAuthMode : int32_t {
  RezevazAuthModeToken = 0,       // an access token
  RezevazAuthModeServerSide = 1,  // a server-side authorisation code, kept in the token's place
};

class RezevazSessionDelegate;

class RezevazSession {
 public:
  // ---- Echoed values
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  void setAccessToken(const std::optional<std::string>& token);
  const std::optional<std::string>& openId() const { return openId_; }
  const std::optional<std::string>& getUserOpenID() const { return openId_; }
  void setOpenId(const std::optional<std::string>& openId);
  const std::optional<std::string>& uin() const { return uin_; }
  // A null QQ number only clears the field.
  void setUin(const std::optional<std::string>& uin);
  const std::optional<std::string>& encryToken() const { return encryToken_; }
  // A null token only clears the field.
  void setEncryToken(const std::optional<std::string>& token);
  std::optional<std::string> encrytoken() const { return std::nullopt; }

  // ---- Plain values
  const std::optional<std::string>& appId() const { return appId_; }
  void setAppId(std::optional<std::string> id) { appId_ = std::move(id); }
  const std::optional<double>& expirationDate() const { return expirationDate_; }
  void setExpirationDate(std::optional<double> date) { expirationDate_ = date; }
  const std::optional<std::string>& skey() const { return skey_; }
  void setSkey(std::optional<std::string> skey) { skey_ = std::move(skey); }
  const std::vector<std::string>& permissions() const { return permissions_; }
  void setPermissions(std::vector<std::string> permissions) { permissions_ = std::move(permissions); }
  const std::optional<std::string>& localAppId() const { return localAppId_; }
  void setLocalAppId(std::optional<std::string> id) { localAppId_ = std::move(id); }
  const std::optional<std::string>& redirectURI() const { return redirectURI_; }
  void setRedirectURI(std::optional<std::string> uri) { redirectURI_ = std::move(uri); }
  const std::shared_ptr<base::Dictionary>& passData() const { return passData_; }
  // Keeps a copy.
  void setPassData(const std::shared_ptr<base::Dictionary>& data) {
    passData_ = data ? data->copy() : nullptr;
  }
  RezevazAuthMode authMode() const { return authMode_; }
  void setAuthMode(RezevazAuthMode mode) { authMode_ = mode; }
  const std::optional<std::string>& userNick() const { return userNick_; }
  void setUserNick(std::optional<std::string> nick) { userNick_ = std::move(nick); }
  const std::optional<std::string>& getServerSideCode() const { return accessToken_; }
  std::shared_ptr<RezevazSessionDelegate> sessionDelegate() const { return sessionDelegate_.lock(); }
  const std::weak_ptr<RezevazSessionDelegate>& weakSessionDelegate() const { return sessionDelegate_; }
  void setSessionDelegate(std::weak_ptr<RezevazSessionDelegate> delegate) {
    sessionDelegate_ = std::move(delegate);
  }

  // ---- Questions
  // skey and uin both set; else a token whose expiry is strictly later than now.
  bool isSessionValid() const;
  // skey and uin both set; else an open id.
  bool isOpenIdValid() const;
  // The one question every call of the facade asks before it goes out: the facade is set up (it keeps
  // an app id: a facade whose set-up refused its id or a setting has none), the session and the open
  // id are valid. A call refused here fails at once; nothing is sent whose answer nobody would take.
  bool mayCall() const { return appId_.has_value() && isSessionValid() && isOpenIdValid(); }
  // Whether the echoed values reach outside: the facade is set up (an app id).
  bool echoes() const { return appId_.has_value(); }
  // Both skey and uin set and not empty: the Open API calls go the skey way.
  bool isSkeySession() const;
  // The session digest the social pages carry: MD5 of the salt's prefix, token, app id, open id and
  // the salt's suffix ("(null)" for a value not set). Never stored, never logged.
  std::string localEncrytedToken() const;

  // Ends the login: token, open id and expiry cleared through their setters (the messaging kit hears
  // the cleared values, QQ number included), permissions, skey, QQ number and encrypted token too.
  void clearLogin();

 private:
  std::optional<std::string> appId_;
  std::optional<std::string> accessToken_;
  std::optional<double> expirationDate_;
  std::optional<std::string> openId_;
  std::optional<std::string> localAppId_;
  std::optional<std::string> redirectURI_;
  std::vector<std::string> permissions_;
  std::optional<std::string> userNick_;
  std::optional<std::string> encryToken_;
  std::optional<std::string> uin_;
  std::optional<std::string> skey_;
  std::shared_ptr<base::Dictionary> passData_;
  RezevazAuthMode authMode_ = RezevazAuthModeToken;
  std::weak_ptr<RezevazSessionDelegate> sessionDelegate_;
};
