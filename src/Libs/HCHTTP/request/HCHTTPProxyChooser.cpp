/*
 * Decides which proxy a request goes through and, when a PAC script decides it, gets and runs that
 * script. choose() ranks the caller's own proxy first, then a script the caller named, then the
 * device's settings, which systemProxiesForURL turns into a list. fetchScript either reads a file
 * script on a worker or loads an http(s) script with a request of its own, whose completion lands
 * in scriptDownloaded. Both routes end in startAfterRunningScript, which runs the script through
 * runScript and hops back to the request's thread to call steps_.start. While a download runs,
 * download_ holds it and the shared queue has one extra slot, given back by endDownload or
 * cancelDownload.
 */
#include "src/Libs/HCHTTP/request/HCHTTPProxyChooser.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>

#include "platform/base/dispatch.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/transfer/HCStringEncoding.h"

namespace {
// The longest a PAC script may take to read and run (or the request's time-out, when shorter).
constexpr double kMaxPACBudgetSeconds = 10;
}  // namespace

HCProxyChoice HCHTTPProxyChooser::choose(bool callerChoseProxy, const std::optional<base::URL>& scriptURL,
                                         const std::optional<base::URL>& url) {
  HCProxyChoice choice;
  // A caller's proxy wins over everything: the default choice, Kind::AsSet, leaves the request as
  // set.
  if (callerChoseProxy) return choice;
  if (scriptURL) {
    choice.kind = HCProxyChoice::Kind::Script;
    choice.script = scriptURL;
    return choice;
  }
  // With no URL there is nothing to ask the settings about, and the result is handled like
  // unavailable settings.
  auto list = url ? systemProxiesForURL(*url) : std::nullopt;
  // Only the first entry is looked at. An automatic configuration there turns the choice into a
  // script to run, just as if the caller had named it.
  if (list && !list->empty() && list->front().type == net::kProxyTypeAutoConfigurationURL) {
    if (auto script = base::URL::parse(list->front().autoConfigurationURL)) {
      choice.kind = HCProxyChoice::Kind::Script;
      choice.script = std::move(script);
      return choice;
    }
    list->clear();  // an automatic configuration without a usable URL: no proxy
  }
  // An absent list (no settings or no URL) fails the request. An empty list keeps Kind::AsSet, so
  // the request goes without a proxy. Otherwise the first entry is the proxy.
  if (!list) {
    choice.kind = HCProxyChoice::Kind::Unavailable;
  } else if (!list->empty()) {
    choice.kind = HCProxyChoice::Kind::Proxy;
    choice.proxy = list->front();
  }
  return choice;
}

std::optional<std::vector<net::ProxyEntry>> HCHTTPProxyChooser::systemProxiesForURL(
    const base::URL& /*url*/) {
  // The URL is not consulted: every URL gets the same answer from the device's current settings.
  auto settings = device::Environment::shared().proxySettings();
  if (!settings) return std::nullopt;
  net::ProxyEntry entry;
  // When settings exist the list holds exactly one entry. For Mode::None, or a manual mode with an
  // empty host or a port of 0, that entry is default-constructed.
  switch (settings->mode) {
    case device::ProxySettings::Mode::None:
      break;
    case device::ProxySettings::Mode::Manual:
      if (!settings->host.empty() && settings->port > 0) {
        entry.type = net::kProxyTypeHTTP;
        entry.host = settings->host;
        entry.port = settings->port;
      }
      break;
    case device::ProxySettings::Mode::Automatic:
      entry.type = net::kProxyTypeAutoConfigurationURL;
      entry.autoConfigurationURL = settings->autoConfigurationURL;
      break;
  }
  return std::vector<net::ProxyEntry>{entry};
}

double HCHTTPProxyChooser::scriptBudget(double timeOutSeconds) {
  // A 30 s time-out gives 10 s and a 4 s time-out gives 4 s. A time-out of 0 or less gives the
  // full 10 s.
  return timeOutSeconds > 0 ? std::min<double>(timeOutSeconds, kMaxPACBudgetSeconds) : kMaxPACBudgetSeconds;
}

