#include "src/Config/SigningKeys.h"

#include "platform/base/log.h"
#include "platform/base/settings.h"

namespace {

std::optional<std::string> read(const char* key) {
  auto value = base::Settings::shared()->string(key);
  if (!value || value->empty()) {
    base::logf(base::LogLevel::Error, "the setting %s is missing", key);
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::string> SigningKeys::paymentSignKey() {
  return read(kPaymentSignKeySetting);
}

std::optional<std::string> SigningKeys::missionSignKey() {
  return read(kMissionSignKeySetting);
}
