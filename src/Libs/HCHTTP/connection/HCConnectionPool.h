#pragma once
// HCConnectionPool: the process's persistent-connection records. A record names one kept-alive
// connection to a server (scheme, host, port, and for https the trust settings it was opened with);
// a request holds the record of the connection it uses ("request" set) and gives it back idle with an
// expiry when its reply ends. A later request to the same server with the same trust settings takes
// the last idle record that matches; the transport reuses the connection by the record's id.
//
// Threads: any; every member takes the connections lock (recursive), which also guards the activity
// count (HCNetworkActivity).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/runloop.h"
#include "platform/base/thread.h"
#include "platform/net/read_stream.h"

// A persistent connection as the pool keeps it (shared between the pool and the request using it).
struct HCConnectionRecord {
  long id = 0;
  std::string host;
  int port = 0;  // 0 when the URL gives none
  std::string scheme;
  std::optional<uint64_t> request;  // the request number of the user; none while idle
  std::shared_ptr<net::ReadStream> stream;
  std::shared_ptr<base::RunLoop> streamLoop;  // the loop `stream` belongs to
  double expires = 0;                         // base::now() date
  // The trust settings of an https connection (validation, trusted CAs, client identity): only a
  // request with the same ones takes the record.
  std::string trust;
};

class HCConnectionPool {
 public:
  struct Target {
    std::string host, scheme;  // scheme lower-case
    int port = 0;
    std::string trust;
  };

  explicit HCConnectionPool(base::RecursiveLock& lock) : lock_(lock) {}
  base::RecursiveLock& lock() { return lock_; }

  size_t count() const;
  // Takes the idle records whose expiry has come out of the pool; the caller closes their streams.
  std::vector<std::shared_ptr<HCConnectionRecord>> takeExpired(double now);
  // The record for a request's next stream to `target`: the one it `held` when that still fits (same
  // target, not expired, not taken by another request), else the last idle match, else a new one.
  // Gives the request its number when it has none and marks the record as the request's.
  std::shared_ptr<HCConnectionRecord> choose(std::shared_ptr<HCConnectionRecord> held, const Target& target,
                                             std::optional<uint64_t>& requestNumber, double now);
  // The request is done with the record: idle until `expires`.
  void release(const std::shared_ptr<HCConnectionRecord>& record, double expires);
  // The connection failed or dropped: the record leaves the pool.
  void remove(const std::shared_ptr<HCConnectionRecord>& record);

 private:
  base::RecursiveLock& lock_;
  std::vector<std::shared_ptr<HCConnectionRecord>> records_;
  uint64_t nextConnectionNumber_ = 0;
  uint64_t nextRequestNumber_ = 0;
};
