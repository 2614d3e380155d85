#pragma once
// Serving a host of the world over TLS.
//
// hotspot::TlsIdentity makes the world's own certificate authority and one server certificate signed
// by it for "127.0.0.1" and "localhost" (P-256 keys), written as private PEM files into a folder. The
// world names the CA file in the settings (kTLSExtraCAFileSetting of platform/net/read_stream.h), so
// the phone trusts the world's hosts with its usual checks on, chain and host name.
//
// hotspot::TlsFront puts TLS in front of one of the world's HttpServers: it listens on a port of its
// own, completes the handshake and relays the plaintext both ways to the server's port, so the server
// and its handler stay as they are. Its origin is "https://127.0.0.1:<port>". Every connection has a
// thread of its own while it lives (a vendor host sees a handful).
//
// Limits (TlsFrontLimits), as the plain ports have: at most maxConnections are open at once; past
// that, new clients wait in the listener's backlog and a connection is closed to make room: the one
// idle between requests (its last answer went out and nothing of a next request has come) that has
// been quiet longest, else the oldest that has sent no byte of its handshake for silentGrace since
// its accept, else the next one to become either. So connections that never start a handshake hold
// no slot past the grace, and a new client is served within it. A connection whose handshake has
// begun, or whose first request has not come yet after it, is never closed for room: the handshake
// must be complete within handshakeTimeout of the accept, however slowly it trickles in, and a
// connection silent for 30 s is closed. stop() (or the destructor) stops accepting, ends every relay
// and joins its thread.

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/base/loopback_listener.h"

namespace hotspot {

struct TlsIdentity {
  std::string caFile;    // the CA's certificate (PEM): what the phone trusts
  std::string certFile;  // the server certificate (PEM)
  std::string keyFile;   // its private key (PEM)

  // Makes the CA and the server certificate in `folder` ("tls-ca.pem", "tls-server.pem",
  // "tls-server.key"); none and the reason when OpenSSL or a write fails.
  static std::optional<TlsIdentity> make(const std::string& folder, std::string* error);
};

struct TlsFrontLimits {
  size_t maxConnections = 64;
  std::chrono::milliseconds handshakeTimeout{10000};
  std::chrono::milliseconds silentGrace{500};
};

class TlsFront {
 public:
  explicit TlsFront(TlsFrontLimits limits = {});
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // Serves TLS with the identity's certificate on a port the system picks and relays to
  // 127.0.0.1:backendPort. False and the reason on failure.
  bool start(const TlsIdentity& identity, int backendPort, std::string* error);
  void stop();
  int port() const { return listener_.port(); }
  // "https://127.0.0.1:<port>".
  std::string origin() const { return listener_.origin("https"); }

 private:
  struct Relay;
  void accepted(int fd);
  void relay(Relay& r);
  void reapFinished();
  // The listener waits with a client at the limit: closes the idle relay quiet longest, else the
  // oldest silent past its grace, or owes it.
  void makeRoom();
  // Closes the relay for room (its client sees the close). Under mu_.
  void closeForRoom(Relay& r);
  // The relay has nothing on its way (or has again); closes it when room is owed. Under mu_.
  void becameIdle(Relay& r);

  const TlsFrontLimits limits_;
  void* context_ = nullptr;  // SSL_CTX*
  int backendPort_ = 0;
  base::LoopbackListener listener_;
  std::mutex mu_;
  std::list<std::unique_ptr<Relay>> relays_;  // guarded by mu_
  bool roomOwed_ = false;                     // guarded by mu_: close the next relay to be idle
  std::atomic<bool> stopping_{false};
};

}  // namespace hotspot
