#pragma once
// hotspot::CallLog<Call>: a vendor host's record of the calls it took, for tests to read. Like the
// back end's RequestLog it keeps a window of the latest calls, not all of them: at most kMaxCalls,
// and at most kMaxHeldBytes of the requests they came from, the oldest going first (the latest call
// always stays). What the tests read (the calls of one road, the last upload) stays within it.
//
// Not thread-safe: each host guards it with its own lock.

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

#include "tools/hotspot/http_server.h"

namespace hotspot {

// The bytes of a request's text: target, header lines and body.
size_t requestBytes(const HttpRequest& request);

template <class Call>
class CallLog {
 public:
  static constexpr size_t kMaxCalls = 1000;
  static constexpr size_t kMaxHeldBytes = 4 * 1024 * 1024;

  // Keeps `call`, made from a request of `bytes` (requestBytes: what the call holds of it).
  void add(Call call, size_t bytes) {
    calls_.push_back(std::move(call));
    bytes_.push_back(bytes);
    heldBytes_ += bytes;
    while (calls_.size() > kMaxCalls || (heldBytes_ > kMaxHeldBytes && calls_.size() > 1)) {
      heldBytes_ -= bytes_.front();
      bytes_.pop_front();
      calls_.pop_front();
    }
  }
  void clear() {
    calls_.clear();
    bytes_.clear();
    heldBytes_ = 0;
  }

  // The calls in the window, oldest first.
  std::vector<Call> all() const { return {calls_.begin(), calls_.end()}; }
  auto begin() const { return calls_.begin(); }
  auto end() const { return calls_.end(); }
  size_t size() const { return calls_.size(); }
  bool empty() const { return calls_.empty(); }
  const Call& back() const { return calls_.back(); }
  Call& back() { return calls_.back(); }
  size_t heldBytes() const { return heldBytes_; }

 private:
  std::deque<Call> calls_;
  std::deque<size_t> bytes_;
  size_t heldBytes_ = 0;
};

}  // namespace hotspot
