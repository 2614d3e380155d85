#pragma once
// HCRequestStreams: the read stream a request runs on: choosing its connection (a pooled one with
// the same trust settings, or a new one), scheduling it on the request's run loop and taking it off,
// and the platform background task of a request that continues in the background.
//
// Threads. The request's thread, with the request's cancelledLock held (trustKey from any thread:
// it reads the settings and the identity under its own lock).

#include <memory>
#include <string>

#include "platform/base/runloop.h"
#include "platform/net/read_stream.h"

class HCHTTPRequest;

class HCRequestStreams {
 public:
  HCRequestStreams() = delete;

  // The platform background task of a request that continues in the background.
  static void beginBackgroundTask(HCHTTPRequest& r);
  static void endBackgroundTask(HCHTTPRequest& r);

  // The read stream: its connection (a pooled one or a new one) and its scheduling on the
  // request's run loop.
  static void scheduleReadStream(HCHTTPRequest& r);
  static void unscheduleReadStream(HCHTTPRequest& r);

  // The trust settings an https connection of this request is made with (see HCConnectionRecord).
  static std::string trustKey(const HCHTTPRequest& r);
  static void chooseConnection(HCHTTPRequest& r, std::shared_ptr<net::ReadStream>& oldStream,
                               std::shared_ptr<base::RunLoop>& oldLoop);
};
