#include "tools/hotspot/tls_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <new>

#include "platform/base/files.h"
#include "tools/common/printable.h"

namespace hotspot {
namespace {

// A relay with nothing from either side for this long ends, as a silent plain connection does.
constexpr int kSilenceLimitMs = 30000;

template <class T, void (*F)(T*)>
struct Freer {
  void operator()(T* p) const { F(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

// A certificate over `key` named `cn`, signed by the issuer (self-signed when none).
Cert makeCertificate(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuerKey) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  bool ok = issuer ? addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                         addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
                         addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
                   : addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                         addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                         addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (!ok || !X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256())) return nullptr;
  return cert;
}

template <class Write>
std::string pem(Write write) {
  std::unique_ptr<BIO, Freer<BIO, BIO_free_all>> bio(BIO_new(BIO_s_mem()));
  if (!bio || !write(bio.get())) return {};
  char* bytes = nullptr;
  long length = BIO_get_mem_data(bio.get(), &bytes);
  return length > 0 ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

bool sendAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Whether the client has sent something the relay has not taken yet (a request on its way).
bool hasUnread(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

}  // namespace

std::optional<TlsIdentity> TlsIdentity::make(const std::string& folder, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<TlsIdentity> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  Key caKey(EVP_EC_gen("P-256")), serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) return fail("cannot make the TLS keys");
  Cert ca = makeCertificate(caKey.get(), "Hotspot World CA", 1, nullptr, nullptr);
  if (!ca) return fail("cannot make the TLS CA");
  Cert server = makeCertificate(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get());
  if (!server) return fail("cannot make the TLS server certificate");

  TlsIdentity identity{(std::filesystem::path(folder) / "tls-ca.pem").string(),
                       (std::filesystem::path(folder) / "tls-server.pem").string(),
                       (std::filesystem::path(folder) / "tls-server.key").string()};
  const std::pair<const std::string*, std::string> files[] = {
      {&identity.caFile, pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()) == 1; })},
      {&identity.certFile, pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()) == 1; })},
      {&identity.keyFile, pem([&](BIO* b) {
         return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
       })},
  };
  for (const auto& [path, text] : files) {
    if (text.empty()) return fail("cannot encode " + *path);
    if (auto written = base::files::writeAtomically(*path, text); !written)
      return fail(tools::printable(written.errorDescription()));
  }
  return identity;
}

struct TlsFront::Relay {
  int client = -1;
  int backend = -1;
  std::thread thread;
  std::atomic<bool> done{false};
  // Under mu_: idle between requests (its last answer went out and nothing came since; never in the
  // handshake nor before its first request), since when, and whether it was closed to make room.
  bool idle = false;
  std::chrono::steady_clock::time_point quietSince;
  bool closing = false;
  // Under mu_: no byte of the handshake has come yet, and when the client was accepted.
  bool silent = true;
  std::chrono::steady_clock::time_point acceptedAt;
};

TlsFront::TlsFront(TlsFrontLimits limits) : limits_(limits) {}

