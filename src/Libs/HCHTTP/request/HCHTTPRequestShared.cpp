// The process-wide state all requests share, the network thread's run loop and the helpers every
// request step uses.

#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"

#include "platform/base/strings.h"

namespace hchttp::detail {

// Static local initialisation is thread-safe, so concurrent first calls still build only one
// Shared.
Shared& Shared::get() {
  static Shared& shared = *new Shared;
  return shared;
}

Shared::Shared() {
  queue.setMaxConcurrentOperationCount(4);
}

std::shared_ptr<base::RunLoop> networkRunLoop() {
  return Shared::get().networkThread.runLoop();
}

void closeStream(const std::shared_ptr<net::ReadStream>& stream, const std::shared_ptr<base::RunLoop>& loop) {
  if (!stream) return;
  // With no loop, or when already on the loop's thread, the stream closes at once. Otherwise the
  // close is queued in both the common modes and the request mode, so it runs whichever of them
  // the loop is in, and the captured pointer keeps the stream alive until then.
  if (!loop || loop == base::RunLoop::current()) {
    stream->close();
  } else {
    loop->perform([stream] { stream->close(); }, base::kCommonModes);
    loop->perform([stream] { stream->close(); }, HCHTTPRequestRunLoopMode);
  }
}

bool sameOrigin(const base::URL& a, const base::URL& b) {
  auto port = [](const base::URL& u, const std::string& scheme) {
    return u.port().value_or(scheme == "https" ? 443 : scheme == "http" ? 80 : 0);
  };
  std::string sa = base::lowercaseString(a.scheme()), sb = base::lowercaseString(b.scheme());
  return sa == sb && base::lowercaseString(a.host()) == base::lowercaseString(b.host()) &&
         port(a, sa) == port(b, sb);
}

void setProgressIndicator(const std::shared_ptr<HCProgressDelegate>& indicator, double done, double total) {
  if (!indicator) return;
  std::lock_guard lock(Shared::get().progressLock);
  // For example, 50 done of 200 gives 0.25, and a total of 0 or less gives 0.
  indicator->setProgress(total > 0 ? static_cast<float>(done / total) : 0.0f);
}

}  // namespace hchttp::detail
