#pragma once
// Runs the app's speed test against the hotspot world's static host in lock-step on the virtual
// clock: the clock moves on by `step` only once the host has written all that its pace allows by
// now and the app has taken in all of it. So every chunk reaches the app at the virtual time the
// host's schedule says, and the measured speed is the host's rate up to one slice, whatever the
// machine's load.
//
// Main thread, with the virtual clock installed by this thread. Returns true when the app's test
// has ended (its download no longer runs), false at the real-time deadline.

#include "platform/base/clock.h"
#include "platform/ui/test_driver.h"
#include "src/screens/SpeedUtil.h"
#include "tools/hotspot/static_host.h"

namespace phone {

[[nodiscard]] bool keepPace(base::VirtualClock& clock, ui::TestDriver& driver,
                            const hotspot::StaticHost& host, const SpeedUtil& speedUtil, double step = 0.05,
                            double realDeadline = 60);

}  // namespace phone
