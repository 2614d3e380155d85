#include "src/app/request/Authorization.h"

#include "platform/base/format.h"
#include "src/Config/HMACSHA1.h"
#include "src/Config/SystemManager.h"
#include "src/Config/ZQUtil.h"
#include "src/ZqUtils/DeviceFacts.h"
#include "src/ZqUtils/ZQDate.h"

std::string Authorization::createAuthorization(std::string_view session, int32_t userId,
                                               std::string_view sid) {
  return createAuthorization(session, userId, sid, ZQDate::currentTimeMillis());
}

std::string Authorization::createAuthorization(std::string_view session, int32_t userId, std::string_view sid,
                                               int64_t nonce) {
  std::string nonceText = base::format("%lld", static_cast<long long>(nonce));
  std::string toSign = base::format("app=%@device=%dnonce=%@sid=%@", kAuthorizationAppName,
                                    kAuthorizationDeviceType, nonceText, sid);
  std::string sig = HMACSHA1::hashedValue(session, toSign);
  return base::format(" APIV3 app=%@&sid=%@&nonce=%@&sig=%@&device=%d&uid=%@", kAuthorizationAppName, sid,
                      nonceText, sig, kAuthorizationDeviceType, base::format("%d", userId));
}

std::string Authorization::createUserAgent() {
  return base::format("daruvoruvidivave/%@;IOS/%.2f;apple/%@;zh;%@", ZQUtil::appVersion(),
                      ZQUtil::versionByCode(), DeviceFacts::current()->model(), "iphone_vivaviriro");
}

std::string Authorization::createXClientID() {
  return SystemManager::sharedManager()->DeviceId();
}
