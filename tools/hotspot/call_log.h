#pragma once
// hotspot::CallLog<Call>: a vendor host's record of the calls it took, for tests to read. Like the
// back end's RequestLog it keeps a window of the latest calls, not all of them: at most kMaxCalls,
// and at most kMaxHeldBytes of the requests they came from, the oldest going first (the latest call
// always stays). What the tests read (the calls of one road, the last upload) stays within it.
//
// Not thread-safe: each host guards it with its own lock.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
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

// hotspot::KeptWindow: the ids of what a host keeps besides its calls (uploaded pictures, cloud
// files), with the bytes each holds, bounded as the call log is: past kMaxKept items or kMaxHeldBytes
// the oldest go first (the newest always stays). The host holds the items themselves and drops the
// ids that add() hands back.
//
// Not thread-safe: each host guards it with its own lock.
class KeptWindow {
 public:
  static constexpr size_t kMaxKept = 1000;
  static constexpr size_t kMaxHeldBytes = 16 * 1024 * 1024;

  // Keeps `id`, holding `bytes`; the ids that went to make room, oldest first.
  [[nodiscard]] std::vector<std::string> add(std::string id, size_t bytes) {
    items_.emplace_back(std::move(id), bytes);
    heldBytes_ += bytes;
    std::vector<std::string> gone;
    while (items_.size() > kMaxKept || (heldBytes_ > kMaxHeldBytes && items_.size() > 1)) {
      heldBytes_ -= items_.front().second;
      gone.push_back(std::move(items_.front().first));
      items_.pop_front();
    }
    return gone;
  }
  // Forgets `id`, which the host dropped by itself (a deletion).
  void remove(const std::string& id) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.first == id; });
    if (it == items_.end()) return;
    heldBytes_ -= it->second;
    items_.erase(it);
  }
  size_t size() const { return items_.size(); }
  size_t heldBytes() const { return heldBytes_; }

 private:
  std::deque<std::pair<std::string, size_t>> items_;
  size_t heldBytes_ = 0;
};

}  // namespace hotspot
