// The option accessors too long for the header, and the identity's strings under their lock.

#include "src/Libs/HCHTTP/request/HCRequestOptions.h"

// Each setter here moves its value straight into settings_ without a lock, so, as the header's
// rule for plain settings says, it belongs on the caller's thread before the request starts.
void HCRequestOptions::setDidReceiveResponseHeadersSelector(HCSelector<const HCHeaderMap&> s) {
  settings_.didReceiveResponseHeadersSelector = std::move(s);
}
void HCRequestOptions::setWillRedirectSelector(HCSelector<const base::URL&> s) {
  settings_.willRedirectSelector = std::move(s);
}
void HCRequestOptions::setDidReceiveDataSelector(HCSelector<const std::string&> s) {
  settings_.didReceiveDataSelector = std::move(s);
}
void HCRequestOptions::setShouldWaitToInflateCompressedResponses(bool v) {
  settings_.shouldWaitToInflateCompressedResponses = v;
}
// Reads settings_ unlocked, like the header's inline getters.
bool HCRequestOptions::shouldContinueWhenAppEntersBackground() const {
  return settings_.shouldContinueWhenAppEntersBackground;
}
void HCRequestOptions::setShouldContinueWhenAppEntersBackground(bool v) {
  settings_.shouldContinueWhenAppEntersBackground = v;
}
bool HCRequestOptions::shouldPresentCredentialsBeforeChallenge() const {
  return settings_.shouldPresentCredentialsBeforeChallenge;
}
void HCRequestOptions::setShouldPresentCredentialsBeforeChallenge(bool v) {
  settings_.shouldPresentCredentialsBeforeChallenge = v;
}
bool HCRequestOptions::shouldPresentProxyAuthenticationDialog() const {
  return settings_.shouldPresentProxyAuthenticationDialog;
}
void HCRequestOptions::setShouldPresentProxyAuthenticationDialog(bool v) {
  settings_.shouldPresentProxyAuthenticationDialog = v;
}

// ---- Identity

#define HC_IDENTITY_FIELD(type, getter, setter)              \
  type HCRequestOptions::getter() const {                    \
    return identity_.get(&HCRequestIdentity::getter);        \
  }                                                          \
  void HCRequestOptions::setter(type v) {                    \
    identity_.set(&HCRequestIdentity::getter, std::move(v)); \
  }
// Each use expands to a getter and a setter that reach one field through identity_, using a
// pointer to the HCRequestIdentity member named like the getter; a field with a different name
// will not compile. Each call locks for that one field only, and the getter returns its value by
// value.
HC_IDENTITY_FIELD(std::string, username, setUsername)
HC_IDENTITY_FIELD(std::string, password, setPassword)
HC_IDENTITY_FIELD(std::string, domain, setDomain)
HC_IDENTITY_FIELD(std::string, userAgent, setUserAgent)
HC_IDENTITY_FIELD(std::string, proxyUsername, setProxyUsername)
HC_IDENTITY_FIELD(std::string, proxyPassword, setProxyPassword)
HC_IDENTITY_FIELD(std::string, proxyDomain, setProxyDomain)
HC_IDENTITY_FIELD(std::string, proxyHost, setProxyHost)
HC_IDENTITY_FIELD(std::string, proxyType, setProxyType)
HC_IDENTITY_FIELD(std::string, authenticationScheme, setAuthenticationScheme)
HC_IDENTITY_FIELD(std::optional<base::URL>, PACurl, setPACurl)
HC_IDENTITY_FIELD(std::optional<net::ClientIdentity>, clientCertificateIdentity, setClientCertificateIdentity)
HC_IDENTITY_FIELD(std::vector<std::string>, clientCertificates, setClientCertificates)
#undef HC_IDENTITY_FIELD

void HCRequestOptions::useProxy(const net::ProxyEntry& proxy) {
  // Host and type each go through the identity's lock in their own call, so a thread that reads
  // the identity between these calls sees the new host with the old type.
  setProxyHost(proxy.host);
  // The port is a plain setting, written to settings_ unlocked and outside the identity's lock.
  settings_.proxyPort = proxy.port;
  setProxyType(proxy.type);
}
