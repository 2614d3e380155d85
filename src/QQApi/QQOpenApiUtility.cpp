#include "src/QQApi/QQOpenApiUtility.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/application.h"
#include "src/QQApi/QQApiLog.h"

bool QQOpenApiUtility::canOpenURL(const std::optional<std::string>& url) {
  LW_DCHECK_MAIN_THREAD();
  if (!url) return false;
  return ui::Application::sharedApplication().canOpenURL(*url);
}

int32_t QQOpenApiUtility::openURL(const std::optional<std::string>& url) {
  LW_DCHECK_MAIN_THREAD();
  if (!url) return -1;
  if (!canOpenURL(url)) {
    QQAPI_LOG("unable to open url:%s", url->c_str());
    return -1;
  }
  return ui::Application::sharedApplication().openURL(*url) ? 0 : -1;
}
