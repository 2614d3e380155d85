// A request's read stream: its kept-alive connection, its scheduling, and the background task.

#include "src/Libs/HCHTTP/request/HCRequestStreams.h"

#include "platform/base/ascii.h"
#include "platform/base/clock.h"
#include "platform/ui/application.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"

using hchttp::detail::Shared;

// Builds the pool's key for `url`; the port is 0 when the URL has none. For https, `trust` joins
// these parts with NUL bytes: the certificate check ("validating" or "any"), the default extra CA
// file, the client identity's certificate and key files, and then each client certificate. A
// pooled connection matches only when every part matches. For example, an https target that
// validates and has no identity gets "validating", a NUL, then the CA file name.
HCConnectionPool::Target HCRequestStreams::connectionTarget(const base::URL& url,
                                                            bool validatesSecureCertificate,
                                                            const HCGuarded<HCRequestIdentity>& identity) {
  HCConnectionPool::Target target;
  target.host = url.host();
  target.scheme = base::asciiLower(url.scheme());
  target.port = url.port().value_or(0);
  // Other schemes keep an empty `trust`, so trust settings split only https connections.
  if (target.scheme != "https") return target;
  std::string& key = target.trust;
  key = validatesSecureCertificate ? "validating" : "any";
  // The separators keep neighbouring parts apart: without them "a"+"bc" and "ab"+"c" would give
  // the same key.
  key += '\0';
  key += net::ReadStream::defaultExtraCAFile();
  // The identity is read inside `with`, under its guard, so this may run while another thread
  // changes it.
  identity.with([&](const HCRequestIdentity& id) {
    if (!id.clientCertificateIdentity) return;
    for (const std::string* part :
         {&id.clientCertificateIdentity->certificateFile, &id.clientCertificateIdentity->privateKeyFile}) {
      key += '\0';
      key += *part;
    }
    for (const auto& f : id.clientCertificates) {
      key += '\0';
      key += f;
    }
  });
  return target;
}

HCRequestConnection::Stream HCRequestStreams::chooseConnection(HCRequestConnection& connection,
                                                               const HCConnectionPool::Target& target,
                                                               bool& attemptPersistent) {
  // Without a host or scheme there is nothing to pool by. The record is dropped and
  // `attemptPersistent` is cleared, and the caller sees that through the reference.
  if (target.host.empty() || target.scheme.empty()) {
    connection.forgetRecord();
    attemptPersistent = false;
  }
  if (!attemptPersistent) return {};
  return connection.choose(Shared::get().pool, target, base::now());
}

void HCRequestStreams::scheduleReadStream(HCRequestConnection& connection, const std::string& mode,
                                          HCRequestWatchdog& watchdog) {
  // Only a scheduling that `schedule` reports as done counts as activity for the time-out.
  if (connection.schedule(mode, Shared::get().activity)) watchdog.noteActivity(base::now());
}

void HCRequestStreams::unscheduleReadStream(HCRequestConnection& connection, const std::string& mode) {
  connection.unschedule(mode, Shared::get().activity);
}

// ---- Background tasks (the platform's tasks are begun and ended on the main thread)

void HCRequestStreams::beginBackgroundTask(const std::shared_ptr<base::Operation>& request,
                                           std::atomic<long>& task) {
  // The expiration handler holds the request weakly, so a pending background task does not keep a
  // finished request alive.
  std::weak_ptr<base::Operation> weak = request;
  auto expired = [weak] {
    if (auto r = weak.lock()) r->cancel();
  };
  // Aliasing pointer: it shares the request's ownership but points at its `task` member. When the
  // request is gone, `lock()` fails and nothing touches the freed member.
  std::weak_ptr<std::atomic<long>> slot = std::shared_ptr<std::atomic<long>>(request, &task);
  hchttp::detail::onMain([task = std::move(slot), expired = std::move(expired)] {
    auto slot = task.lock();
    // A request that is already gone, or a task that was already begun, begins no second platform
    // task.
    if (!slot || *slot != ui::Application::kInvalidBackgroundTask) return;
    *slot = ui::Application::sharedApplication().beginBackgroundTask([task, expired] {
      // The background time ran out first: the task ends and the request is cancelled.
      auto slot = task.lock();
      if (!slot) return;
      // The id is swapped out first, so expiration and endBackgroundTask end a given id at most
      // once between them.
      long id = slot->exchange(ui::Application::kInvalidBackgroundTask);
      if (id != ui::Application::kInvalidBackgroundTask) {
        ui::Application::sharedApplication().endBackgroundTask(id);
        expired();
      }
    });
  });
}

void HCRequestStreams::endBackgroundTask(const std::shared_ptr<base::Operation>& request,
                                         std::atomic<long>& task) {
  // The strong aliasing pointer keeps the request, and with it `task`, alive until the main thread
  // has run this block.
  hchttp::detail::onMain([task = std::shared_ptr<std::atomic<long>>(request, &task)] {
    long id = task->exchange(ui::Application::kInvalidBackgroundTask);
    if (id != ui::Application::kInvalidBackgroundTask)
      ui::Application::sharedApplication().endBackgroundTask(id);
  });
}
