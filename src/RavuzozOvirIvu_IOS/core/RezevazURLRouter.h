#pragma once
// RezevazURLRouter: the login kit's one way in for the URLs the app is opened with, and the kit-wide
// registration it routes to: the routes of the facade that registered last (its login roads, held
// weakly) and the session delegate it registered with (not owned).
//
// A URL goes, in this order, to:
//   1. the QZone transport (RezevazApiInterface), when it takes the URL for the registered session
//      delegate;
//   2. the QQ client's replies ("<own scheme>://qzapp/..."), read by the registered client road
//      (OpenApi::processMessage); a login reply reaches the registered routes' client road
//      (takeClientLoginReply), and a reply of another shape the routes' takeURL;
//   3. the registered routes' takeURL: the browser road's replies (the web login kit), then the QZone
//      transport with that facade's session delegate.
// With nothing registered only the first two are asked; without a client road (no callback scheme
// registered yet) no URL is a client reply. Nothing of a URL is logged.
//
// The router stands below the client road and the facade: it knows them only by what they register
// (RezevazClientRoad, RezevazURLRoutes), never by their classes.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"

class RezevazLoginDelegate;
class RezevazSessionDelegate;

// The host of the QQ client's replies: "<own scheme>://qzapp/...".
inline constexpr const char* kRezevazClientReplyHost = "qzapp";

// What the QQ client road offers the router: implemented by OpenApi, registered with the app's
// callback scheme.
class RezevazClientRoad {
 public:
  virtual ~RezevazClientRoad() = default;
  // The app's callback scheme ("rezevaz" + app id); empty for none.
  virtual std::string ownScheme() const = 0;
  // A QQ client reply of the kit's own scheme: YES when taken.
  virtual bool takeClientReply(const std::string& url) = 0;
  // Forgets a pending client login: the routes it would end in went.
  virtual void dropPendingLogin() = 0;
};

// What a facade offers the router: implemented by its login roads.
class RezevazURLRoutes {
 public:
  virtual ~RezevazURLRoutes() = default;
  // The connection app id the client login request names (none for an unconfigured facade).
  virtual std::optional<std::string> routeAppId() const = 0;
  // The login delegate that stands for the facade itself (a pending login holds it weakly).
  virtual const RezevazLoginDelegate* facadeLoginDelegate() const = 0;
  // The QQ client's answer to a login through it (`reply` as read, never null), for `delegate`,
  // the login that waited for it (none for a login whose wait a restart kept: the facade's own then):
  // fills the session and ends that login.
  virtual void takeClientLoginReply(const std::shared_ptr<base::Dictionary>& reply,
                                    const std::shared_ptr<RezevazLoginDelegate>& delegate) = 0;
  // A browser road reply or a QZone transport URL: YES when taken.
  virtual bool takeURL(const std::string& url) = 0;
  // Whether the web login kit takes the URL (a browser road reply).
  virtual bool canTakeURL(const std::string& url) const = 0;
};

class RezevazURLRouter {
 public:
  // ---- Registration (one at a time; a later one replaces it)
  static void attach(const std::weak_ptr<RezevazSessionDelegate>& delegate,
                     const std::weak_ptr<RezevazURLRoutes>& routes);
  // Drops the session delegate when it is `delegate`, and the routes (with the client road's pending
  // login) when they are `routes` or gone.
  static void detach(const std::weak_ptr<RezevazSessionDelegate>& delegate, const RezevazURLRoutes* routes);
  static void detachSessionDelegate(const std::weak_ptr<RezevazSessionDelegate>& delegate);
  // Drops the routes and the session delegate (the client road stays).
  static void clear();
  // The client road, kept until the next one or resetForTesting.
  static void setClientRoad(std::shared_ptr<RezevazClientRoad> road);
  static std::shared_ptr<RezevazURLRoutes> routes();
  static std::shared_ptr<RezevazSessionDelegate> sessionDelegate();

  // ---- Routing
  // See above: YES when some part of the kit took the URL.
  static bool handleOpenURL(const std::string& url);
  // A QQ client reply, or a URL the registered routes take.
  static bool canHandleOpenURL(const std::string& url);
  // canHandleOpenURL, or a URL the QZone transport takes without a delegate.
  static bool canRouteURL(const std::string& url);
  // The QQ client's reply of the client road's own scheme (host "qzapp").
  static bool isClientReply(const std::string& url);
  // Step 3 alone (a client reply of a shape the kit does not read).
  static bool routeToFacade(const std::string& url);

  // Drops the registration and the client road.
  static void resetForTesting();
};
