#include "platform/base/log.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/base/hex.h"
#include "platform/base/log_mask.h"

namespace base {

namespace {

std::mutex gMutex;  // orders lines and guards gCapture
LogCapture* gCapture = nullptr;
int gDescriptor = -1;  // guarded by gMutex; -1: standard error
bool gAlsoStandardError = false;
// -1: not yet read from the environment.
std::atomic<int> gDebug{-1};

const char* tag(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO ";
    case LogLevel::Warning:
      return "WARN ";
    case LogLevel::Error:
      return "ERROR";
  }
  return "?    ";
}

std::string timestamp() {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  std::tm tm{};
  ::localtime_r(&tv.tv_sec, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(tv.tv_usec / 1000));
  return buf;
}

void appendEscaped(std::string& line, std::string_view message) {
  for (char c : message) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (u < 0x20 && c != '\t') {
      line += "\\x";
      appendHexByte(line, u);
    } else {
      line += c;
    }
  }
}

// The whole line, in order (the caller holds gMutex): a short write (a full pipe) finishes with more.
void writeLine(int fd, std::string_view rest) {
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void setLogDescriptor(int fd, bool alsoStandardError) {
  std::lock_guard lock(gMutex);
  gDescriptor = fd;
  gAlsoStandardError = fd >= 0 && alsoStandardError;
}

bool logDebugEnabled() {
  int d = gDebug.load(std::memory_order_relaxed);
  if (d < 0) {
    const char* env = std::getenv("LW_LOG_DEBUG");
    int fromEnv = env && env[0] == '1' && env[1] == '\0' ? 1 : 0;
    // A setter that ran meanwhile wins.
    gDebug.compare_exchange_strong(d, fromEnv);
    return gDebug.load() == 1;
  }
  return d == 1;
}

void setLogDebugEnabled(bool enabled) {
  gDebug.store(enabled ? 1 : 0);
}

void log(LogLevel level, std::string_view message) {
  if (level == LogLevel::Debug && !logDebugEnabled()) return;
  std::string line = timestamp();
  line += ' ';
  line += tag(level);
  line += ' ';
  // Whatever carries a URL, its secret query values stay out of the log.
  appendEscaped(line, maskQuerySecrets(message));

  std::lock_guard lock(gMutex);
  if (gCapture) {
    std::lock_guard captureLock(gCapture->mutex_);
    gCapture->lines_.push_back(std::move(line));
    return;
  }
  line += '\n';
  // One write for the whole line, still in order under the lock.
  writeLine(gDescriptor >= 0 ? gDescriptor : STDERR_FILENO, line);
  if (gAlsoStandardError) writeLine(STDERR_FILENO, line);
}

LogCapture::LogCapture() {
  std::lock_guard lock(gMutex);
  previous_ = gCapture;
  gCapture = this;
}

LogCapture::~LogCapture() {
  std::lock_guard lock(gMutex);
  // Captures end in reverse order of their start; if not, unlink this one wherever it is.
  if (gCapture == this) {
    gCapture = previous_;
  } else {
    for (LogCapture* c = gCapture; c; c = c->previous_) {
      if (c->previous_ == this) {
        c->previous_ = previous_;
        break;
      }
    }
  }
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::contains(std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (const std::string& l : lines_) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace base
