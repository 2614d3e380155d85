/*
 * Counts the streams that are scheduled and drives the network-activity indicator from that count.
 * Each scheduled stream shows the indicator at once. When the count drops to zero, hiding is put
 * off by kHideDelay on the main loop, so requests that follow one another do not make it flicker.
 * The visibility goes to the installed sink if there is one, else to the application's indicator.
 */
#include "src/Libs/HCHTTP/connection/HCNetworkActivity.h"

#include <mutex>

#include "platform/base/clock.h"
#include "platform/ui/application.h"
#include "src/Libs/HCHTTP/connection/HCMainHandOver.h"

void HCNetworkActivity::streamScheduled() {
  std::lock_guard lock(lock_);
  ++running_;
  if (shouldUpdate_) show(true);
}

void HCNetworkActivity::streamUnscheduled() {
  bool hide;
  {
    std::lock_guard lock(lock_);
    // Clamped at zero so an unschedule without a matching schedule cannot wrap the count.
    if (running_ > 0) --running_;
    hide = running_ == 0 && shouldUpdate_;
  }
  // Queued for the main thread after the lock is released, because the hide timer lives on the
  // main loop.
  if (hide) hchttp::detail::onMain([this] { hideAfterDelay(); });
}

bool HCNetworkActivity::isNetworkInUse() const {
  std::lock_guard lock(lock_);
  return running_ != 0;
}

bool HCNetworkActivity::isIndicatorVisible() const {
  std::lock_guard lock(lock_);
  return visible_;
}

void HCNetworkActivity::setShouldUpdateIndicator(bool update) {
  std::lock_guard lock(lock_);
  shouldUpdate_ = update;
}

void HCNetworkActivity::setIndicatorSink(std::function<void(bool)> sink) {
  std::lock_guard lock(lock_);
  sink_ = std::move(sink);
}

void HCNetworkActivity::show(bool visible) {
  visible_ = visible;
  if (sink_) {
    sink_(visible);
    return;
  }
  ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(visible);
}

// One timer, moved on by every call: a later hide supersedes an earlier one, and a busy process keeps
// one timer on the main loop rather than one per finished request.
void HCNetworkActivity::hideAfterDelay() {
  std::lock_guard lock(lock_);
  double when = base::now() + kHideDelay;
  if (hideTimer_ && hideTimer_->isValid()) {
    hideTimer_->setFireDate(when);
    return;
  }
  hideTimer_ = base::Timer::createAt(when, 0, false, [this](base::Timer&) { hideIfNeeded(); });
  base::RunLoop::main()->addTimer(hideTimer_, base::kCommonModes);
}

void HCNetworkActivity::hideIfNeeded() {
  std::lock_guard lock(lock_);
  // Checked again when the timer fires: a stream scheduled during the delay keeps the indicator
  // shown.
  if (running_ == 0 && visible_) show(false);
}