base::ErrorOr<std::vector<net::ProxyEntry>> HCHTTPProxyChooser::proxiesFromScriptFile(const std::string& path,
                                                                                      const base::URL& url,
                                                                                      double budgetSeconds) {
  // The budget covers the read as well: the time spent reading is taken off what the script may
  // use to run.
  auto started = std::chrono::steady_clock::now();
  // Reading stops at net::kMaxPACScriptSize. A read failure is returned as the error, which
  // firstProxyFromScriptFile logs.
  auto bytes = base::files::readRegularFile(path, net::kMaxPACScriptSize);
  if (!bytes) return bytes.error();
  // An empty file names no proxy and is not an error.
  if (bytes->empty()) return std::vector<net::ProxyEntry>{};
  // With a 10 s budget, a read that took 0.3 s leaves 9.7 s for the script.
  double left =
      budgetSeconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (left <= 0) {
    return base::Error::make(net::kPACErrorDomain, net::kPACScriptTimedOut,
                             "reading \"" + path + "\" took longer than the script's time budget");
  }
  // The bytes are tried as UTF-8 first, then as ISO Latin-1. Bytes that neither encoding decodes
  // name no proxy rather than an error.
  auto text = HCDecodeText(bytes->view(), HCUTF8StringEncoding);
  if (!text) text = HCDecodeText(bytes->view(), HCISOLatin1StringEncoding);
  if (!text) return std::vector<net::ProxyEntry>{};
  return net::proxiesForAutoConfigurationScript(*text, url, left);
}

std::optional<net::ProxyEntry> HCHTTPProxyChooser::firstProxyFromScript(
    const std::optional<std::string>& script, const base::URL& url, double budgetSeconds) {
  // A script that could not be had, given as an absent string, names no proxy.
  if (!script) return std::nullopt;
  auto proxies = net::proxiesForAutoConfigurationScript(*script, url, budgetSeconds);
  // A script that fails and one that names no proxy are treated alike.
  if (!proxies || proxies->empty()) return std::nullopt;
  return proxies->front();
}

// ---- Getting and running the script

namespace {
std::shared_ptr<HCHTTPRequest> shared(HCHTTPRequest& me) {
  // The hop closures hold the request strongly through this, so the request outlives any hop still
  // queued for it.
  return std::static_pointer_cast<HCHTTPRequest>(me.shared_from_this());
}
}  // namespace

void HCHTTPProxyChooser::fetchScript(HCHTTPRequest& me) {
  // The script URL's lowercased scheme picks the route: a file URL is read on a worker, http or
  // https is downloaded, and any other scheme or no URL starts the request as set.
  auto pac = me.PACurl();
  std::string scheme = pac ? base::lowercaseString(pac->scheme()) : std::string();
  double budget = scriptBudget(me.timeOutSeconds());
  if (pac && pac->isFileURL()) {
    // The path, the target URL and the budget are captured by value, so the worker reads none of
    // the request's fields.
    startAfterRunningScript(me, [path = pac->path(), target = *me.url(), budget] {
      return firstProxyFromScriptFile(path, target, budget);
    });
    return;
  }
  if (scheme != "http" && scheme != "https") {
    steps_.start(me, std::nullopt);
    return;
  }
  auto request = HCHTTPRequest::requestWithURL(*pac);
  // The mark keeps the download from choosing a proxy of its own.
  steps_.markScriptRequest(*request);
  // The download gets the request's own time-out, while running the script gets the budget capped
  // at 10 s.
  request->setTimeOutSeconds(me.timeOutSeconds());
  // A synchronous request downloads and runs the script on the calling thread, with no worker and
  // no extra queue slot, then starts at once. A failed download or a missing URL starts it as set.
  if (me.isSynchronous()) {
    request->startSynchronous();
    std::optional<net::ProxyEntry> proxy;
    if (auto url = me.url(); !request->error() && url)
      proxy = firstProxyFromScript(request->responseString(), *url, budget);
    steps_.start(me, std::move(proxy));
    return;
  }
  // The extra slot is taken before the download is queued, so the waiting request does not hold
  // the only slot the download needs.
  beginDownload(request);
  request->setQueuePriority(base::OperationQueuePriority::High);
  // Both references are weak, so the completion block keeps neither request alive and does nothing
  // once either is gone.
  std::weak_ptr<HCHTTPRequest> weak = shared(me);
  std::weak_ptr<HCHTTPRequest> weakPAC = request;
  // The chooser lives as long as its request, which the block finds first.
  auto done = [this, weak, weakPAC] {
    auto outer = weak.lock();
    auto pacRequest = weakPAC.lock();
    if (outer && pacRequest) scriptDownloaded(*outer, pacRequest);
  };
  // Success and failure both go through scriptDownloaded, which tells them apart by the download's
  // error.
  request->setCompletionBlock(done);
  request->setFailedBlock(done);
  request->startAsynchronous();
}

