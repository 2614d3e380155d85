/*
 * Keeps one lazily created, process-wide loader in a function-local static that getInstance fills,
 * clear empties and exists tests. loadJS records only the storage key and leaves the passed token
 * unused.
 */
#include "src/RavuzozOvirIvu_IOS/TCWebViewLoadJs.h"

#include "platform/base/format.h"

namespace {

std::shared_ptr<TCWebViewLoadJs>& instance() {
  static std::shared_ptr<TCWebViewLoadJs> loader;
  return loader;
}

std::string orNull(const std::optional<std::string>& s) {
  return s ? *s : std::string("(null)");
}

}  // namespace

std::shared_ptr<TCWebViewLoadJs> TCWebViewLoadJs::getInstance() {
  if (!instance()) instance() = std::make_shared<TCWebViewLoadJs>();
  return instance();
}

void TCWebViewLoadJs::clear() {
  instance().reset();
}

bool TCWebViewLoadJs::exists() {
  return instance() != nullptr;
}

void TCWebViewLoadJs::loadJS(const std::optional<std::string>& appId,
                             const std::optional<std::string>& openId, const std::string& /*key*/) {
  // With openId "u1" and appId "42" the key is "u1_42", and an unset value reads "(null)".
  lastStorageKey_ = base::format("%@_%@", orNull(openId), orNull(appId));
}
