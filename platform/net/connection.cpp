/*
 * Implements the transport's TCP connections, plain or TLS, over a non-blocking socket, and the
 * pool of idle ones. TLS reads and writes go through a socket BIO that records the errno of its
 * last failure in the connection's SocketBioState, so read and write can tell a clean close from a
 * socket error after OpenSSL reports a failure. Client SSL contexts are cached per trust-settings
 * fingerprint for the life of the process. startTLS takes one and sets the peer-name checks per
 * connection, then handshake is called until Ok before read or write. The pool keeps one parked
 * connection per key, tagged with a ticket.
 */
#include "platform/net/connection.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/net/errors.h"

namespace net::detail {

bool PoolKey::operator<(const PoolKey& o) const {
  // Compares all six fields in turn, so keys that differ only in their TLS fingerprint are
  // separate pool entries and never share a parked connection.
  return std::tie(scheme, host, port, id, proxy, tls) <
         std::tie(o.scheme, o.host, o.port, o.id, o.proxy, o.tls);
}

std::string TLSOptions::fingerprint() const {
  // Fields are separated by a byte no path or name holds.
  std::string out = validateChain ? "v" : "n";
  // Each field is preceded by a NUL, so an empty field still adds a separator: validateChain true,
  // extraCAFile "a" and the rest empty gives "v\0a\0\0\0".
  for (const std::string* part : {&extraCAFile, &peerName, &clientCertificateFile, &clientKeyFile}) {
    out += '\0';
    out += *part;
  }
  // Each chain file adds its own separator, so two settings that differ only in how many chain
  // files they list still give different texts.
  for (const auto& f : clientChainFiles) {
    out += '\0';
    out += f;
  }
  return out;
}

namespace {

// A socket BIO that sends with MSG_NOSIGNAL, so a peer that went away gives EPIPE instead of a
// process-killing SIGPIPE, and that remembers the errno of its last failure.
int bioWrite(BIO* b, const char* data, int len) {
  // The data pointer is the Connection's bio_ member, set in startTLS; the BIO takes the
  // descriptor from there.
  auto* st = static_cast<SocketBioState*>(BIO_get_data(b));
  // Clears any retry flag left by an earlier call, so a hard failure now is not mistaken for a
  // wait.
  BIO_clear_retry_flags(b);
  ssize_t n;
  do {
    n = ::send(st->fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    st->lastErrno = errno;
    // Only a would-block error is marked retryable (OpenSSL then reports WANT_WRITE); any other
    // errno stays in lastErrno for the caller to report.
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(b);
    return -1;
  }
  return static_cast<int>(n);
}

int bioRead(BIO* b, char* data, int len) {
  auto* st = static_cast<SocketBioState*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  ssize_t n;
  do {
    // A recv of 0 leaves lastErrno at 0, which Connection::read then reports as Eof.
    n = ::recv(st->fd, data, static_cast<size_t>(len), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    st->lastErrno = errno;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(b);
    return -1;
  }
  return static_cast<int>(n);
}

long bioCtrl(BIO*, int cmd, long, void*) {
  // Flush succeeds as a no-op, since send writes straight to the socket; every other control
  // command answers 0.
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* b) {
  // No destroy callback is set, so freeing the BIO never closes the descriptor; the Connection
  // closes it.
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD* socketBioMethod() {
  // Built once by a function-local static initialiser and never freed; every TLS connection shares
  // it.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "lw-socket");
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_ctrl(m, bioCtrl);
    BIO_meth_set_create(m, bioCreate);
    return m;
  }();
  return method;
}

// Loads the client identity into a context; false with `error` set when a file does not load.
bool useClientIdentity(SSL_CTX* ctx, const TLSOptions& options, base::ErrorPtr& error) {
  if (options.clientCertificateFile.empty()) return true;
  bool ok = SSL_CTX_use_certificate_chain_file(ctx, options.clientCertificateFile.c_str()) == 1 &&
            SSL_CTX_use_PrivateKey_file(ctx, options.clientKeyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
            SSL_CTX_check_private_key(ctx) == 1;
  // Chain files are read only after the certificate and key loaded and matched, and the loop stops
  // at the first failure; only the first certificate in each file is read.
  for (size_t i = 0; ok && i < options.clientChainFiles.size(); ++i) {
    BIO* bio = BIO_new_file(options.clientChainFiles[i].c_str(), "r");
    X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    if (bio) BIO_free(bio);
    // The context owns a certificate added to its chain.
    ok = cert && SSL_CTX_add_extra_chain_cert(ctx, cert) == 1;
    if (!ok && cert) X509_free(cert);
  }
  if (!ok) {
    // Empties OpenSSL's error queue so these entries are not read later by a handshake on the same
    // thread.
    ERR_clear_error();
    error = tlsError(kSSLBadCert, "cannot load the client certificate " + options.clientCertificateFile);
  }
  return ok;
}

// OpenSSL would free its global state from an exit handler while a connection thread may still use
// it; initialised first without that handler, the state lives to the end of the process.
[[maybe_unused]] const bool gOpenSslInitialised = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// Client contexts, one per set of trust settings, made once and kept for the process.
SSL_CTX* clientContext(const TLSOptions& options, base::ErrorPtr& error) {
  static std::mutex mu;
  // Heap-allocated and never destroyed, so cached contexts outlive static destruction.
  static auto& contexts = *new std::map<std::string, SSL_CTX*>;
  std::lock_guard lock(mu);
  TLSOptions contextOptions = options;
  // Two hosts with the same trust settings share one context; the name checks are set on each SSL
  // in startTLS instead.
  contextOptions.peerName.clear();  // per connection, not per context
  auto key = contextOptions.fingerprint();
  auto it = contexts.find(key);
  // A context that failed to build is never stored, so a later call with the same settings tries
  // again.
  if (it != contexts.end()) return it->second;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    error = tlsError(kSSLNegotiation, "TLS is unavailable");
    return nullptr;
  }
  // Partial writes let SSL_write return after some bytes as send does; a moving buffer lets a
  // retry after WANT_WRITE pass another pointer to the same bytes.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Without auto-retry, a record that carries no data makes SSL_read or SSL_peek return WANT_READ
  // instead of reading again, which looksAlive relies on.
  SSL_CTX_clear_mode(ctx, SSL_MODE_AUTO_RETRY);
  if (options.validateChain) {
    SSL_CTX_set_default_verify_paths(ctx);
    if (!options.extraCAFile.empty() &&
        SSL_CTX_load_verify_locations(ctx, options.extraCAFile.c_str(), nullptr) != 1) {
      ERR_clear_error();
      SSL_CTX_free(ctx);
      error = tlsError(kSSLBadCert, "cannot load the CA file " + options.extraCAFile);
      return nullptr;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  }
  if (!useClientIdentity(ctx, options, error)) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  contexts.emplace(key, ctx);
  return ctx;
}

// Maps an OpenSSL verification result to this platform's TLS error codes; any result not listed
// becomes kSSLXCertChainInvalid.
long verifyResultToCode(long result) {
  switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH:
      return kSSLHostNameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return kSSLCertExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kSSLCertNotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return kSSLUnknownRootCert;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return kSSLNoRootCert;
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      return kSSLBadCert;
    default:
      return kSSLXCertChainInvalid;
  }
}

bool isIPLiteral(const std::string& host) {
  // Sixteen bytes hold either an IPv4 or an IPv6 address, so one buffer serves both parse
  // attempts.
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

Connection::Connection(int fd) : fd_(fd), bio_{fd} {}

void SocketWatch::drop() {
  // The source is invalidated before the references go, so no further event reaches the route once
  // the watch is dropped.
  if (source) source->invalidate();
  source.reset();
  route.reset();
  loop.reset();
  modes.clear();
}

Connection::~Connection() {
  // Off the loop's watch set while the descriptor is still open.
  idleWatch.drop();
  if (ssl_) SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
}

bool Connection::startTLS(const TLSOptions& options, base::ErrorPtr& error) {
  SSL_CTX* ctx = clientContext(options, error);
  if (!ctx) return false;
  ssl_ = SSL_new(ctx);
  if (!ssl_) {
    error = tlsError(kSSLNegotiation, "TLS is unavailable");
    return false;
  }
  BIO* bio = BIO_new(socketBioMethod());
  // The BIO points into this object, which is why Connection cannot be copied; one BIO serves both
  // directions.
  BIO_set_data(bio, &bio_);
  SSL_set_bio(ssl_, bio, bio);
  const std::string& name = options.peerName;
  if (!name.empty()) {
    // An IP literal is sent without SNI and, when validating, is checked against the certificate's
    // address entries instead of its names.
    if (isIPLiteral(name)) {
      if (options.validateChain) X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), name.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl_, name.c_str());
      if (options.validateChain) SSL_set1_host(ssl_, name.c_str());
    }
  }
  SSL_set_connect_state(ssl_);
  return true;
}

Connection::IO Connection::handshake(base::ErrorPtr& error) {
  ERR_clear_error();
  bio_.lastErrno = 0;
  int r = SSL_do_handshake(ssl_);
  wantRead_ = wantWrite_ = false;
  if (r == 1) return IO::Ok;
  int e = SSL_get_error(ssl_, r);
  if (e == SSL_ERROR_WANT_READ) {
    wantRead_ = true;
    return IO::WouldBlock;
  }
  if (e == SSL_ERROR_WANT_WRITE) {
    wantWrite_ = true;
    return IO::WouldBlock;
  }
  // A failed certificate check is reported first, with its specific code, before the generic
  // causes.
  long verify = SSL_get_verify_result(ssl_);
  if (verify != X509_V_OK) {
    error = tlsError(verifyResultToCode(verify), X509_verify_cert_error_string(verify));
  } else if (e == SSL_ERROR_SYSCALL || e == SSL_ERROR_ZERO_RETURN) {
    error = tlsError(kSSLClosedAbort, "the server closed the connection during the TLS handshake");
  } else {
    char text[256];
    ERR_error_string_n(ERR_peek_last_error(), text, sizeof text);
    error = tlsError(kSSLNegotiation, text);
  }
  ERR_clear_error();
  return IO::Error;
}

template <class Op>
std::optional<Connection::IO> Connection::tlsTransfer(const Op& op, size_t len, size_t& n, int& sslError) {
  ERR_clear_error();
  bio_.lastErrno = 0;
  // The length is capped at 2^30 to fit OpenSSL's int: asked to move 3 GiB, one call moves at most
  // 1 GiB and the caller loops on n.
  int r = op(len > (1u << 30) ? (1 << 30) : static_cast<int>(len));
  wantRead_ = wantWrite_ = false;
  if (r > 0) {
    n = static_cast<size_t>(r);
    return IO::Ok;
  }
  sslError = SSL_get_error(ssl_, r);
  if (sslError == SSL_ERROR_WANT_READ) {
    wantRead_ = true;
    return IO::WouldBlock;
  }
  if (sslError == SSL_ERROR_WANT_WRITE) {
    wantWrite_ = true;
    return IO::WouldBlock;
  }
  return std::nullopt;
}

Connection::IO Connection::read(char* buffer, size_t max, size_t& n, int& sysErrno) {
  n = 0;
  sysErrno = 0;
  if (!ssl_) {
    ssize_t r;
    do {
      r = ::recv(fd_, buffer, max, 0);
    } while (r < 0 && errno == EINTR);
    if (r > 0) {
      n = static_cast<size_t>(r);
      return IO::Ok;
    }
    if (r == 0) return IO::Eof;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IO::WouldBlock;
    sysErrno = errno;
    return IO::Error;
  }
  int sslError = 0;
  if (auto io = tlsTransfer([&](int want) { return SSL_read(ssl_, buffer, want); }, max, n, sslError))
    return *io;
  switch (sslError) {
    case SSL_ERROR_ZERO_RETURN:
      return IO::Eof;
    case SSL_ERROR_SYSCALL:
      ERR_clear_error();
      // A peer that just closes without close_notify ends the stream like a plain socket.
      if (bio_.lastErrno == 0) return IO::Eof;
      sysErrno = bio_.lastErrno;
      return IO::Error;
    default:
      ERR_clear_error();
      // An unexpected EOF is reported by OpenSSL 3 as a protocol error; treat it as the end.
      return bio_.lastErrno ? (sysErrno = bio_.lastErrno, IO::Error) : IO::Eof;
  }
}

Connection::IO Connection::write(const char* data, size_t len, size_t& n, int& sysErrno) {
  n = 0;
  sysErrno = 0;
  if (!ssl_) {
    ssize_t r;
    do {
      r = ::send(fd_, data, len, MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    // A send of 0 bytes counts as Ok with n at 0.
    if (r >= 0) {
      n = static_cast<size_t>(r);
      return IO::Ok;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IO::WouldBlock;
    sysErrno = errno;
    return IO::Error;
  }
  int sslError = 0;
  if (auto io = tlsTransfer([&](int want) { return SSL_write(ssl_, data, want); }, len, n, sslError))
    return *io;
  ERR_clear_error();
  // A TLS write failure with no socket errno is reported as EPIPE, so a write error always carries
  // a nonzero errno.
  sysErrno = bio_.lastErrno ? bio_.lastErrno : EPIPE;
  return IO::Error;
}

bool Connection::hasBufferedInput() const {
  // Only TLS keeps decrypted input; a plain socket always answers false.
  return ssl_ && SSL_pending(ssl_) > 0;
}

bool Connection::looksAlive() {
  if (!ssl_) {
    char c;
    ssize_t r = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    // Alive only when the peek would block: pending bytes (r > 0) or a closed peer (r == 0) both
    // mean it cannot be reused.
    return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  // SSL_peek also takes in records that carry no data (session tickets) and says WANT_READ then.
  char c;
  ERR_clear_error();
  bio_.lastErrno = 0;
  int r = SSL_peek(ssl_, &c, 1);
  // Any byte read, close or error makes the connection dead; only a WANT_READ with nothing pending
  // keeps it.
  bool alive = r <= 0 && SSL_get_error(ssl_, r) == SSL_ERROR_WANT_READ;
  ERR_clear_error();
  return alive;
}

// ---- pool ----

struct ConnectionPool::Impl {
  struct Parked {
    std::shared_ptr<Connection> connection;
    uint64_t ticket;
  };
  std::mutex mu;
  uint64_t nextTicket = 0;
  // At most one parked connection per key; putting a second one replaces the first.
  std::map<PoolKey, Parked> idle;
};

ConnectionPool::ConnectionPool() : impl_(new Impl) {}

ConnectionPool& ConnectionPool::shared() {
  // Heap-allocated and never destroyed, so the pool stays usable by threads still running at exit.
  static ConnectionPool& pool = *new ConnectionPool;
  return pool;
}

uint64_t ConnectionPool::put(const PoolKey& key, std::shared_ptr<Connection> connection) {
  // Declared before the lock, so the replaced connection is destroyed after the lock is released,
  // and its socket closes outside the mutex.
  std::shared_ptr<Connection> old;
  std::lock_guard lock(impl_->mu);
  auto& slot = impl_->idle[key];
  old = std::move(slot.connection);
  slot.connection = std::move(connection);
  // Tickets grow with each put: parking under a key gives 1 and parking again under it gives 2,
  // after which discard(key, 1) does nothing.
  slot.ticket = ++impl_->nextTicket;
  return slot.ticket;
}

std::shared_ptr<Connection> ConnectionPool::take(const PoolKey& key) {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->idle.find(key);
  if (it == impl_->idle.end()) return nullptr;
  auto c = std::move(it->second.connection);
  // Erasing the entry on take means a later discard with the old ticket finds nothing and leaves
  // the adopted connection alone.
  impl_->idle.erase(it);
  return c;
}

void ConnectionPool::discard(const PoolKey& key, uint64_t ticket) {
  // Declared before the lock so the connection is closed after the mutex is released.
  std::shared_ptr<Connection> dropped;
  std::lock_guard lock(impl_->mu);
  auto it = impl_->idle.find(key);
  if (it == impl_->idle.end() || it->second.ticket != ticket) return;
  dropped = std::move(it->second.connection);
  impl_->idle.erase(it);
}

void ConnectionPool::closeIfDead(const Connection* connection) {
  std::shared_ptr<Connection> dropped;
  std::lock_guard lock(impl_->mu);
  // Scans every parked entry, because the pool is keyed by PoolKey and not by connection.
  for (auto it = impl_->idle.begin(); it != impl_->idle.end(); ++it) {
    if (it->second.connection.get() != connection) continue;
    // Still parked, so nobody else can use it while it is looked at.
    if (!it->second.connection->looksAlive()) {
      dropped = std::move(it->second.connection);
      impl_->idle.erase(it);
    }
    return;
  }
}

size_t ConnectionPool::idleCount() {
  std::lock_guard lock(impl_->mu);
  return impl_->idle.size();
}

}  // namespace net::detail