void HCHTTPProxyChooser::scriptDownloaded(HCHTTPRequest& me, const std::shared_ptr<HCHTTPRequest>& download) {
  // The request's cancelledLock orders this against cancelDownload, so a download dropped
  // meanwhile is seen as no longer this chooser's.
  std::lock_guard lock(lock_);
  if (!endDownload(download)) return;  // dropped meanwhile
  auto url = me.url();
  if (download->error() || !url) {
    steps_.start(me, std::nullopt);
    return;
  }
  double budget = scriptBudget(me.timeOutSeconds());
  // The response text is decoded here, on the request's thread; only that string goes to the
  // worker.
  startAfterRunningScript(me, [script = download->responseString(), target = *url, budget] {
    return firstProxyFromScript(script, target, budget);
  });
}

// The request starts on its own thread after the script ran, through the proxy it named, or without
// one when anything failed.
void HCHTTPProxyChooser::startAfterRunningScript(HCHTTPRequest& me,
                                                 std::function<std::optional<net::ProxyEntry>()> run) {
  // The way back is made before the worker starts: a worker out of memory still starts the request.
  auto chosen = std::make_shared<std::optional<net::ProxyEntry>>();
  // chosen is shared: the worker fills it, and the hop moves it into start. keep holds the request
  // alive until the hop has run.
  auto back = steps_.prepareOnRequestThread(
      me, [keep = shared(me), steps = steps_, chosen] { steps.start(*keep, std::move(*chosen)); });
  runScript(std::move(run), [chosen, back = std::move(back)](std::optional<net::ProxyEntry> proxy) {
    *chosen = std::move(proxy);
    back();
  });
}

void HCHTTPProxyChooser::changeQueueSlots(int delta) {
  hchttp::detail::Shared& s = hchttp::detail::Shared::get();
  std::lock_guard connections(s.connectionsLock);
  // A limit of 4 becomes 5 while a download runs, and 4 again when the download ends or is
  // cancelled.
  s.queue.setMaxConcurrentOperationCount(s.queue.maxConcurrentOperationCount() + delta);
}

void HCHTTPProxyChooser::beginDownload(std::shared_ptr<HCHTTPRequest> download) {
  // Each beginDownload is matched by exactly one slot given back, either in endDownload or in
  // cancelDownload, because both empty download_ when they give one back.
  download_ = std::move(download);
  changeQueueSlots(+1);
}

bool HCHTTPProxyChooser::endDownload(const std::shared_ptr<HCHTTPRequest>& download) {
  // A download that was cancelled or replaced no longer matches download_, so its late completion
  // gives back no slot and runs no script.
  if (!download_ || download_ != download) return false;
  changeQueueSlots(-1);
  download_.reset();
  return true;
}

void HCHTTPProxyChooser::cancelDownload() {
  // download_ is emptied before the cancel, so a completion block that still arrives finds nothing
  // in endDownload.
  auto download = std::move(download_);
  download_.reset();
  if (!download) return;
  download->clearDelegatesAndCancel();
  changeQueueSlots(-1);
}

std::optional<net::ProxyEntry> HCHTTPProxyChooser::firstProxyFromScriptFile(const std::string& path,
                                                                            const base::URL& url,
                                                                            double budgetSeconds) {
  auto proxies = proxiesFromScriptFile(path, url, budgetSeconds);
  // The worker has no other way to report the error, so it is logged here and the request goes
  // without a proxy.
  if (!proxies) {
    base::logf(base::LogLevel::Warning, "PAC file not used, the request goes without a proxy: %@",
               proxies.error()->localizedDescription());
    return std::nullopt;
  }
  if (proxies->empty()) return std::nullopt;
  return proxies->front();
}

void HCHTTPProxyChooser::runScript(std::function<std::optional<net::ProxyEntry>()> run,
                                   std::function<void(std::optional<net::ProxyEntry>)> chosen) {
  // The work runs on a global dispatch queue, off the network thread, and chosen is called on that
  // same worker.
  base::dispatchGlobal([run = std::move(run), chosen = std::move(chosen)] {
    std::optional<net::ProxyEntry> proxy;
    try {
      proxy = run();
    } catch (const std::bad_alloc&) {
      proxy.reset();  // no memory to run it: none, as for a script that fails
    }
    // chosen is called in every case that returns or throws bad_alloc, so the request is started
    // even when the run ran out of memory.
    chosen(std::move(proxy));
  });
}
