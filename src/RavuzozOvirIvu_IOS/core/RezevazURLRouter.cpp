/*
 * Holds one process-wide registration on the main thread: weak pointers to the last attached
 * routes and session delegate, plus a strong client road. attach replaces the registration, and
 * detach and detachSessionDelegate remove only matching owners; clear keeps the client road.
 * handleOpenURL tries the QZone transport first, then client replies on the road's own scheme,
 * then the registered routes. canHandleOpenURL asks only the last two.
 */
#include "src/RavuzozOvirIvu_IOS/core/RezevazURLRouter.h"

#include <utility>

#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/url.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSessionDelegate.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiInterface.h"

namespace {

struct Registration {
  std::weak_ptr<RezevazURLRoutes> routes;
  std::weak_ptr<RezevazSessionDelegate> sessionDelegate;
};

struct RouterState {
  Registration registration;
  std::shared_ptr<RezevazClientRoad> clientRoad;
};

// Process-wide; main thread only.
constinit base::SharedInstance<RouterState> gState;

Registration& registration() {
  return gState.get()->registration;
}

std::shared_ptr<RezevazClientRoad> clientRoad() {
  return gState.get()->clientRoad;
}

bool sameOwner(const std::weak_ptr<RezevazSessionDelegate>& a,
               const std::weak_ptr<RezevazSessionDelegate>& b) {
  // Compares control blocks, not the objects, so two weak pointers still match after the delegate
  // is gone, and two empty ones match too.
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

void RezevazURLRouter::attach(const std::weak_ptr<RezevazSessionDelegate>& delegate,
                              const std::weak_ptr<RezevazURLRoutes>& routes) {
  LW_DCHECK_MAIN_THREAD();
  registration() = Registration{routes, delegate};
}

void RezevazURLRouter::detach(const std::weak_ptr<RezevazSessionDelegate>& delegate,
                              const RezevazURLRoutes* routes) {
  LW_DCHECK_MAIN_THREAD();
  Registration& r = registration();
  // Only the registered delegate is cleared, so an older facade's detach leaves a newer
  // registration in place.
  if (sameOwner(r.sessionDelegate, delegate)) r.sessionDelegate.reset();
  auto current = r.routes.lock();
  // Routes that are going no longer lock: theirs is the expired registration. Their pending client
  // login cannot be completed any more.
  if (!current || current.get() == routes) {
    r.routes.reset();
    if (auto road = clientRoad()) road->dropPendingLogin();
  }
}

void RezevazURLRouter::detachSessionDelegate(const std::weak_ptr<RezevazSessionDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  Registration& r = registration();
  if (sameOwner(r.sessionDelegate, delegate)) r.sessionDelegate.reset();
}

void RezevazURLRouter::clear() {
  LW_DCHECK_MAIN_THREAD();
  registration() = Registration{};
}

void RezevazURLRouter::setClientRoad(std::shared_ptr<RezevazClientRoad> road) {
  LW_DCHECK_MAIN_THREAD();
  gState.get()->clientRoad = std::move(road);
}

std::shared_ptr<RezevazURLRoutes> RezevazURLRouter::routes() {
  LW_DCHECK_MAIN_THREAD();
  return registration().routes.lock();
}

std::shared_ptr<RezevazSessionDelegate> RezevazURLRouter::sessionDelegate() {
  LW_DCHECK_MAIN_THREAD();
  return registration().sessionDelegate.lock();
}

bool RezevazURLRouter::isClientReply(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  auto road = clientRoad();
  if (!road) return false;
  const std::string own = road->ownScheme();
  auto parsed = base::URL::parse(url);
  return parsed && !own.empty() && parsed->scheme() == own && parsed->host() == kRezevazClientReplyHost;
}

bool RezevazURLRouter::routeToFacade(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  if (auto r = routes()) return r->takeURL(url);
  return false;
}

bool RezevazURLRouter::handleOpenURL(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  auto delegate = sessionDelegate();
  if (RezevazApiInterface::canOpenURL(url, delegate))
    return RezevazApiInterface::handleOpenURL(url, delegate);
  // clientRoad() is non-null here, because isClientReply returns false when there is no road.
  if (isClientReply(url)) return clientRoad()->takeClientReply(url);
  return routeToFacade(url);
}

bool RezevazURLRouter::canHandleOpenURL(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  if (isClientReply(url)) return true;
  if (auto r = routes()) return r->canTakeURL(url);
  return false;
}

bool RezevazURLRouter::canRouteURL(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  // A null delegate asks whether the transport takes the URL with no session delegate registered.
  return canHandleOpenURL(url) || RezevazApiInterface::canOpenURL(url, nullptr);
}

void RezevazURLRouter::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gState.reset();
}
