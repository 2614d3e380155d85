#pragma once
// HCRequestProxies: proxy discovery for a request: a PAC script fetched (by a request of its own
// that reports on the network thread) or read from a file, run on a worker, and the proxy it names
// taken for the request, which then starts on its own thread.
//
// Threads. fetchPACFile and useProxy run on the request's thread; finishedDownloadingPACFile on the
// network thread; the script runs on a worker, never on the network thread.

#include <functional>
#include <memory>
#include <optional>

#include "platform/net/pac.h"

class HCHTTPRequest;

class HCRequestProxies {
 public:
  HCRequestProxies() = delete;

  static void fetchPACFile(HCHTTPRequest& r);
  static void finishedDownloadingPACFile(HCHTTPRequest& r, const std::shared_ptr<HCHTTPRequest>& pacRequest);
  static void useProxy(HCHTTPRequest& r, const net::ProxyEntry& proxy);

  // Runs `run` (reading and running a PAC script) on a worker, then starts the request on its own
  // thread through the proxy it chose, if any.
  static void startAfterRunningScript(HCHTTPRequest& r, std::function<std::optional<net::ProxyEntry>()> run);
};
