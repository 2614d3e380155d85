/*
 * Keeps a bounded window of recorded requests: add copies the head and any small body, charges
 * that copy's text to heldBytes_, then drops the oldest entries until both caps hold; requests
 * copies the window out oldest first, count filters it by role and path, and clear empties it and
 * resets the byte total.
 */
#include "tools/hotspot/request_log.h"

#include <algorithm>

#include "tools/hotspot/call_log.h"

namespace hotspot {

size_t requestBytes(const HttpRequest& r) {
  size_t bytes =
      r.method.size() + r.target.size() + r.path.size() + r.query.size() + r.version.size() + r.body.size();
  for (const auto& [name, value] : r.headers) bytes += name.size() + value.size();
  return bytes;
}

void RequestLog::add(Role role, const HttpRequest& request) {
  RecordedRequest record{role, {}, request.body.size(), request.body.size() > kMaxKeptBodyBytes};
  // Copies the head only when the body is dropped, so a large body is never copied.
  record.request.method = request.method;
  record.request.target = request.target;
  record.request.path = request.path;
  record.request.query = request.query;
  record.request.version = request.version;
  record.request.headers = request.headers;
  if (!record.bodyDropped) record.request.body = request.body;
  // Measured after the body is dropped, so a dropped body costs nothing against kMaxHeldBytes.
  const size_t bytes = requestBytes(record.request);
  entries_.push_back({std::move(record), bytes});
  heldBytes_ += bytes;
  // The size check keeps the newest entry even when it alone is over kMaxHeldBytes.
  while (entries_.size() > kMaxRequests || (heldBytes_ > kMaxHeldBytes && entries_.size() > 1)) {
    heldBytes_ -= entries_.front().bytes;
    entries_.pop_front();
  }
}

std::vector<RecordedRequest> RequestLog::requests() const {
  std::vector<RecordedRequest> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.record);
  return out;
}

size_t RequestLog::count(Role role, std::string_view path) const {
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.record.role == role && e.record.request.path == path;
  }));
}

void RequestLog::clear() {
  entries_.clear();
  heldBytes_ = 0;
}

}  // namespace hotspot
