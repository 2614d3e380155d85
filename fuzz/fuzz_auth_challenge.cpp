// Challenge headers (WWW-Authenticate / Proxy-Authenticate) and PAC answers from arbitrary bytes:
// nothing may crash; a challenge that was read answers with a header that is safe to send, and a
// peer's next reply (the same bytes) is judged without harm. The first byte picks the status.

#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "platform/net/auth_challenge.h"
#include "platform/net/pac.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool proxy = data[0] & 1;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto reply = net::HTTPMessage::response(proxy ? 407 : 401, "HTTP/1.1 401 X");
  for (std::string_view line : {text.substr(0, text.size() / 2), text.substr(text.size() / 2)})
    reply.addHeaderField(proxy ? "Proxy-Authenticate" : "WWW-Authenticate", line);
  if (auto challenge = net::AuthChallenge::fromResponse(reply)) {
    auto request = net::HTTPMessage::request("GET", *base::URL::parse("http://h/p?q"));
    for (int round = 0; round < 3; ++round) {
      if (challenge->apply(request, {"user\"", "pass", "DOMAIN"})) {
        auto value = request.headerField(proxy ? "Proxy-Authorization" : "Authorization");
        fuzz::check(value && net::HTTPMessage::isSafeValue(*value));
      }
      challenge->update(reply);
      (void)challenge->isValid();
    }
  }

  if (auto proxies = net::parsePACAnswer(text)) {
    fuzz::check(!proxies->empty());
    for (const auto& p : *proxies)
      fuzz::check(p.type == net::kProxyTypeNone || (p.port > 0 && p.port < 65536));
  }
  return 0;
}
