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
#include "src/Libs/HCHTTP/core/HCBandwidthMeter.h"
#include "src/Libs/HCHTTP/core/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/core/HCNetworkActivity.h"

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
  std::shared_ptr<base::RunLoop> networkLoop;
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

// Runs fn on the main thread: inline when already there (outside an AnswerWhereStarted), else queued
// without waiting.
void onMain(std::function<void()> fn);

// Held by a request's thread around each turn it takes (a stream event, a timer tick, a hop to the
// request's thread). Blocks that onMain() queues during the turn take their place in the main loop
// at once, so their order among all other main-thread work is unchanged, but the main loop is woken
// only once the outermost batch ends: after the turn, when the request's lock is free again. So the
// main thread neither wakes once per callback of a turn nor wakes only to wait for that lock.
class MainWakeBatch {
 public:
  MainWakeBatch();
  ~MainWakeBatch();
  MainWakeBatch(const MainWakeBatch&) = delete;
  MainWakeBatch& operator=(const MainWakeBatch&) = delete;
};

// Held while a request answers from its download cache on the thread that started it, inside its
// start() (on the caller's thread, not a turn of the request's own). What onMain() gets meanwhile is
// queued on the main loop even when that thread is the main thread, so the listeners hear of the
// request on a later pass of the main loop, after the call that started it returned, in the order
// of the calls: as when the network thread answers.
class AnswerWhereStarted {
 public:
  AnswerWhereStarted();
  ~AnswerWhereStarted();
  AnswerWhereStarted(const AnswerWhereStarted&) = delete;
  AnswerWhereStarted& operator=(const AnswerWhereStarted&) = delete;
};

// Whether this thread is inside a request's turn (a MainWakeBatch) or an AnswerWhereStarted: a
// request started from there takes the network thread, never nested in the work of another.
bool insideRequestWork();

}  // namespace hchttp::detail

namespace hchttp::detail {
// Whether two URLs share scheme, host and port (the default port of the scheme when none is given).
bool sameOrigin(const base::URL& a, const base::URL& b);
// The START of a "Content-Range: bytes START-END/TOTAL" header (TOTAL may be "*"; decimal, START and
// END 64 bits at most, START <= END < TOTAL); none when the header has another form.
std::optional<uint64_t> contentRangeStart(const std::string& header);
// "Content-Length" is decimal digits (a leading 0 is no octal prefix, "0x" no hex one); anything else,
// or a value past 64 bits, counts as no length.
std::optional<unsigned long long> parseContentLength(const std::optional<std::string>& header);
// "timeout=T, max=M": T after a leading "timeout=", M after the first "max="; 0 when absent.
std::pair<int, int> scanKeepAlive(std::string_view header);
}  // namespace hchttp::detail