TlsFront::~TlsFront() {
  stop();
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

bool TlsFront::start(const TlsIdentity& identity, int backendPort, std::string* error) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_file(ctx, identity.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, identity.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    if (error) *error = "cannot load the TLS identity " + identity.certFile;
    return false;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  context_ = ctx;
  backendPort_ = backendPort;
  auto started =
      listener_.start([this](int fd) { accepted(fd); }, 0, {limits_.maxConnections, [this] { makeRoom(); }});
  if (!started) {
    if (error) *error = started.errorDescription();
    return false;
  }
  return true;
}

void TlsFront::stop() {
  {
    // Relays that end from here on no longer tell the listener, which is going.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  listener_.stop();
  std::list<std::unique_ptr<Relay>> relays;
  {
    std::lock_guard lock(mu_);
    for (auto& r : relays_) {
      if (r->client >= 0) ::shutdown(r->client, SHUT_RDWR);
      if (r->backend >= 0) ::shutdown(r->backend, SHUT_RDWR);
    }
    relays.swap(relays_);
  }
  for (auto& r : relays)
    if (r->thread.joinable()) r->thread.join();
}

void TlsFront::reapFinished() {
  std::list<std::unique_ptr<Relay>> finished;
  {
    std::lock_guard lock(mu_);
    for (auto it = relays_.begin(); it != relays_.end();) {
      auto next = std::next(it);
      if ((*it)->done) finished.splice(finished.end(), relays_, it);
      it = next;
    }
  }
  for (auto& r : finished) r->thread.join();
}

void TlsFront::closeForRoom(Relay& r) {
  roomOwed_ = false;
  r.closing = true;
  ::shutdown(r.client, SHUT_RDWR);
}

void TlsFront::makeRoom() {
  std::lock_guard lock(mu_);
  Relay* oldest = nullptr;
  for (auto& r : relays_) {
    if (r->idle && !r->closing && r->client >= 0 && (!oldest || r->quietSince < oldest->quietSince) &&
        !hasUnread(r->client))
      oldest = r.get();
  }
  if (!oldest) {
    // A client that has not begun its handshake in its grace: relays are kept in accept order.
    const auto now = std::chrono::steady_clock::now();
    for (auto& r : relays_) {
      if (r->silent && !r->closing && r->client >= 0 && now - r->acceptedAt >= limits_.silentGrace &&
          !hasUnread(r->client)) {
        oldest = r.get();
        break;
      }
    }
  }
  if (!oldest) {
    roomOwed_ = true;
    return;
  }
  closeForRoom(*oldest);
}

void TlsFront::becameIdle(Relay& r) {
  r.idle = true;
  r.quietSince = std::chrono::steady_clock::now();
  if (roomOwed_ && !r.closing && r.client >= 0) closeForRoom(r);
}

void TlsFront::accepted(int fd) {
  reapFinished();
  auto relayPtr = std::make_unique<Relay>();
  Relay* r = relayPtr.get();
  r->client = fd;
  r->acceptedAt = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  if (stopping_) {
    ::close(fd);
    listener_.released();
    return;
  }
  // Not idle: a client in its handshake keeps the handshake's deadline, and one whose first request
  // is on its way is served.
  auto run = [this, r] {
    // OpenSSL writes to the client with write(2): a client that went away (the close_notify at the end
    // meets a closed socket) must end this relay, not the process. A SIGPIPE stays pending on this
    // thread and goes with it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    relay(*r);
    {
      std::lock_guard lock(mu_);
      ::close(r->client);
      r->client = -1;
      if (r->backend >= 0) ::close(r->backend);
      r->backend = -1;
      if (!stopping_) listener_.released();
    }
    r->done = true;
  };
  relays_.push_back(std::move(relayPtr));
  try {
    r->thread = std::thread(std::move(run));
  } catch (...) {
    // No thread for the relay: the connection is the listener's again, which closes it.
    relays_.pop_back();
    throw;
  }
}

void TlsFront::relay(Relay& r) {
  std::unique_ptr<SSL, Freer<SSL, SSL_free>> ssl(SSL_new(static_cast<SSL_CTX*>(context_)));
  if (!ssl || SSL_set_fd(ssl.get(), r.client) != 1) return;
  // The whole handshake within its deadline, however slowly it trickles in: the socket does not
  // block, and every wait is for what is left of the time.
  const int flags = ::fcntl(r.client, F_GETFL);
  if (flags < 0 || ::fcntl(r.client, F_SETFL, flags | O_NONBLOCK) != 0) return;
  const auto deadline = r.acceptedAt + limits_.handshakeTimeout;
  // The first byte: a client silent past its grace gives its slot to a waiting one, now or when one
  // comes (makeRoom); otherwise it has until the handshake's deadline.
  const auto graceEnd = std::min(deadline, r.acceptedAt + limits_.silentGrace);
  for (bool graceOver = false;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return;
    if (!graceOver && now >= graceEnd) {
      graceOver = true;
      std::lock_guard lock(mu_);
      if (r.closing) return;
      if (roomOwed_ && !hasUnread(r.client)) {
        closeForRoom(r);
        return;
      }
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>((graceOver ? deadline : graceEnd) - now);
    pollfd fd{r.client, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0) {
      std::lock_guard lock(mu_);
      if (r.closing) return;
      r.silent = false;
      break;
    }
  }
  for (;;) {
    const int accepted = SSL_accept(ssl.get());
    if (accepted == 1) break;
    const int reason = SSL_get_error(ssl.get(), accepted);
    const short wanted = reason == SSL_ERROR_WANT_READ    ? POLLIN
                         : reason == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                          : 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!wanted || left.count() <= 0) {
      ERR_clear_error();
      return;
    }
    pollfd fd{r.client, wanted, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
  }
  if (::fcntl(r.client, F_SETFL, flags) != 0) return;
  // Any record once begun must arrive within the time-out.
  timeval timeout{10, 0};
  ::setsockopt(r.client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(r.client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    std::lock_guard lock(mu_);
    r.backend = backend;
    if (stopping_ && backend >= 0) ::shutdown(backend, SHUT_RDWR);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(backendPort_));
  if (backend < 0 || ::connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;

  char buffer[16384];
  for (;;) {
    bool fromClient = SSL_pending(ssl.get()) > 0, fromBackend = false;
    if (!fromClient) {
      pollfd fds[2] = {{r.client, POLLIN, 0}, {backend, POLLIN, 0}};
      const int ready = ::poll(fds, 2, kSilenceLimitMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready == 0) break;  // silent too long
      fromClient = fds[0].revents != 0;
      fromBackend = fds[1].revents != 0;
    }
    if (fromClient) {
      {
        // Busy from the first byte of a request on: either room was made with this relay before it
        // came (the client sees the close before any answer, as with any idle connection), or the
        // relay is no longer idle and is left alone.
        std::lock_guard lock(mu_);
        if (r.closing) break;
        r.idle = false;
      }
      int n = SSL_read(ssl.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      if (!sendAll(backend, buffer, static_cast<size_t>(n))) break;
    }
    if (fromBackend) {
      ssize_t n = ::recv(backend, buffer, sizeof buffer, 0);
      if (n <= 0 || SSL_write(ssl.get(), buffer, static_cast<int>(n)) != n) break;
      // An answer went out: unless either side has more meanwhile, nothing is on its way.
      pollfd more[2] = {{r.client, POLLIN, 0}, {backend, POLLIN, 0}};
      if (SSL_pending(ssl.get()) == 0 && ::poll(more, 2, 0) == 0) {
        std::lock_guard lock(mu_);
        becameIdle(r);
      }
    }
  }
  SSL_shutdown(ssl.get());
  ERR_clear_error();
}

}  // namespace hotspot
