#pragma once
// SigningKeys: the keys the app signs back-end calls with, read from the deployment settings
// (base::Settings) — nothing of the kind is compiled in. A missing key is logged and answers none;
// the caller then does not make the signed call. Any thread.

#include <optional>
#include <string>

#include "src/Config/SettingKeys.h"

class SigningKeys {
 public:
  // The payment signature's key.
  static std::optional<std::string> paymentSignKey();
  // The task-completion "sign" key.
  static std::optional<std::string> missionSignKey();
};
