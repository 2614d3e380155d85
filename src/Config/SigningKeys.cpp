/*
 * Each signing key is the required() value of its setting in the shared base::Settings, and none
 * when that value is absent.
 */
#include "src/Config/SigningKeys.h"

#include "platform/base/settings.h"

namespace {

std::optional<std::string> read(const char* key) { return base::Settings::shared()->required(key); }

}  // namespace

std::optional<std::string> SigningKeys::paymentSignKey() {
  return read(kPaymentSignKeySetting);
}

std::optional<std::string> SigningKeys::missionSignKey() {
  return read(kMissionSignKeySetting);
}
