#pragma once
// Internal to the transport: one TCP connection (optionally with TLS on it) and the process-wide pool
// of idle persistent connections keyed by (scheme, host, port, stream id, proxy).
//
// A Connection is used by one read stream at a time, on that stream's loop thread. While idle in the
// pool nobody touches it; taking it out of the pool (under the pool's lock) hands it over, so a later
// stream on another thread may adopt it. The loop source that watched its socket stays registered
// while it is idle (see SocketWatch), so the next stream on the same loop needs no new registration.

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/runloop.h"

namespace net {
class ReadStream;
}

namespace net::detail {

struct PoolKey {
  std::string scheme;  // lower-case
  std::string host;    // lower-case
  int port = 0;
  long id = 0;
  std::string proxy;  // "" direct, else "http host:port" / "socks host:port"
  // https: the trust settings the connection was made with (validation, CA file, peer name, client
  // identity). A connection is reused only by a stream with the same ones, so one opened with
  // validation off or for another identity never serves a stream that asks for more.
  std::string tls;
  bool operator<(const PoolKey& o) const;
  bool operator==(const PoolKey& o) const = default;
};

struct TLSOptions {
  bool validateChain = true;
  std::string extraCAFile;  // PEM, trusted besides the system store
  std::string peerName;     // name sent as SNI and checked against the certificate
  // The client identity shown when the server asks for one: a PEM certificate (chain) file and its
  // PEM private key; extra PEM certificate files go after it in the chain. Empty: none.
  std::string clientCertificateFile;
  std::string clientKeyFile;
  std::vector<std::string> clientChainFiles;
  // The text that tells these settings apart (part of the pool key and the context cache key).
  std::string fingerprint() const;
};

// Where the events of the loop source watching a connection's socket go: to the stream using the
// connection, or, while nobody does (the connection is parked), to the pool, which closes the
// connection if its socket shows the peer closed it or sent something unasked. One per source, read
// and written only on the thread of the source's loop.
struct SocketRoute {
  std::weak_ptr<ReadStream> stream;
};

// The loop source a parked connection keeps: registered on `loop` in `modes`, taken over by the next
// stream on that loop in the same modes, otherwise invalidated. Invalidated before the socket closes.
struct SocketWatch {
  std::shared_ptr<base::FdSource> source;
  std::shared_ptr<SocketRoute> route;
  std::weak_ptr<base::RunLoop> loop;
  std::set<std::string> modes;
  // Takes the source off its loop (any thread) and forgets it.
  void drop();
};

struct SocketBioState {
  int fd;
  int lastErrno = 0;
};

class Connection {
 public:
  enum class IO { Ok, WouldBlock, Eof, Error };

  explicit Connection(int fd);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  bool isTLS() const { return ssl_ != nullptr; }
  // Whether a plain read or write that would block waits for the other direction (TLS).
  bool wantsWrite() const { return wantWrite_; }
  bool wantsRead() const { return wantRead_; }

  // Starts TLS on the connected socket. False with `error` set when the context cannot be made.
  bool startTLS(const TLSOptions& options, base::ErrorPtr& error);
  // Drives the handshake: Ok when done, WouldBlock (see wantsRead/wantsWrite), Error with `error`.
  IO handshake(base::ErrorPtr& error);

  // Non-blocking I/O. On Ok `n` holds the count; on Error `sysErrno` holds the errno (0 for a TLS
  // protocol failure, then `tlsError` is set).
  IO read(char* buffer, size_t max, size_t& n, int& sysErrno);
  IO write(const char* data, size_t len, size_t& n, int& sysErrno);
  // Bytes TLS has decrypted but not yet handed out.
  bool hasBufferedInput() const;

  // For a connection about to be reused: false when the peer closed it or sent something unasked.
  bool looksAlive();

  bool reused = false;
  // The loop source kept while the connection is parked; empty while a stream uses the connection.
  SocketWatch idleWatch;

 private:
  // Runs one SSL_read or SSL_write as `op(length)`, the length cut to what OpenSSL counts, and
  // answers the outcomes both share: bytes moved (Ok), or WouldBlock with the wait noted for
  // wantsRead/wantsWrite. Anything else is left to the caller: none, with OpenSSL's code in `sslError`.
  template <class Op>
  std::optional<IO> tlsTransfer(const Op& op, size_t len, size_t& n, int& sslError);

  int fd_;
  SSL* ssl_ = nullptr;
  SocketBioState bio_;
  bool wantWrite_ = false;
  bool wantRead_ = false;
};

// The idle persistent connections. Thread-safe.
class ConnectionPool {
 public:
  static ConnectionPool& shared();
  // Parks an idle connection (replacing and closing one parked under the same key). Returns a ticket
  // that names this parking.
  uint64_t put(const PoolKey& key, std::shared_ptr<Connection> connection);
  // Takes the connection parked under the key, if any.
  std::shared_ptr<Connection> take(const PoolKey& key);
  // Closes the connection parked with `ticket` if it is still parked (nobody adopted it since).
  void discard(const PoolKey& key, uint64_t ticket);
  // Closes `connection` if it is still parked and no longer looks alive (its idle socket turned
  // readable: the peer closed it or sent something unasked).
  void closeIfDead(const Connection* connection);
  size_t idleCount();

 private:
  struct Impl;
  ConnectionPool();
  Impl* impl_;
};

}  // namespace net::detail
