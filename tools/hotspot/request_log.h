#pragma once
// hotspot::RequestLog: the back end's record of the requests it took, for tests and the phone's
// report to read. It keeps a window of the latest requests, not all of them: at most kMaxRequests,
// and at most kMaxHeldBytes of their text, the oldest going first. A body longer than
// kMaxKeptBodyBytes is not kept: its record has an empty body, its length and `bodyDropped` set.
// What the tests read (the latest requests, the form bodies of the app's calls) stays within it.
//
// Not thread-safe: the back end guards it with its own lock.

#include <cstddef>
#include <deque>
#include <string_view>
#include <vector>

#include "tools/hotspot/http_server.h"

namespace hotspot {

enum class Role { Accounts, Portal, Campaign, Config, Probe, Gateway };

struct RecordedRequest {
  Role role;
  HttpRequest request;       // the body empty when it was dropped
  size_t bodyLength = 0;     // the length of the body as sent
  bool bodyDropped = false;  // longer than RequestLog::kMaxKeptBodyBytes, so not kept
};

class RequestLog {
 public:
  static constexpr size_t kMaxRequests = 1000;
  static constexpr size_t kMaxHeldBytes = 4 * 1024 * 1024;
  static constexpr size_t kMaxKeptBodyBytes = 16 * 1024;

  void add(Role role, const HttpRequest& request);
  // The requests in the window, oldest first.
  std::vector<RecordedRequest> requests() const;
  // How many requests in the window went to the role with this path (the target before "?").
  size_t count(Role role, std::string_view path) const;
  void clear();

  // The requests in the window, and the bytes of their text held (target, header lines, body).
  size_t size() const { return entries_.size(); }
  size_t heldBytes() const { return heldBytes_; }

 private:
  struct Entry {
    RecordedRequest record;
    size_t bytes;
  };
  std::deque<Entry> entries_;
  size_t heldBytes_ = 0;
};

}  // namespace hotspot
