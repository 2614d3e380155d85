#pragma once
// Internal: the process-wide state all requests share, made once, never destroyed (so a request
// finishing during exit still finds it), each part under its named lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/operation_queue.h"
#include "platform/base/runloop.h"
#include "platform/base/thread.h"
#include "platform/base/timer.h"
#include "platform/net/cookie_store.h"
#include "src/Libs/HCHTTP/connection/HCMainHandOver.h"
#include "src/Libs/HCHTTP/connection/HCNetworkActivity.h"
#include "src/Libs/HCHTTP/connection/HCNetworkThread.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/transfer/HCBandwidthMeter.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPResponseHeaders.h"

class Reachability;

namespace hchttp::detail {

struct Shared {
  static Shared& get();

  // Connections: the pool, the numbers, the running-stream count and the activity indicator.
  base::RecursiveLock connectionsLock{"connections"};
  HCConnectionPool pool{connectionsLock};
  HCNetworkActivity activity{connectionsLock};

  base::RecursiveLock progressLock{"progress"};

  HCBandwidthMeter bandwidth;
  // Mobile-data throttling, under bandwidthLock: the probe, and while it is on the monitor started
  // for it and the observer of its changes.
  base::Lock bandwidthLock{"bandwidth"};
  std::function<bool()> wwanProbe;  // none: ask the reachability monitor
  std::shared_ptr<Reachability> reachability;
  std::shared_ptr<const void> reachabilityObserver;

  // The cookies received in this session, bounded and keyed as the cookie store keeps them, so a reply
  // with thousands of cookies costs the network thread no scan of the whole list per cookie.
  base::RecursiveLock sessionCookiesLock{"sessionCookies"};
  std::optional<net::CookieList> sessionCookies;

  base::RecursiveLock sessionCredentialsLock{"sessionCredentials"};
  std::vector<HCSessionCredentials> sessionCredentials, sessionProxyCredentials;
  base::RecursiveLock delegateAuthenticationLock{"delegateAuthentication"};

  // The class lock: the network thread, the default User-Agent.
  std::mutex classLock;
  HCNetworkThread networkThread{classLock};
  std::optional<std::optional<std::string>> defaultUserAgent;  // outer: built yet
  std::function<HCHTTPRequest::DeviceFacts()> deviceFacts;
  std::shared_ptr<HCCacheDelegate> defaultCache;

  std::atomic<double> defaultTimeOutSeconds{10.0};

  base::OperationQueue queue{"HCHTTPRequest"};

  Shared();
};

// The network thread's run loop, starting the thread on first use.
std::shared_ptr<base::RunLoop> networkRunLoop();

// Closes a stream on the thread of the loop it belongs to.
void closeStream(const std::shared_ptr<net::ReadStream>& stream, const std::shared_ptr<base::RunLoop>& loop);

}  // namespace hchttp::detail

namespace hchttp::detail {
// Sets a progress indicator to done/total (0 when total is 0) under the progress lock; nothing for none.
void setProgressIndicator(const std::shared_ptr<HCProgressDelegate>& indicator, double done, double total);

// Whether two URLs share scheme, host and port (the default port of the scheme when none is given).
bool sameOrigin(const base::URL& a, const base::URL& b);
}  // namespace hchttp::detail
