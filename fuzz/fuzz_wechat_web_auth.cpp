// The WeChat web authorisation's URLs from outside: the "wapoauth" return the open platform's
// mobile-check page sends the app to (which leads to the SMS authorisation page), and the
// authorisation's "oauth" return that ends the flow. Nothing may crash; the page always begins
// with the app's own parameters on the open platform's origin.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/check.h"
#include "platform/base/url.h"
#include "src/wechat/WXApi.h"
#include "src/wechat/WapAuthHandler.h"

using fuzz::check;

namespace {

constexpr const char* kAppId = "wx0123456789abcdef";
constexpr const char* kOpenBase = "https://open.example.test:8443";

struct Sink : WXApiDelegate {
  void onReq(const std::shared_ptr<BaseReq>& req) override { (void)req->className(); }
  void onResp(const std::shared_ptr<BaseResp>& resp) override { (void)resp->className(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string url(reinterpret_cast<const char*>(data), size);
  if (auto page =
          WapAuthHandler::smsAuthorizePage(url, kOpenBase, kAppId, "snsapi_userinfo", "login_42", 1234)) {
    const std::string head = std::string(kOpenBase) + "/connect/smsauthorize?appid=" + kAppId + "&";
    check(page->rfind(head, 0) == 0);
    if (auto parsed = base::URL::parse(*page)) (void)WXApi::parseURLParams(parsed->query().value_or(""));
  }
  WXApi::resetForTesting(std::string(kAppId));
  (void)WXApi::handleOpenURL(url, std::make_shared<Sink>());
  return 0;
}
