// The answer URL of the kit's local page, as whatever page shows in the kit's window may navigate:
// only the exact rezevaz<app id> scheme is an answer; an answer's message is the URL's host, its
// result the path, and its JSON holds only text values under keys taken from the query as written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string url(reinterpret_cast<const char*>(data), size);
  const std::string scheme = "rezevaz1104528960";
  auto answer = RezevazSocialPages::parsePageAnswer(url, scheme);
  const bool exact = url.rfind(scheme + ":", 0) == 0;
  check(answer.has_value() == exact);
  check(!RezevazSocialPages::parsePageAnswer(url, "").has_value());
  if (!answer) return 0;
  check(answer->json != nullptr);
  check(answer->message.empty() || url.find(answer->message) != std::string::npos);
  const size_t query = url.find('?');
  answer->json->enumerate([&](const base::Value& key, const base::Value& value) {
    check(key.isString() && value.isString());
    check(query != std::string::npos && url.find(key.str(), query) != std::string::npos);
    return true;
  });
  return 0;
}
