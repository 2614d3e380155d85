/*
 * Holds the login kit's process-wide state behind OpenApi's static calls: one registration of app
 * id, session delegate and login facade, and an atomic authorize state. The delegate and facade
 * are held weakly, so registering never keeps them alive. registerApp replaces the whole
 * registration, the two unregister calls clear all or part of it, and registeredOAuth locks the
 * facade. The client queries and URL calls answer 0 or false.
 */
#include "src/RavuzozOvirIvu_IOS/OpenApi.h"

#include <atomic>

namespace {

std::atomic<int32_t> gAuthorizeState{0};

struct Registration {
  std::optional<std::string> appId;
  std::weak_ptr<RezevazSessionDelegate> delegate;
  std::weak_ptr<RezevazOAuth> oauth;
};

Registration& registration() {
  static Registration r;
  return r;
}

}  // namespace

void OpenApi::registerApp(const std::optional<std::string>& appId,
                          const std::weak_ptr<RezevazSessionDelegate>& delegate,
                          const std::weak_ptr<RezevazOAuth>& oauth) {
  registration() = {appId, delegate, oauth};
}

void OpenApi::unRegisterApp(const std::optional<std::string>& appId,
                            const std::weak_ptr<RezevazSessionDelegate>& /*delegate*/,
                            const RezevazOAuth* oauth) {
  Registration& r = registration();
  // Only the facade's own registration goes; a facade that is being destroyed no longer locks.
  auto current = r.oauth.lock();
  if (r.appId == appId && (!current || current.get() == oauth)) r = {};
}

void OpenApi::unRegisterAppSessionDelegate(const std::weak_ptr<RezevazSessionDelegate>& delegate) {
  Registration& r = registration();
  // owner_before in both directions means both pointers share one owner, a test that still works
  // after the delegate is gone; only the delegate is dropped, while the app id and facade stay.
  if (!r.delegate.owner_before(delegate) && !delegate.owner_before(r.delegate)) r.delegate.reset();
}

std::shared_ptr<RezevazOAuth> OpenApi::registeredOAuth() {
  return registration().oauth.lock();
}

int32_t OpenApi::rezevazAuhorizeState() {
  return gAuthorizeState.load();
}

void OpenApi::setRezevazAuthorizeState(int32_t state) {
  gAuthorizeState.store(state);
}

int32_t OpenApi::qqVersion() {
  return 0;
}

int32_t OpenApi::qzoneVersion() {
  return 0;
}

bool OpenApi::handleOpenURL(const std::string& /*url*/) {
  return false;
}

bool OpenApi::canHandleOpenURL(const std::string& /*url*/) {
  return false;
}

void OpenApi::clearParam() {}

void OpenApi::resetForTesting() {
  registration() = {};
  gAuthorizeState.store(0);
}
