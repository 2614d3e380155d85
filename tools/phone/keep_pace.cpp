/*
 * Moves the virtual clock on by `step` only after runUntil finds the host's last download on
 * schedule and every byte it sent taken in by the app. It stops when the test ends, or fails at
 * the real deadline.
 */
#include "tools/phone/keep_pace.h"

#include <chrono>

namespace phone {

bool keepPace(base::VirtualClock& clock, ui::TestDriver& driver, const hotspot::StaticHost& host,
              const SpeedUtil& speedUtil, double step, double realDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realDeadline);
  auto caughtUp = [&] {
    auto body = host.lastDownload();
    if (!body || !body->started()) return false;
    const uint64_t sent = body->sent();
    // An ended body counts as caught up even below its due count, so a finished download never
    // holds the clock.
    return (sent >= body->dueAt(clock.now()) || body->ended()) && speedUtil.receivedBytes() >= sent;
  };
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    // The clock holds while the host and the app catch up.
    if (!driver.runUntil([&] { return !speedUtil.isRunning() || caughtUp(); }, left, [] { return true; }))
      return false;
    if (!speedUtil.isRunning()) return true;
    clock.advance(step);
  }
}

}  // namespace phone
