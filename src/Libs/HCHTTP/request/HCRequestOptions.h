#pragma once
// HCRequestOptions: what the caller of an HTTP request chooses before it starts, the plain settings
// (HCRequestSettings) and the names, credentials, proxy and TLS identity (HCRequestIdentity), with one
// accessor pair per option. HCHTTPRequest derives from it; its run reads settings_ and identity_.
//
// Threads. The settings are plain values: set them on the caller's thread before the request starts
// (the run reads them unlocked). The identity's strings may be read and written from any thread at any
// time: they sit behind one lock (HCGuarded), and a copy takes them in one assignment.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/url.h"
#include "platform/net/pac.h"
#include "platform/net/read_stream.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestDelegate.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestSettings.h"
#include "src/Libs/HCHTTP/transfer/HCGuarded.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"
#include "src/Libs/HCHTTP/transfer/HCStringEncoding.h"

class HCRequestOptions {
 public:
  // All plain settings at once (set before the request starts); the accessors below read and write
  // single ones.
  const HCRequestSettings& settings() const { return settings_; }
  void setSettings(const HCRequestSettings& settings) { settings_ = settings; }
  HCRequestIdentity identity() const { return identity_.get(); }
  void setIdentity(HCRequestIdentity identity) { identity_.set(std::move(identity)); }

  // The most bytes a compressed reply kept in memory may inflate to (responseData(), or inflating on
  // the fly without a download file); past it inflation fails with code 11. By default the bytes
  // received bound it (base::inflatedBytesAllowed), at most kDefaultMaxInflatedResponseSize; a
  // limit set here is the request's own, whatever came.
  static constexpr uint64_t kDefaultMaxInflatedResponseSize = HCDefaultMaxInflatedResponseSize;

  bool shouldStreamPostDataFromDisk() const { return settings_.shouldStreamPostDataFromDisk; }
  void setShouldStreamPostDataFromDisk(bool v) { settings_.shouldStreamPostDataFromDisk = v; }
  bool shouldCompressRequestBody() const { return settings_.shouldCompressRequestBody; }
  void setShouldCompressRequestBody(bool v) { settings_.shouldCompressRequestBody = v; }

  // Signed at each send. Before every send of the request (the first, a retry on a new connection or
  // after a time-out, a redirect within the origin the request was made for, an authentication
  // round) the signer answers the header fields that sign this send, and they replace any of the same
  // names, so no two sends carry one signature (a nonce is used once). An error answered instead
  // stops the request before anything goes out: it fails with that error (a caller whose user logged
  // out meanwhile cannot sign again). Once a redirect took the request to another origin, it is no
  // longer called: an identity stays with its origin, and a redirect to another drops the signed
  // fields with the caller's other ones. Called on the request's thread (the network thread for an
  // asynchronous request) with the request's lock held: it must not call back into the request and
  // should be quick. Copies of the request (copy(), HEADRequest()) share it.
  void setSigner(HCSendSigner signer) { settings_.signer = std::move(signer); }

  // The callbacks the delegate is sent (an empty one is never sent).
  void setDidStartSelector(HCSelector<> s) { settings_.didStartSelector = std::move(s); }
  void setDidReceiveResponseHeadersSelector(HCSelector<const HCHeaderMap&> s);
  void setWillRedirectSelector(HCSelector<const base::URL&> s);
  void setDidFinishSelector(HCSelector<> s) { settings_.didFinishSelector = std::move(s); }
  void setDidFailSelector(HCSelector<> s) { settings_.didFailSelector = std::move(s); }
  void setDidReceiveDataSelector(HCSelector<const std::string&> s);

