#include "tools/phone/keep_pace.h"

#include <chrono>
#include <thread>

namespace phone {

bool keepPace(base::VirtualClock& clock, ui::TestDriver& driver, const hotspot::StaticHost& host,
              const SpeedUtil& speedUtil, double step, double realDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realDeadline);
  auto caughtUp = [&] {
    auto body = host.lastDownload();
    if (!body || !body->started()) return false;
    const uint64_t sent = body->sent();
    return (sent >= body->dueAt(clock.now()) || body->ended()) && speedUtil.receivedBytes() >= sent;
  };
  for (;;) {
    driver.runPending();
    if (!speedUtil.isRunning()) return true;
    if (caughtUp()) {
      clock.advance(step);
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
}

}  // namespace phone
