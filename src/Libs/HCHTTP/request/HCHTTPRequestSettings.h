#pragma once
// The plain settings of an HTTP request and the caller's names, credentials and proxy: values copied
// together (a request's copy() and HEADRequest() take them in one assignment).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error_or.h"
#include "platform/base/inflation_bound.h"
#include "platform/base/url.h"
#include "platform/net/read_stream.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestDelegate.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"
#include "src/Libs/HCHTTP/transfer/HCStringEncoding.h"

// The settings of a request: what its caller chooses before it starts, copied together (copy(),
// HEADRequest()) in one assignment, so a new setting is never left out of a copy. Plain values: set
// on the caller's thread before the request starts, read by the request's run. Defaults are those of
// a new request.
//
// A compressed reply held in memory inflates by default no further than the bytes received allow
// (base::inflatedBytesAllowed, at most HCDefaultMaxInflatedResponseSize): what its reader builds then
// stays a small multiple of what came. A request given a limit of its own inflates up to that limit,
// whatever came.
inline constexpr uint64_t HCDefaultMaxInflatedResponseSize = base::kMaxInflatedInMemory;

// One send of a request: where it goes and how many went before it (0 for the first).
struct HCSend {
  base::URL url;
  int sendsBefore = 0;
};
// The hook a request calls before each send to the origin it was made for (see
// HCRequestOptions::setSigner): the header fields that sign that send, or the error that stops it.
using HCSendSigner = std::function<base::ErrorOr<HCHeaderMap>(const HCSend& send)>;

struct HCRequestSettings {
  bool shouldStreamPostDataFromDisk = false;
  bool shouldCompressRequestBody = false;
  bool useCookiePersistence = true;
  bool useKeychainPersistence = false;
  bool useSessionPersistence = true;
  bool allowCompressedResponse = true;
  bool shouldWaitToInflateCompressedResponses = true;
  // None: by the bytes received (see above).
  std::optional<uint64_t> maxInflatedResponseSize;
  bool shouldPresentAuthenticationDialog = false;
  bool shouldPresentProxyAuthenticationDialog = true;
  bool shouldPresentCredentialsBeforeChallenge = true;
  bool shouldResetUploadProgress = true;
  bool shouldResetDownloadProgress = true;
  bool showAccurateProgress = true;
  HCStringEncoding defaultResponseEncoding = HCISOLatin1StringEncoding;
  bool allowResumeForFileDownloads = false;
  int tag = 0;
  bool useHTTPVersionOne = false;
  bool shouldRedirect = true;
  bool shouldUseRFC2616RedirectBehaviour = false;
  bool validatesSecureCertificate = true;
  int proxyPort = 0;
  int numberOfTimesToRetryOnTimeout = 0;
  bool shouldAttemptPersistentConnection = true;
  int cachePolicy = 0;
  int cacheStoragePolicy = 0;
  bool shouldContinueWhenAppEntersBackground = false;
  // The callback names the delegate is sent (an empty one is never sent).
  HCSelector<> didStartSelector{&HCHTTPRequestDelegate::requestStarted};
  HCSelector<const HCHeaderMap&> didReceiveResponseHeadersSelector{
      &HCHTTPRequestDelegate::requestDidReceiveResponseHeaders};
  HCSelector<const base::URL&> willRedirectSelector{&HCHTTPRequestRedirectDelegate::requestWillRedirectToURL};
  HCSelector<> didFinishSelector{&HCHTTPRequestDelegate::requestFinished};
  HCSelector<> didFailSelector{&HCHTTPRequestDelegate::requestFailed};
  HCSelector<const std::string&> didReceiveDataSelector{&HCHTTPRequestDataDelegate::requestDidReceiveData};
  // Makes the signing header fields anew for each send; none: the request is not signed.
  HCSendSigner signer = nullptr;
};

// The caller's names, credentials, proxy and TLS identity of a request: strings other threads read
// while the request runs, kept behind one lock (HCGuarded) and copied in one assignment.
struct HCRequestIdentity {
  std::string username, password, domain;
  std::string userAgent;
  std::string proxyUsername, proxyPassword, proxyDomain;
  std::string proxyHost;
  std::string proxyType;
  std::optional<base::URL> PACurl;
  std::string authenticationScheme;
  std::optional<net::ClientIdentity> clientCertificateIdentity;
  std::vector<std::string> clientCertificates;
};
