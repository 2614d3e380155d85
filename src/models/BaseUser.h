#pragma once
// BaseUser: the plain user record of the app (id and profile texts). Made empty (all texts none,
// id 0); filled by UserManager from the stored user record. A value object used on the main thread.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/value.h"

class BaseUser {
 public:
  virtual ~BaseUser() = default;

  // A record member as a property text: strings as they are, numbers and booleans by their
  // description; none for anything else (absent, null, collections).
  static std::optional<std::string> textOf(const base::Value& member);

  int32_t userId() const { return userId_; }
  void setUserId(int32_t v) { userId_ = v; }

#define LW_TEXT_PROPERTY(getter, setter)             \
  const std::optional<std::string>& getter() const { \
    return getter##_;                                \
  }                                                  \
  void setter(std::optional<std::string> v) {        \
    getter##_ = std::move(v);                        \
  }

  LW_TEXT_PROPERTY(name, setName)
  LW_TEXT_PROPERTY(account, setAccount)
  LW_TEXT_PROPERTY(realName, setRealName)
  LW_TEXT_PROPERTY(nickName, setNickName)
  LW_TEXT_PROPERTY(pwd, setPwd)
  LW_TEXT_PROPERTY(mobile, setMobile)
  LW_TEXT_PROPERTY(email, setEmail)
  LW_TEXT_PROPERTY(avatar, setAvatar)
  LW_TEXT_PROPERTY(birthday, setBirthday)
  LW_TEXT_PROPERTY(signature, setSignature)
  LW_TEXT_PROPERTY(sex, setSex)
  LW_TEXT_PROPERTY(MaritalStatus, setMaritalStatus)
  LW_TEXT_PROPERTY(RegistedIp, setRegistedIp)
  LW_TEXT_PROPERTY(loginTime, setLoginTime)

 protected:
  int32_t userId_ = 0;
  std::optional<std::string> name_, account_, realName_, nickName_, pwd_, mobile_, email_, avatar_, birthday_,
      signature_, sex_, MaritalStatus_, RegistedIp_, loginTime_;
};
