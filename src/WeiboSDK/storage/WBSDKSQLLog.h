#pragma once
// The database and statistics classes' diagnostic lines: written only while the kit's debug mode is
// on, as every diagnostic of the kit. Any thread.

#include "platform/base/log.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WeiboSDK.h"

template <class... Args>
void wbsdkDebugLog(const char* fmt, const Args&... args) {
  if (WBSDKKitState::isDebugModeEnabled()) base::logf(base::LogLevel::Info, fmt, args...);
}
