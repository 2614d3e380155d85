/*
 * Builds the request headers for the API: the signed Authorization value, the user agent and the
 * client id. Each signed value gets a fresh nonce from nextNonce, which combines the clock in
 * milliseconds with a per-process random offset and keeps every nonce above the last one handed
 * out in this process. sendSigner ties signing to the session given when it is made and refuses
 * once that session has changed or the user manager is gone; sendOnceSigner adds no header and
 * refuses any resend, with the same request-building error.
 */
#include "src/app/request/Authorization.h"

#include <algorithm>
#include <atomic>

#include "platform/base/format.h"
#include "platform/security/random.h"
#include "src/Config/HMACSHA1.h"
#include "src/Config/SystemManager.h"
#include "src/Config/ZQUtil.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"
#include "src/ZqUtils/DeviceFacts.h"
#include "src/ZqUtils/ZQDate.h"

namespace {

// The last nonce handed out; 0 before the first.
constinit std::atomic<int64_t> gLastNonce{0};

}  // namespace

int64_t Authorization::nextNonce() {
  // A random start within the first millisecond keeps two processes that start in the same
  // millisecond (two runs on one keychain, a restart) apart; after it, each nonce is above the last.
  static const int64_t start = security::random32() % kNoncesPerMillisecond;
  // Each millisecond owns kNoncesPerMillisecond values, and the offset places this process inside
  // that block.
  const int64_t fromClock = ZQDate::currentTimeMillis() * kNoncesPerMillisecond + start;
  int64_t last = gLastNonce.load();
  int64_t next = 0;
  // Example: last 1000 and fromClock 990 give 1001; if another thread stored first,
  // compare_exchange_weak reloads last and the step repeats, so no two callers get the same nonce.
  do {
    next = std::max(fromClock, last + 1);
  } while (!gLastNonce.compare_exchange_weak(last, next));
  return next;
}

std::string Authorization::createAuthorization(std::string_view session, int32_t userId,
                                               std::string_view sid) {
  return createAuthorization(session, userId, sid, nextNonce());
}

std::string Authorization::createAuthorization(std::string_view session, int32_t userId, std::string_view sid,
                                               int64_t nonce) {
  std::string nonceText = base::format("%lld", static_cast<long long>(nonce));
  // The signed text joins the fields with no separators, in the order app, device, nonce, sid.
  std::string toSign = base::format("app=%@device=%dnonce=%@sid=%@", kAuthorizationAppName,
                                    kAuthorizationDeviceType, nonceText, sid);
  std::string sig = HMACSHA1::hashedValue(session, toSign);
  // The value begins with a space before APIV3; uid is the decimal user id.
  return base::format(" APIV3 app=%@&sid=%@&nonce=%@&sig=%@&device=%d&uid=%@", kAuthorizationAppName, sid,
                      nonceText, sig, kAuthorizationDeviceType, base::format("%d", userId));
}

HCSendSigner Authorization::sendSigner(std::weak_ptr<UserManager> users,
                                       UserManager::SigningSession session) {
  return
      [users = std::move(users), session = std::move(session)](const HCSend&) -> base::ErrorOr<HCHeaderMap> {
        auto manager = users.lock();
        // A call made under an earlier login is not signed with the new session.
        if (!manager || manager->signingSession() != session) return notSignedAgainError();
        HCHeaderMap fields;
        // Signed at each send, so each resend carries a new nonce.
        fields.set("Authorization", createAuthorization(session.session, session.userId, session.sid));
        return fields;
      };
}

HCSendSigner Authorization::sendOnceSigner() {
  return [](const HCSend& send) -> base::ErrorOr<HCHeaderMap> {
    // sendsBefore counts earlier sends of this call; only the first gets through.
    if (send.sendsBefore > 0) return notSignedAgainError();
    return HCHeaderMap();
  };
}

base::ErrorPtr Authorization::notSignedAgainError() {
  // The client's "could not build the request": nothing went out for this send.
  return hchttp::makeError(
      HCInternalErrorWhileBuildingRequestType,
      "The call cannot be signed again: the session it was made for has ended or its nonce "
      "was used");
}

std::string Authorization::createUserAgent() {
  // Joins the app version, the system version to two decimals, the device model and fixed parts
  // with ';'.
  return base::format("daruvoruvidivave/%@;IOS/%.2f;apple/%@;zh;%@", ZQUtil::appVersion(),
                      ZQUtil::versionByCode(), DeviceFacts::current()->model(), "iphone_vivaviriro");
}

std::string Authorization::createXClientID() {
  return SystemManager::sharedManager()->DeviceId();
}
