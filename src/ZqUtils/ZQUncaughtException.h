#pragma once
// ZQUncaughtException: a last-chance handler for an exception nobody caught: it shows an alert
// ("退出" quits, "继续" keeps the app running inside the handler) and then lets the process die of
// the original cause. Nothing installs it: the app runs without one unless a caller wires
// handleException() to its own uncaught-exception and signal hooks.
//
// The alert goes through the presenter set with setAlertPresenter() (the UI layer's; a restart of
// the app, base::resetSharedInstances, forgets it); without a
// presenter the handler behaves as if "退出" was chosen. Runs on the thread that caught the
// exception, which must own a run loop (the main thread).

#include <functional>
#include <memory>
#include <string>

#include "platform/base/collections.h"

inline constexpr const char* kUncaughtExceptionHandlerSignalExceptionName =
    "UncaughtExceptionHandlerSignalExceptionName";
inline constexpr const char* kUncaughtExceptionHandlerSignalKey = "UncaughtExceptionHandlerSignalKey";
inline constexpr const char* kUncaughtExceptionHandlerAddressesKey = "UncaughtExceptionHandlerAddressesKey";

class ZQUncaughtException {
 public:
  struct Alert {
    std::string title, message, cancelButton, otherButton;
  };
  // Shows the alert; `clicked` is called with the button index (0 cancel, 1 other) on the
  // handler's thread, possibly more than once (each "继续" keeps the handler waiting).
  using AlertPresenter =
      std::function<void(const Alert& alert, std::function<void(long buttonIndex)> clicked)>;
  static void setAlertPresenter(AlertPresenter presenter);

  // Returns only by raising the exception again as a base::Exception, unless it came from a
  // signal: then the signal is sent to the process again with its default action restored.
  void handleException(const std::string& name, const std::string& reason,
                       const std::shared_ptr<base::Dictionary>& userInfo);
  // Up to five symbol texts of the caller's stack (frames 4 to 8).
  static std::shared_ptr<base::Array> backtrace();
  void validateAndSaveCriticalApplicationData() {}
  // The alert's answer: 0 ("退出") ends the wait, 1 ("继续") keeps it.
  void alertView(long buttonIndex);

  bool dismissed() const { return dismissed_; }

 private:
  bool dismissed_ = false;
};
