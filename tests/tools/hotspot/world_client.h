#pragma once
// What the hotspot tests need to talk to a running world over raw HTTP: one request and its
// parsed reply, and a log-in that yields the signed "Authorization" values of the account (each with a
// nonce of its own).

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/base64.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/strings.h"
#include "platform/base/value.h"
#include "platform/security/aes.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"
#include "platform/security/rsa.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tests/tools/hotspot/raw_client.h"
#include "tools/hotspot/world.h"

namespace hotspottest {

inline constexpr const char* kDevice = "1700000000-0123456789ABCDEF0123456789ABCDEF";

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
  int http = 0;     // 0: no answer (refused, closed)
  std::string raw;  // the whole answer
  base::Value json;

  // A header of the answer (exact name), empty when absent.
  std::string header(const std::string& name) const {
    std::string key = "\r\n" + name + ": ";
    size_t at = raw.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return raw.substr(at, raw.find("\r\n", at) - at);
  }
};

inline Reply send(int port, const std::string& method, const std::string& target,
                  const std::string& body = "", const Headers& headers = {{"X-CLIENT-ID", kDevice}}) {
  std::string bytes =
      base::format("%@ %@ HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n", method, target, port);
  for (const auto& [n, v] : headers) bytes += n + ": " + v + "\r\n";
  if (!body.empty())
    bytes += base::format("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %zu\r\n",
                          body.size());
  Reply r;
  r.raw = hotspottest::exchange(port, bytes + "\r\n" + body);
  if (r.raw.size() > 12) r.http = std::atoi(r.raw.substr(9, 3).c_str());
  if (auto at = r.raw.find("\r\n\r\n"); at != std::string::npos)
    r.json = JSONCodecDeserializing::objectFromJSONString(r.raw.substr(at + 4));
  return r;
}

inline Reply send(hotspot::World& world, hotspot::Role role, const std::string& method,
                  const std::string& target, const std::string& body = "",
                  const Headers& headers = {{"X-CLIENT-ID", kDevice}}) {
  return send(world.port(role), method, target, body, headers);
}

// Logs in as the app does; answers the maker of "Authorization" values for a given nonce (empty on
// failure).
inline std::function<std::string(int64_t nonce)> logInSigner(hotspot::World& world, const std::string& phone,
                                                             const std::string& password) {
  std::string keyText = base::base64Encode(security::randomBytes(16));
  auto plain = base::format("name=%@&password=%@&device=18&nonce=%lld&app=vivaviriro", phone, password,
                            static_cast<long long>(std::time(nullptr)) * 1000);
  auto data = security::aes128EcbEncrypt(plain, *base::base64Decode(keyText));
  std::ifstream in(world.certificatePath(), std::ios::binary);
  std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto key = security::rsaEncryptWithCertificate(keyText, der);
  if (!data || !key) return {};
  auto form = [](const std::string& s) { return base::percentEscapeForQuery(s); };
  Reply r =
      send(world, hotspot::Role::Accounts, "POST", "/v2/api/user/login",
           "data=" + form(base::base64Encode(*data)) + "&encryptkey=" + form(base::base64Encode(*key)), {});
  if (r.json["status"].intValue() != 200) return {};
  std::string sid = r.json["data"]["sid"].str();
  auto session = security::aes128EcbDecrypt(*base::base64Decode(r.json["data"]["session"].str()),
                                            *base::base64Decode(keyText));
  std::string uid = r.json["data"]["uid"].description();
  if (!session || session->size() != 32) return {};
  return [sid, session = *session, uid](int64_t value) {
    std::string nonce = std::to_string(value);
    std::string sig =
        base::hexEncode(security::hmacSha1(session, "app=vivavirirodevice=18nonce=" + nonce + "sid=" + sid));
    return " APIV3 app=vivaviriro&sid=" + sid + "&nonce=" + nonce + "&sig=" + sig + "&device=18&uid=" + uid;
  };
}

// A nonce as the app makes it, `millis` from now.
inline int64_t nonceAt(int64_t millis = 0) {
  return (static_cast<int64_t>(std::time(nullptr)) * 1000 + millis) * hotspot::kNonceUnitsPerMillisecond;
}

// Logs in as the app does; answers the maker of fresh "Authorization" values, each with a nonce of its
// own (empty on failure).
inline std::function<std::string()> logIn(hotspot::World& world, const std::string& phone,
                                          const std::string& password) {
  auto signer = logInSigner(world, phone, password);
  if (!signer) return {};
  return [signer, count = int64_t{0}]() mutable { return signer(nonceAt() + ++count); };
}

}  // namespace hotspottest
