/*
 * Gives the device UUID: the first call reads a non-empty one from the keychain or makes a compact
 * one and stores it, and the process then keeps it in memory, so later calls never touch the
 * keychain.
 */
#include "src/Config/UUIDUtilites.h"

#include "platform/base/log.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/security/uuid.h"
#include "src/Libs/KSKeychain/KSKeychain.h"

namespace {

constexpr const char* kService = "com.tamsel";
constexpr const char* kAccount = "uuid";

// Read (or made and stored) once per process.
constinit base::SharedInstance<const std::string> gKept;

}  // namespace

std::string UUIDUtilites::UUID() {
  return *gKept.get([] {
    auto stored = KSKeychain::passwordForService(kService, kAccount);
    if (stored && !stored->empty()) return std::make_shared<const std::string>(*stored);
    std::string uuid = security::newUuidString(base::UuidStyle::Compact);
    // A failed store is only logged, and the new UUID still serves this process; the next launch,
    // finding none, makes another.
    if (!KSKeychain::setPassword(uuid, kService, kAccount))
      base::log(base::LogLevel::Warning, "the device UUID could not be stored in the keychain");
    return std::make_shared<const std::string>(std::move(uuid));
  });
}

void UUIDUtilites::resetForTesting() {
  gKept.reset();
}
