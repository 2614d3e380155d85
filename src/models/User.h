#pragma once
// User: the logged-in (or last) user as UserManager rebuilds it from the stored record: the
// BaseUser profile plus the session and device facts the request layer sends. Main thread.

#include <memory>

#include "platform/base/collections.h"
#include "src/models/BaseUser.h"

class User : public BaseUser {
 public:
  const std::shared_ptr<base::Array>& cookies() const { return cookies_; }
  void setCookies(std::shared_ptr<base::Array> v) { cookies_ = std::move(v); }

  LW_TEXT_PROPERTY(session, setSession)
  LW_TEXT_PROPERTY(sid, setSid)
  LW_TEXT_PROPERTY(device, setDevice)
  LW_TEXT_PROPERTY(expireTime, setExpireTime)
  LW_TEXT_PROPERTY(loginType, setLoginType)
  LW_TEXT_PROPERTY(app, setApp)
  LW_TEXT_PROPERTY(clientId, setClientId)
  LW_TEXT_PROPERTY(status, setStatus)

  bool isSave() const { return isSave_; }
  void setIsSave(bool v) { isSave_ = v; }
  bool autoLogin() const { return autoLogin_; }
  void setAutoLogin(bool v) { autoLogin_ = v; }

 private:
  std::shared_ptr<base::Array> cookies_;
  std::optional<std::string> session_, sid_, device_, expireTime_, loginType_, app_, clientId_, status_;
  bool isSave_ = true;
  bool autoLogin_ = false;
};
