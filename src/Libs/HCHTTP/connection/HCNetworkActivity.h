#pragma once
// HCNetworkActivity: the count of scheduled HTTP streams of the process and the network-activity
// indicator it drives. The indicator shows when a stream is scheduled and hides 0.5 s after the count
// last fell to 0 (only if it is still 0 then), so it stays up between requests that follow each other
// closely. The indicator shown is the platform's (the application's network-activity indicator) when
// the platform UI is in the build; tests may set another.
//
// Threads: streamScheduled() and streamUnscheduled() from any thread (the network thread); the hide
// timer runs on the main thread. All state is under the connections lock the caller passes in.

#include <functional>
#include <memory>

#include "platform/base/runloop.h"
#include "platform/base/thread.h"
#include "platform/base/timer.h"

class HCNetworkActivity {
 public:
  explicit HCNetworkActivity(base::RecursiveLock& lock) : lock_(lock) {}

  void streamScheduled();
  void streamUnscheduled();
  bool isNetworkInUse() const;
  bool isIndicatorVisible() const;
  void setShouldUpdateIndicator(bool update);
  // Where the indicator's visibility goes; none: the platform's.
  void setIndicatorSink(std::function<void(bool visible)> sink);

  static constexpr double kHideDelay = 0.5;

 private:
  void show(bool visible);
  void hideAfterDelay();  // main thread
  void hideIfNeeded();    // main thread

  base::RecursiveLock& lock_;
  unsigned long running_ = 0;
  bool shouldUpdate_ = true;
  bool visible_ = false;
  std::function<void(bool)> sink_;
  std::shared_ptr<base::Timer> hideTimer_;  // main thread; pending while valid
};
