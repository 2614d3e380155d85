#include "platform/net/body_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/files.h"
#include "platform/net/errors.h"

namespace net {
namespace {

class DataBodyStream : public BodyStream {
 public:
  explicit DataBodyStream(std::string bytes) : bytes_(std::move(bytes)) {}
  bool open() override {
    pos_ = 0;
    return true;
  }
  long read(char* buffer, size_t max) override {
    size_t n = std::min(max, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  void close() override {}

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Reads a regular file, opened without waiting (a FIFO or a device at the path is refused, never
// waited on by the network thread), and checks after each read that the file is the one it opened as
// it was then: a file written, cut or grown while it is sent fails the read, so no body goes out as a
// mix of two contents.
class FileBodyStream : public BodyStream {
 public:
  explicit FileBodyStream(std::string path) : path_(std::move(path)) {}
  ~FileBodyStream() override { close(); }
  bool open() override {
    close();
    error_ = nullptr;
    auto fd = base::files::openRegularFile(path_);
    if (!fd) {
      error_ = fd.error();
      return false;
    }
    fd_ = *fd;
    if (::fstat(fd_, &opened_) != 0) {
      error_ = posixError(errno);
      close();
      return false;
    }
    return true;
  }
  long read(char* buffer, size_t max) override {
    if (fd_ < 0) return -1;
    ssize_t n;
    do {
      n = ::read(fd_, buffer, max);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error_ = posixError(errno);
      return -1;
    }
    if (!unchanged()) return -1;
    return static_cast<long>(n);
  }
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  base::ErrorPtr error() const override { return error_; }

 private:
  // Whether the open file still has the size, modification and change time it had when opened.
  bool unchanged() {
    struct stat now {};
    if (::fstat(fd_, &now) != 0) {
      error_ = posixError(errno);
      return false;
    }
    auto same = [](const struct timespec& a, const struct timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (now.st_size == opened_.st_size && same(now.st_mtim, opened_.st_mtim) &&
        same(now.st_ctim, opened_.st_ctim))
      return true;
    error_ = base::Error::make(base::kPOSIXErrorDomain, posixError(ESTALE)->code(),
                               "The file \"" + path_ + "\" changed while it was being sent.");
    return false;
  }

  std::string path_;
  int fd_ = -1;
  struct stat opened_ {};
  base::ErrorPtr error_;
};

}  // namespace

std::shared_ptr<BodyStream> BodyStream::fromData(std::string bytes) {
  return std::make_shared<DataBodyStream>(std::move(bytes));
}

std::shared_ptr<BodyStream> BodyStream::fromFile(std::string path) {
  return std::make_shared<FileBodyStream>(std::move(path));
}

}  // namespace net
