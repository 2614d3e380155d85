// The request's read stream on the network: its connection's id, its scheduling, throttling and the
// platform background task.

#include "platform/base/clock.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCRequestStreams.h"

using hchttp::detail::Shared;

std::optional<long> HCHTTPRequest::connectionID() const {
  std::lock_guard lock(*cancelledLock_);
  return connection_.connectionID();
}

void HCHTTPRequest::scheduleReadStream() {
  if (HCRequestStreams::scheduleReadStream(connection_, runLoopMode_)) watchdog_.noteActivity(base::now());
}

void HCHTTPRequest::unscheduleReadStream() {
  HCRequestStreams::unscheduleReadStream(connection_, runLoopMode_);
}

void HCHTTPRequest::beginBackgroundTask() {
  std::weak_ptr<HCHTTPRequest> weak = self();
  HCRequestStreams::beginBackgroundTask(std::shared_ptr<std::atomic<long>>(self(), &backgroundTask_), [weak] {
    if (auto r = weak.lock()) r->cancel();
  });
}

void HCHTTPRequest::endBackgroundTask() {
  HCRequestStreams::endBackgroundTask(std::shared_ptr<std::atomic<long>>(self(), &backgroundTask_));
}

void HCHTTPRequest::performThrottling() {
  if (!connection_.stream()) return;
  HCBandwidthMeter& meter = Shared::get().bandwidth;
  meter.measure();
  bool throttled = meter.isThrottled();
  std::optional<double> wakeUp = meter.wakeUpTime();
  if (throttled && wakeUp) {
    if (*wakeUp > base::now()) {
      if (connection_.isScheduled()) unscheduleReadStream();
    } else if (!connection_.isScheduled()) {
      scheduleReadStream();
    }
  } else if (!throttled && !connection_.isScheduled()) {
    scheduleReadStream();
  }
}
