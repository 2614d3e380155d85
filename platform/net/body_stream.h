#pragma once
// net::BodyStream: where a read stream takes a request body from when the body is too large for the
// message (a file, or a caller's own stream that counts or throttles what it hands out).
//
// The read stream that is given a body stream owns it: it opens it when the connection is ready to
// send, reads it on the thread of the run loop the read stream is scheduled on, and closes it when
// done or closed. read() may return fewer bytes than asked; 0 always means the end.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/base/error.h"

namespace net {

class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // False when the stream cannot be opened; error() says why.
  virtual bool open() = 0;
  // Up to `max` bytes: the count read, 0 at the end, negative on error (error() says why).
  virtual long read(char* buffer, size_t max) = 0;
  virtual void close() = 0;
  virtual base::ErrorPtr error() const { return nullptr; }

  // A stream over bytes in memory.
  static std::shared_ptr<BodyStream> fromData(std::string bytes);
  // A stream over a file, read as it is sent. Only a regular file is read, opened without waiting (a
  // FIFO or a device at the path fails open() at once, EINVAL); a file whose size, modification or
  // change time moves while it is read fails the read (ESTALE), so a body never goes out as a mix of
  // two contents.
  static std::shared_ptr<BodyStream> fromFile(std::string path);
};

}  // namespace net
