#include "platform/net/body_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

class FileBodyStream : public BodyStream {
 public:
  explicit FileBodyStream(std::string path) : path_(std::move(path)) {}
  ~FileBodyStream() override { close(); }
  bool open() override {
    close();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) error_ = posixError(errno);
    return fd_ >= 0;
  }
  long read(char* buffer, size_t max) override {
    if (fd_ < 0) return -1;
    ssize_t n;
    do {
      n = ::read(fd_, buffer, max);
    } while (n < 0 && errno == EINTR);
    if (n < 0) error_ = posixError(errno);
    return static_cast<long>(n);
  }
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  base::ErrorPtr error() const override { return error_; }

 private:
  std::string path_;
  int fd_ = -1;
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
