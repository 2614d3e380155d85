#pragma once
// HCHTTPProxyChooser: the choice of a request's proxy. The caller's proxy (a host or a port set on
// the request) comes first, then a PAC script the caller named, then the device's settings (a manual
// proxy, or a PAC script by URL). A script is read from a file, or loaded over http(s) by a request of
// its own, and run for the request's URL on a worker (never on the network thread); its first proxy
// is taken.
//
// Ownership and threads. A request holds one chooser. The decisions (choose, the script helpers) are
// pure and run on any thread. Getting and running a script is the chooser's: it holds the script
// request and one extra slot of the shared queue while it runs (so the request waiting for the script
// cannot starve it of a slot); its members run on the request's thread with the request's
// cancelledLock held (the end of a download takes it), and the request starts through its own steps,
// which it gives the chooser.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error_or.h"
#include "platform/base/thread.h"
#include "platform/base/url.h"
#include "platform/net/pac.h"

class HCHTTPRequest;

// What a request goes through: as set (the caller's proxy, or none), the proxy `proxy` names, a
// script to run first, or nothing (the device's settings are unavailable: the request fails).
struct HCProxyChoice {
  enum class Kind { AsSet, Proxy, Script, Unavailable };
  Kind kind = Kind::AsSet;
  net::ProxyEntry proxy;            // Kind::Proxy
  std::optional<base::URL> script;  // Kind::Script
  bool operator==(const HCProxyChoice&) const = default;
};

class HCHTTPProxyChooser {
 public:
  // The first decision for a request to `url`: `callerChoseProxy` when a host or port is set on it,
  // `scriptURL` the PAC script it names.
  static HCProxyChoice choose(bool callerChoseProxy, const std::optional<base::URL>& scriptURL,
                              const std::optional<base::URL>& url);
  // The proxies the device's settings give for a URL (none: the settings are unavailable).
  static std::optional<std::vector<net::ProxyEntry>> systemProxiesForURL(const base::URL& url);
  // The longest a script may take to read and run: the request's time-out, at most 10 s.
  static double scriptBudget(double timeOutSeconds);
  // Reads the script file (a regular file of at most the script bound; a pipe or a device is refused
  // without waiting on it) and runs it for `url`, all within `budgetSeconds`. Blocks the caller.
  static base::ErrorOr<std::vector<net::ProxyEntry>> proxiesFromScriptFile(const std::string& path,
                                                                           const base::URL& url,
                                                                           double budgetSeconds);
  // The first proxy a script names for `url`; none for no script or a script that fails.
  static std::optional<net::ProxyEntry> firstProxyFromScript(const std::optional<std::string>& script,
                                                             const base::URL& url, double budgetSeconds);
  // The same for a script file; a file that cannot be read or run is logged and names none.
  static std::optional<net::ProxyEntry> firstProxyFromScriptFile(const std::string& path,
                                                                 const base::URL& url, double budgetSeconds);
  // Runs `run` (reading and running a script) on a worker, so however long it takes it holds up no
  // request of the network thread, then hands what it chose to `chosen` on that worker: none when the
  // run had no memory, as for a script that fails.
  static void runScript(std::function<std::optional<net::ProxyEntry>()> run,
                        std::function<void(std::optional<net::ProxyEntry>)> chosen);

  // ---- Getting and running the script (request's thread) ----
  // The request's own steps the chooser goes on with.
  struct Steps {
    // Starts `me` on its thread through `proxy` (none: the proxy as set), taking its cancelledLock.
    void (*start)(HCHTTPRequest& me, std::optional<net::ProxyEntry> proxy);
    // Makes, with all its memory, the hop that runs `fn` on `me`'s thread: calling what it returns
    // hands it over without allocating.
    std::function<void()> (*prepareOnRequestThread)(HCHTTPRequest& me, std::function<void()> fn);
    // Marks `download` as a request that loads a script for another.
    void (*markScriptRequest)(HCHTTPRequest& download);
  };
  // For a request whose cancelledLock is `lock` and whose steps are `steps`.
  HCHTTPProxyChooser(base::RecursiveLock& lock, Steps steps) : lock_(lock), steps_(steps) {}
  HCHTTPProxyChooser(const HCHTTPProxyChooser&) = delete;
  HCHTTPProxyChooser& operator=(const HCHTTPProxyChooser&) = delete;

  // Whether the request this chooser belongs to loads a script for another (it reports on the
  // network thread and chooses no proxy itself).
  bool isScriptRequest() const { return isScriptRequest_; }
  void setScriptRequest() { isScriptRequest_ = true; }
  // Gets the PAC script `me` names and starts `me` through the proxy it names for `me`'s URL, or as
  // set when it names none or cannot be had: a file is read and run on a worker; one over http(s) is
  // loaded by a request of its own (at once for a synchronous request), then run on a worker; with
  // any other scheme the request starts at once.
  void fetchScript(HCHTTPRequest& me);
  // Drops a running download (its listeners cleared, cancelled, the slot given back).
  void cancelDownload();

 private:
  // The script's download for `me` ended: it runs, unless the download is no longer this chooser's
  // (dropped meanwhile); a download that failed starts the request as it is.
  void scriptDownloaded(HCHTTPRequest& me, const std::shared_ptr<HCHTTPRequest>& download);
  // Runs `run` (reading and running a script) on a worker, then starts `me` on its own thread
  // through the proxy it chose, if any.
  void startAfterRunningScript(HCHTTPRequest& me, std::function<std::optional<net::ProxyEntry>()> run);
  // Takes the running download and the queue's extra slot.
  void beginDownload(std::shared_ptr<HCHTTPRequest> download);
  // The download ended: false when it is no longer this chooser's (dropped meanwhile); else the
  // slot is given back and the download let go of.
  bool endDownload(const std::shared_ptr<HCHTTPRequest>& download);
  static void changeQueueSlots(int delta);

  base::RecursiveLock& lock_;
  Steps steps_;
  bool isScriptRequest_ = false;
  std::shared_ptr<HCHTTPRequest> download_;
};
