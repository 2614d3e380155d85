/*
 * Wraps a file or in-memory body stream so that sending a request body shares the process-wide
 * bandwidth throttle. Each read picks its length under one lock and calls the request's
 * throttling, then reads outside that lock and counts the bytes it used.
 */
#include "src/Libs/HCHTTP/request/HCInputStream.h"

#include <mutex>

#include "platform/base/thread.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

namespace {
// Serialises the throttling decision of every body stream of the process.
base::Lock& bodyStreamLock() {
  static base::Lock& lock = *new base::Lock("readLock");
  return lock;
}
}  // namespace

std::shared_ptr<HCInputStream> HCInputStream::inputStreamWithFileAtPath(
    const std::string& path, const std::shared_ptr<HCHTTPRequest>& request) {
  return std::make_shared<HCInputStream>(net::BodyStream::fromFile(path), request);
}

std::shared_ptr<HCInputStream> HCInputStream::inputStreamWithData(
    std::string data, const std::shared_ptr<HCHTTPRequest>& request) {
  return std::make_shared<HCInputStream>(net::BodyStream::fromData(std::move(data)), request);
}

long HCInputStream::read(char* buffer, size_t max) {
  size_t toRead = max;
  {
    std::lock_guard lock(bodyStreamLock());
    if (HCHTTPRequest::isBandwidthThrottled()) {
      unsigned long allowed = HCHTTPRequest::maxUploadReadLength();
      // With max 4096, an allowance of 1000 reads 1000 and one of 5000 reads 4096; an allowance of
      // 0 still reads 1 byte.
      if (allowed <= max) toRead = allowed == 0 ? 1 : allowed;
      if (auto r = request_.lock()) r->performThrottling();
    }
  }
  long n = stream_->read(buffer, toRead);
  // End of stream (0) and errors (negative) are returned uncounted.
  if (n > 0) HCHTTPRequest::incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(n));
  return n;
}
