/*
 * Helpers for files only their owner may read or write: opening one for writing with mode 0600,
 * copying into a new file that must not already exist, and a shared path whose file is unlinked
 * when its last holder lets go.
 */
#include "src/Libs/HCHTTP/HCPrivateFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net/errors.h"

namespace hchttp::detail {

std::FILE* openPrivateFile(const std::string& path, bool append) {
  // Mode 0600 applies only when the file is created; an existing file keeps its permissions and is
  // truncated unless appending.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, append ? "ab" : "wb");
  if (!file) {
    // errno is saved so the caller sees fdopen's failure, not close's.
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return file;
}

base::ErrorOr<void> copyFilePrivately(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return net::posixError(errno);
  // O_EXCL makes the copy fail rather than write into an existing path.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return net::posixError(e);
  }
  int failure = 0;
  char buffer[65536];
  while (!failure) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && !failure;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        failure = errno;
      else
        done += w;
    }
  }
  // A full disk may show only when the data reaches it.
  if (!failure && ::fsync(out) != 0) failure = errno;
  if (::close(out) != 0 && !failure) failure = errno;
  ::close(in);
  if (failure) {
    ::unlink(to.c_str());
    return net::posixError(failure);
  }
  return {};
}

std::shared_ptr<const std::string> removeFileWhenReleased(std::string path) {
  return std::shared_ptr<const std::string>(new std::string(std::move(path)), [](const std::string* p) {
    ::unlink(p->c_str());
    delete p;
  });
}

}  // namespace hchttp::detail
