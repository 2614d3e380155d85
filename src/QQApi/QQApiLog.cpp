#include "src/QQApi/QQApiLog.h"

#include <unistd.h>

#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/log_mask.h"
#include "platform/base/sandbox.h"
#include "platform/base/shared_instance.h"

namespace {

// The log file, opened (and trimmed) once per process.
struct LogFile {
  FILE* file = nullptr;
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() {
    if (file) std::fclose(file);
  }
};
constinit base::SharedInstance<LogFile> gFile;
char gBaseName[64];

struct Stamp {
  std::tm tm{};
  int millis = 0;
};

Stamp stampNow() {
  double now = base::now();
  double whole = std::floor(now);
  Stamp s;
  time_t t = static_cast<time_t>(whole);
  localtime_r(&t, &s.tm);
  s.millis = static_cast<int>((now - whole) * 1000);
  return s;
}

std::string logPath() {
  return base::sandbox::documentsPath() + "/" + kQQApiLogFileName;
}

// Keeps the last kQQApiLogKeepBytes of a log above kQQApiLogTrimAbove; the log is replaced in one
// step, so a failure leaves it as it was.
void trimIfLarge(const std::string& path) {
  // Without waiting: a FIFO at the path is refused here (and by makePrivateFile after).
  auto opened = base::files::openRegularFile(path);
  if (!opened) return;
  FILE* in = ::fdopen(*opened, "rb");
  if (!in) {
    ::close(*opened);
    return;
  }
  if (std::fseek(in, 0, SEEK_END) == 0) {
    long size = std::ftell(in);
    if (size > static_cast<long>(kQQApiLogTrimAbove) &&
        std::fseek(in, size - static_cast<long>(kQQApiLogKeepBytes), SEEK_SET) == 0) {
      std::string tail(kQQApiLogKeepBytes, '\0');
      size_t got = std::fread(tail.data(), 1, tail.size(), in);
      tail.resize(got);
      if (got == kQQApiLogKeepBytes) (void)base::files::writeAtomically(path, tail);
    }
  }
  std::fclose(in);
}

// The open log file, or nullptr when it cannot be opened (tried again next time).
FILE* openFile() {
  auto log = gFile.get();
  if (log->file) return log->file;
  const std::string path = logPath();
  trimIfLarge(path);
  // Private like every file the app keeps, whatever the umask; nothing but a regular file is written.
  if (!base::files::makePrivateFile(path)) return nullptr;
  log->file = std::fopen(path.c_str(), "a+");
  if (!log->file) return nullptr;
  Stamp s = stampNow();
  std::fprintf(log->file, "\n\n\n\n\n********** BEGIN LOG ON %04d-%02d-%02d %02d:%02d:%02d **********\n",
               s.tm.tm_year + 1900, s.tm.tm_mon + 1, s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
  std::fflush(log->file);
  return log->file;
}

}  // namespace

long QQApiLogFileBaseName(const char* path) {
  gBaseName[0] = '\0';
  if (!path || !*path) return 0;
  std::string_view p(path);
  size_t slash = p.rfind('/');
  std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  size_t n = std::min(name.size(), sizeof(gBaseName) - 1);
  name.copy(gBaseName, n);
  gBaseName[n] = '\0';
  return static_cast<long>(name.size());
}

const char* QQApiLogBaseName() {
  return gBaseName;
}

std::string QQApiLogMaskSecrets(std::string_view text) {
  // The log's own scan over the one list of secret names: a field after "?" or "&", also escaped in a
  // JSON string or an HTML attribute, or percent-encoded inside another value (a report line carries a
  // whole query string as its "data").
  return base::maskQuerySecrets(text);
}

void QQApiLog(const char* sourcePath, int line, const char* format, ...) {
  assert(format && "QQApiLog: in_format");
  if (!format) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);
  message = QQApiLogMaskSecrets(message);

  Stamp s = stampNow();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%.4d-%.2d-%.2d:%.2d:%.2d:%.2d:%.3d", s.tm.tm_year + 1900,
                s.tm.tm_mon + 1, s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec, s.millis);
  std::string where;
  if (QQApiLogFileBaseName(sourcePath) > 0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s:%d ", gBaseName, line);
    where = buf;
  }
  // The console line goes to the process log (which stamps it itself), so it lands wherever the
  // app's log goes rather than on the terminal of whoever runs the app.
  base::log(base::LogLevel::Info, "-QQAPI- " + where + message);

  FILE* file = openFile();
  if (!file) return;
  std::string fileLine = std::string(stamp) + "-QQAPI- " + where + message + "\n";
  std::fwrite(fileLine.data(), 1, fileLine.size(), file);
  std::fflush(file);
}

void QQApiLogCloseForTesting() {
  gFile.reset();
}
