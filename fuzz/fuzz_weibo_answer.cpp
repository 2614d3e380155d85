// What the Weibo client hands the app is outside input: the URL it opens ("wb<key>://request?id=..",
// "wb<key>://response?id=..") and the items it leaves on the pasteboard. Neither may crash the kit,
// and what the kit takes must hold its own checks: an object read for an id carries that id. Input:
// the first byte picks the system version (bit 0: 6.1, else 8.1) and the host (bit 1: request, else
// response); then the URL's query up to the first line feed; the rest is the "transferObject" item,
// and also the "userInfo" and "app" items.
//
// Each run starts from a freshly registered kit facade; what a registration starts besides stays up
// from run to run. Restarting the statistics and their database every run took a dozen waits on
// their worker threads, each a wait for a core on a busy machine. The kit finds an install id stored
// (else every run would queue an install-id fetch on the main run loop, which nothing here runs, and
// the queue would grow), the statistics are off (the default) and the sandbox is a scratch folder in
// memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "platform/base/sandbox.h"
#include "platform/base/user_defaults.h"
#include "platform/device/environment.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/alert_view.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/network/WBAidManager.h"

namespace {

constexpr const char* kAppKey = "2045436852";

struct Sink : WeiboSDKDelegate {
  void didReceiveWeiboRequest(const std::shared_ptr<WBBaseRequest>& request) override {
    fuzz::check(!request->validateAfterReceive());
    (void)request->transferObjectsForPasteboard();
  }
  void didReceiveWeiboResponse(const std::shared_ptr<WBBaseResponse>& response) override {
    fuzz::check(!response->validateAfterReceive());
    (void)response->transferObjectsForPasteboard();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    base::sandbox::setRoot(fuzz::scratchFolder("lw-fuzz-weibo-answer"));
    base::UserDefaults::standardUserDefaults()->setObject(base::Value("01AnFuzzInstallId"),
                                                          kWBSDKAidDefaultsKey);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t newline = rest.find('\n');
  const std::string query = rest.substr(0, newline);
  const base::Data item(newline == std::string::npos ? std::string() : rest.substr(newline + 1));

  device::Environment::shared().setSystem("iPhone OS", (mode & 1) ? "6.1" : "8.1");
  device::Pasteboard::resetAll();
  WeiboSDK::resetFacadeForTesting();
  (void)WeiboSDK::registerApp(std::string(kAppKey));
  const bool request = mode & 2;
  const WBTransferKind kind = request ? WBTransferKind::Request : WBTransferKind::Response;

  const std::string url =
      std::string("wb") + kAppKey + "://" + (request ? "request" : "response") + "?" + query;
  const std::string id = WeiboSDK::queryValueWithName("id", url).value_or("");
  WeiboSDK::pasteboardWithName(WBDataTransferObject::pasteboardNameWithID(kind, id), true)
      ->setItems({{{kWBItemTransferObject, base::Value(item)}},
                  {{kWBItemUserInfo, base::Value(item)}},
                  {{kWBItemApp, base::Value(item)}},
                  {{kWBItemSdkVersion, base::Value(item)}}});
  if (auto object = WBDataTransferObject::objectFromPasteboardWithID(kind, id))
    fuzz::check(object->objectID() == id);
  auto sink = std::make_shared<Sink>();
  (void)WeiboSDK::handleOpenURL(url, sink);
  (void)WeiboSDK::handleOpenURL(rest, sink);
  (void)WeiboSDK::queryDictionaryOfURLQuery(query);
  // A pending -99 answer and an update alert go with the input.
  WeiboSDK::resetFacadeForTesting();
  ui::AlertView::removeAllAlerts();
  return 0;
}
