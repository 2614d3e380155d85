/*
 * Shows the uncaught-exception alert through the shared presenter and spins the current run loop
 * until an answer ends the wait. It then restores the default signal actions and lets the original
 * cause end the process. The presenter's click callback and alertView() are two ways to end the
 * same wait: the first sets a shared flag, the second sets dismissed_.
 */
#include "src/ZqUtils/ZQUncaughtException.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/base/exception.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/runloop.h"
#include "platform/base/shared_instance.h"

namespace {

// The UI layer's presenter; a restart of the app forgets it.
constinit base::SharedInstance<ZQUncaughtException::AlertPresenter> gPresenter;

}  // namespace

void ZQUncaughtException::setAlertPresenter(AlertPresenter presenter) {
  // An empty presenter clears the shared one; otherwise it is wrapped in a shared holder, so the
  // handler's local copy keeps it alive even if another is set meanwhile.
  gPresenter.set(presenter ? std::make_shared<AlertPresenter>(std::move(presenter)) : nullptr);
}

void ZQUncaughtException::handleException(const std::string& name, const std::string& reason,
                                          const std::shared_ptr<base::Dictionary>& userInfo) {
  validateAndSaveCriticalApplicationData();
  std::shared_ptr<AlertPresenter> presenter = gPresenter.peek();
  // Without userInfo the addresses are an empty value, which is still formatted into the message.
  base::Value addresses =
      userInfo ? userInfo->valueForKey(kUncaughtExceptionHandlerAddressesKey) : base::Value();
  Alert alert{"抱歉，程序出现了异常",
              base::format("如果点击继续，程序有可能会出现其他的问题，建议您还是点击退出按钮并重新打开\n\n异"
                           "常原因如下:\n%@\n%@",
                           reason, addresses),
              "退出", "继续"};
  // The alert may answer after this handler is gone; it then only touches this shared flag.
  auto quit = std::make_shared<bool>(false);
  if (presenter) {
    (*presenter)(alert, [quit](long index) {
      if (index == 0)
        *quit = true;
      else if (index == 1)
        base::log(base::LogLevel::Info, "ssssssss");
    });
  } else {
    *quit = true;
  }
  auto loop = base::RunLoop::current();
  // Either path ends the wait: index 0 clicked through the presenter, or alertView(0) called on
  // this object.
  auto answered = [&] { return *quit || dismissed_; };
  // Each common mode in turn, so that whatever the alert needs can run.
  while (!answered())
    for (const std::string& mode : loop->commonModes())
      if (loop->runModeUntil(mode, answered, base::now() + 0.001)) break;
  // It stays set, so a later call on the same object does not wait again.
  dismissed_ = true;

  // The default actions come first, so a resent signal ends the process instead of reaching a hook
  // that would call this handler again.
  for (int sig : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE}) signal(sig, SIG_DFL);
  if (name == kUncaughtExceptionHandlerSignalExceptionName && userInfo) {
    kill(getpid(), userInfo->valueForKey(kUncaughtExceptionHandlerSignalKey).intValue());
    return;
  }
  throw base::Exception(name, reason);
}

std::shared_ptr<base::Array> ZQUncaughtException::backtrace() {
  void* frames[128];
  // At most 128 frames are taken; with four or fewer, the result is an empty array.
  int count = ::backtrace(frames, 128);
  auto result = base::Array::create();
  char** symbols = backtrace_symbols(frames, count);
  if (!symbols) return result;
  for (int i = 4; i < count && i < 9; ++i) result->addObject(symbols[i]);
  std::free(symbols);
  return result;
}

void ZQUncaughtException::alertView(long buttonIndex) {
  if (buttonIndex == 0)
    dismissed_ = true;
  else if (buttonIndex == 1)
    base::log(base::LogLevel::Info, "ssssssss");
}
