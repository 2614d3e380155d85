#include "src/Config/UUIDUtilites.h"

#include <mutex>
#include <optional>

#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "platform/security/uuid.h"
#include "src/Libs/KSKeychain/KSKeychain.h"

namespace {

constexpr const char* kService = "com.tamsel";
constexpr const char* kAccount = "uuid";

std::mutex& uuidMutex() {
  static std::mutex m;
  return m;
}

std::optional<std::string>& kept() {
  static std::optional<std::string> uuid;
  return uuid;
}

}  // namespace

std::string UUIDUtilites::UUID() {
  std::lock_guard<std::mutex> lock(uuidMutex());
  if (kept()) return *kept();
  auto stored = KSKeychain::passwordForService(kService, kAccount);
  if (stored && !stored->empty()) {
    kept() = *stored;
    return *stored;
  }
  std::string uuid = security::newUuidString(base::UuidStyle::Compact);
  if (!KSKeychain::setPassword(uuid, kService, kAccount))
    base::log(base::LogLevel::Warning, "the device UUID could not be stored in the keychain");
  kept() = uuid;
  return uuid;
}

void UUIDUtilites::resetForTesting() {
  std::lock_guard<std::mutex> lock(uuidMutex());
  kept().reset();
}
