// What a page in the QQ kits' web-view window navigates to is outside input: the "TCWebViewKit"
// bridge URLs, the share page's "openjsbridge" URLs and the web-share result URLs. Reading them may
// not crash, and what is read must hold: a bridge call's name has no "-" and one argument per
// non-empty path component; the bridge's parameters and a result's pairs are decoded pairs; a URL is
// a result only with the app's exact result scheme and the authorisation host, and then parses to a
// type-6 answer or to nothing.
// Input: the URL, as it comes and after each of the three schemes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQWebViewKit.h"
#include "src/QQServices/TCWebViewKit.h"

using fuzz::check;

namespace {

constexpr const char* kAppId = "1104528960";
constexpr const char* kAuthHost = "openmobile.rezevaz.com";

size_t pathComponents(const std::string& url) {
  const size_t mark = url.find("://");
  std::string rest = url.substr(mark + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return 0;
  size_t count = 0;
  bool inComponent = false;
  for (char c : rest.substr(slash + 1)) {
    if (c == '/') {
      inComponent = false;
    } else if (!inComponent) {
      inComponent = true;
      ++count;
    }
  }
  return count;
}

void read(const std::string& url) {
  if (auto call = TCWebViewKit::parseBridgeURL(url)) {
    check(call->name.find('-') == std::string::npos);
    check(call->arguments.size() == pathComponents(url));
  } else {
    check(url.find("://") == std::string::npos);
  }
  auto params = QQWebViewKit::parseJSURLParamter(url);
  params->enumerate([](const base::Value& k, const base::Value& v) {
    check(k.isString() && v.isString());
    return true;
  });
  auto pairs = QQWebViewKit::dictionaryByParseUrlFromSeparator(url, "?#");
  pairs->enumerate([](const base::Value& k, const base::Value& v) {
    check(k.isString() && !k.str().empty() && v.isString());
    return true;
  });
  const bool result = QQWebViewKit::canHanleOpenUrlFromSafari(url);
  const std::string prefix = std::string("rezevaz") + kAppId + "://";
  if (result) check(url.rfind(prefix, 0) == 0 || url.rfind("QQ41D5C640://", 0) == 0);
  auto message = QQWebViewKit::messageWithSafariUrl(url);
  if (message) {
    check(result);
    check(message->type == QQApiMessageTypeSendMessageToQQResponse);
    check(std::dynamic_pointer_cast<QQApiResultObject>(message->object) != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  QQApiDatastore::resetForTesting();
  QQApiDatastore::instance()->appId = std::string(kAppId);
  QQApiDatastore::instance()->scheme = std::string("QQ41D5C640");
  read(url);
  read("TCWebViewKit://" + url);
  read("openjsbridge://" + url);
  read(std::string("rezevaz") + kAppId + "://" + kAuthHost + "/?#" + url);
  return 0;
}
