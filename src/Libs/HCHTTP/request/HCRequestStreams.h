#pragma once
// HCRequestStreams: the read stream a request runs on: the kept-alive connection it takes (a pooled
// one with the same trust settings, or a new one), its scheduling on the request's run loop, counted
// in the process's network activity, and the platform background task of a request that continues in
// the background. Each step takes the parts of the request it works on.
//
// Threads. The request's thread, with the request's cancelledLock held (trustKey from any thread: it
// reads the identity under its own lock); the background task is begun and ended on the main thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/operation_queue.h"
#include "platform/base/url.h"
#include "src/Libs/HCHTTP/connection/HCConnectionPool.h"
#include "src/Libs/HCHTTP/connection/HCRequestConnection.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestSettings.h"
#include "src/Libs/HCHTTP/request/HCRequestWatchdog.h"
#include "src/Libs/HCHTTP/transfer/HCGuarded.h"

class HCRequestStreams {
 public:
  HCRequestStreams() = delete;

  // The platform background task of `request`, its id kept in `task`, a member of the request (held
  // weakly by the begun task, through the request: a request gone by then begins none). When the
  // background time runs out first the task ends and the request is cancelled on the main thread.
  static void beginBackgroundTask(const std::shared_ptr<base::Operation>& request, std::atomic<long>& task);
  static void endBackgroundTask(const std::shared_ptr<base::Operation>& request, std::atomic<long>& task);

  // The read stream's scheduling on its loop in `mode`; scheduling it now counts as a sign of life
  // (`watchdog`).
  static void scheduleReadStream(HCRequestConnection& connection, const std::string& mode,
                                 HCRequestWatchdog& watchdog);
  static void unscheduleReadStream(HCRequestConnection& connection, const std::string& mode);

  // The pool's target for `url`: host, lower-case scheme and port; for https the trust settings
  // (see HCConnectionRecord) made from the certificate check and the client identity.
  static HCConnectionPool::Target connectionTarget(const base::URL& url, bool validatesSecureCertificate,
                                                   const HCGuarded<HCRequestIdentity>& identity);
  // The connection's record for `target` when the request keeps its connection (a target without a
  // host or a scheme turns `attemptPersistent` off and lets the record go): answers the stream the
  // record's connection was last used by, which the caller closes once its new one is open.
  static HCRequestConnection::Stream chooseConnection(HCRequestConnection& connection,
                                                      const HCConnectionPool::Target& target,
                                                      bool& attemptPersistent);
};
