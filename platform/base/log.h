#pragma once
// The process log: one line per call on standard error,
//   "2024-05-01 10:00:00.123 INFO  message"
// with the local time and a short level tag. A line is written with one write(2), so lines from
// several threads (and processes sharing the stream) never interleave; control characters in the
// message are escaped ("\n" becomes "\\n") so one call is always one line. The values of secret
// query fields in any URL or form text of the message are masked (log_mask.h).
//
// Debug lines are dropped unless LW_LOG_DEBUG=1 is in the environment or setLogDebugEnabled(true)
// was called. All functions may be called from any thread.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/format.h"

namespace base {

enum class LogLevel { Debug, Info, Warning, Error };

void log(LogLevel level, std::string_view message);

bool logDebugEnabled();

// log(level, base::format(fmt, args...)); a dropped debug line is never formatted.
template <class... Args>
void logf(LogLevel level, const char* fmt, const Args&... args) {
  if (level == LogLevel::Debug && !logDebugEnabled()) return;
  log(level, format(fmt, args...));
}

void setLogDebugEnabled(bool enabled);

// Sends the lines to an open file descriptor instead of standard error (and to standard error too
// when `alsoStandardError`); -1 sends them to standard error alone again. The caller keeps the
// descriptor open until it sets another one. A capture (below) still takes the lines first.
void setLogDescriptor(int fd, bool alsoStandardError = false);

// Test hook: while one is alive, lines (without the trailing newline) go to it instead of standard
// error. Captures nest; the newest one gets the lines.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // True when some captured line contains `text`.
  bool contains(std::string_view text) const;

 private:
  friend void log(LogLevel, std::string_view);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  LogCapture* previous_;
};

}  // namespace base
