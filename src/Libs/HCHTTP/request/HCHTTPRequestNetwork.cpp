// The request's read stream on the network: its connection's id and throttling (the scheduling is
// HCRequestStreams').

#include "platform/base/clock.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCRequestStreams.h"

using hchttp::detail::Shared;

std::optional<long> HCHTTPRequest::connectionID() const {
  std::lock_guard lock(*cancelledLock_);
  return connection_.connectionID();
}

// Keeps the read stream on its run loop or off it, as the shared bandwidth meter says after a
// fresh measure. While throttled with a wake-up time still ahead, a scheduled stream is taken off.
// Once that time has passed, or throttling is off, an unscheduled stream is put back. Throttled
// with no wake-up time leaves scheduling as it is.
void HCHTTPRequest::performThrottling() {
  // Without a read stream there is nothing to schedule, and the meter is not measured either.
  if (!connection_.stream()) return;
  HCBandwidthMeter& meter = Shared::get().bandwidth;
  meter.measure();
  bool throttled = meter.isThrottled();
  std::optional<double> wakeUp = meter.wakeUpTime();
  if (throttled && wakeUp) {
    if (*wakeUp > base::now()) {
      if (connection_.isScheduled()) HCRequestStreams::unscheduleReadStream(connection_, runLoopMode_);
    } else if (!connection_.isScheduled()) {
      HCRequestStreams::scheduleReadStream(connection_, runLoopMode_, watchdog_);
    }
  } else if (!throttled && !connection_.isScheduled()) {
    HCRequestStreams::scheduleReadStream(connection_, runLoopMode_, watchdog_);
  }
}