  int numberOfTimesToRetryOnTimeout() const { return settings_.numberOfTimesToRetryOnTimeout; }
  void setNumberOfTimesToRetryOnTimeout(int n) { settings_.numberOfTimesToRetryOnTimeout = n; }
  bool shouldRedirect() const { return settings_.shouldRedirect; }
  void setShouldRedirect(bool v) { settings_.shouldRedirect = v; }
  bool shouldUseRFC2616RedirectBehaviour() const { return settings_.shouldUseRFC2616RedirectBehaviour; }
  void setShouldUseRFC2616RedirectBehaviour(bool v) { settings_.shouldUseRFC2616RedirectBehaviour = v; }
  bool allowCompressedResponse() const { return settings_.allowCompressedResponse; }
  void setAllowCompressedResponse(bool v) { settings_.allowCompressedResponse = v; }
  bool shouldWaitToInflateCompressedResponses() const {
    return settings_.shouldWaitToInflateCompressedResponses;
  }
  uint64_t maxInflatedResponseSize() const {
    return settings_.maxInflatedResponseSize.value_or(HCDefaultMaxInflatedResponseSize);
  }
  void setMaxInflatedResponseSize(uint64_t bytes) { settings_.maxInflatedResponseSize = bytes; }
  void setShouldWaitToInflateCompressedResponses(bool v);
  bool useCookiePersistence() const { return settings_.useCookiePersistence; }
  void setUseCookiePersistence(bool v) { settings_.useCookiePersistence = v; }
  bool useSessionPersistence() const { return settings_.useSessionPersistence; }
  void setUseSessionPersistence(bool v) { settings_.useSessionPersistence = v; }
  bool useKeychainPersistence() const { return settings_.useKeychainPersistence; }
  void setUseKeychainPersistence(bool v) { settings_.useKeychainPersistence = v; }
  bool useHTTPVersionOne() const { return settings_.useHTTPVersionOne; }
  void setUseHTTPVersionOne(bool v) { settings_.useHTTPVersionOne = v; }
  bool validatesSecureCertificate() const { return settings_.validatesSecureCertificate; }
  void setValidatesSecureCertificate(bool v) { settings_.validatesSecureCertificate = v; }
  // The identity (certificate and private key, PEM files) shown to an https server that asks for a
  // client certificate; clientCertificates are further PEM certificate files sent after it.
  void setClientCertificateIdentity(std::optional<net::ClientIdentity> identity);
  std::optional<net::ClientIdentity> clientCertificateIdentity() const;
  std::vector<std::string> clientCertificates() const;
  void setClientCertificates(std::vector<std::string> files);
  bool shouldAttemptPersistentConnection() const { return settings_.shouldAttemptPersistentConnection; }
  void setShouldAttemptPersistentConnection(bool v) { settings_.shouldAttemptPersistentConnection = v; }
  bool shouldContinueWhenAppEntersBackground() const;
  void setShouldContinueWhenAppEntersBackground(bool v);
  bool showAccurateProgress() const { return settings_.showAccurateProgress; }
  void setShowAccurateProgress(bool v) { settings_.showAccurateProgress = v; }
  bool shouldResetUploadProgress() const { return settings_.shouldResetUploadProgress; }
  void setShouldResetUploadProgress(bool v) { settings_.shouldResetUploadProgress = v; }
  bool shouldResetDownloadProgress() const { return settings_.shouldResetDownloadProgress; }
  void setShouldResetDownloadProgress(bool v) { settings_.shouldResetDownloadProgress = v; }
  bool shouldPresentCredentialsBeforeChallenge() const;
  void setShouldPresentCredentialsBeforeChallenge(bool v);
  bool shouldPresentAuthenticationDialog() const { return settings_.shouldPresentAuthenticationDialog; }
  void setShouldPresentAuthenticationDialog(bool v) { settings_.shouldPresentAuthenticationDialog = v; }
  bool shouldPresentProxyAuthenticationDialog() const;
  void setShouldPresentProxyAuthenticationDialog(bool v);
  bool allowResumeForFileDownloads() const { return settings_.allowResumeForFileDownloads; }
  void setAllowResumeForFileDownloads(bool v) { settings_.allowResumeForFileDownloads = v; }
  HCStringEncoding defaultResponseEncoding() const { return settings_.defaultResponseEncoding; }
  void setDefaultResponseEncoding(HCStringEncoding e) { settings_.defaultResponseEncoding = e; }
  // HCCachePolicy bits; 0 takes the cache's default when the request starts.
  int cachePolicy() const { return settings_.cachePolicy; }
  void setCachePolicy(int p) { settings_.cachePolicy = p; }
  int cacheStoragePolicy() const { return settings_.cacheStoragePolicy; }
  void setCacheStoragePolicy(int p) { settings_.cacheStoragePolicy = p; }

  // Strings kept under the identity's lock.
  std::string username() const;
  void setUsername(std::string v);
  std::string password() const;
  void setPassword(std::string v);
  std::string domain() const;
  void setDomain(std::string v);
  std::string userAgent() const;
  void setUserAgent(std::string v);
  std::string proxyUsername() const;
  void setProxyUsername(std::string v);
  std::string proxyPassword() const;
  void setProxyPassword(std::string v);
  std::string proxyDomain() const;
  void setProxyDomain(std::string v);
  std::string proxyHost() const;
  void setProxyHost(std::string v);
  int proxyPort() const { return settings_.proxyPort; }
  void setProxyPort(int v) { settings_.proxyPort = v; }
  // "HTTP" (the default when a host is set) or "SOCKS".
  std::string proxyType() const;
  void setProxyType(std::string v);
  // Goes through `proxy` (its host, port and type), as a proxy chosen for the request.
  void useProxy(const net::ProxyEntry& proxy);
  std::optional<base::URL> PACurl() const;
  void setPACurl(std::optional<base::URL> url);
  std::string authenticationScheme() const;
  void setAuthenticationScheme(std::string v);
  int tag() const { return settings_.tag; }
  void setTag(int t) { settings_.tag = t; }

 protected:
  HCRequestOptions() = default;

  HCRequestSettings settings_;
  HCGuarded<HCRequestIdentity> identity_;
};
