// What the WeChat client hands the app is outside input: the record it leaves on a pasteboard and the
// return URL it opens. Neither may crash the kit; a record that decodes is read in every way the kit
// reads one and written back. The first byte picks the road and the system version.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/device/environment.h"
#include "platform/device/pasteboard.h"
#include "src/wechat/AppCommunicate.h"
#include "src/wechat/WXApi.h"
#include "src/wechat/WeChatApiUtil.h"

namespace {

constexpr const char* kAppId = "wx0123456789abcdef";

struct Sink : WXApiDelegate {
  void onReq(const std::shared_ptr<BaseReq>& req) override {
    if (auto show = std::dynamic_pointer_cast<ShowMessageFromWXReq>(req); show && show->message) {
      AppCommunicateData again;
      auto internal = WXMediaInternalMessage::message();
      internal->title = show->message->title;
      (void)again.ReqToData(show, internal);
    }
  }
  void onResp(const std::shared_ptr<BaseResp>& resp) override { (void)resp->className(); }
};

void readEveryWay(const AppCommunicateData& record) {
  (void)record.DataToReq();
  (void)record.DataToResp();
  (void)record.authRequest();
  (void)record.authResp();
  (void)record.textMessage();
  (void)record.mediaInternalMessage();
  if (auto message = record.mediaMessage()) {
    auto req = std::make_shared<SendMessageToWXReq>();
    req->message = message;
    AppCommunicateData out;
    (void)out.ReqToData(req);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  device::Environment::shared().setSystem("iPhone OS", (mode & 2) ? "6.1" : "8.1");
  WXApi::resetForTesting(std::string(kAppId));
  auto sink = std::make_shared<Sink>();

  if (mode & 1) {
    // A return URL: as it comes, and on the app's scheme.
    (void)WXApi::handleOpenURL(rest, sink);
    (void)WXApi::handleOpenURL(std::string(kAppId) + "://" + rest, sink);
    (void)WXApi::parseURLParams(rest);
    (void)WeChatApiUtil::DecodeWithBase64(rest);
    return 0;
  }
  // A record: the bytes read as a property list, and the same bytes left on the pasteboard.
  base::Value plist = WeChatApiUtil::propertyListFromData(base::Data(rest));
  if (auto record = AppCommunicateData::fromPropertList(plist)) readEveryWay(*record);
  if (const base::Dictionary* all = plist.dictionary()) {
    all->forEach([](const base::Value&, const base::Value& entry) {
      if (auto record = AppCommunicateData::fromPropertList(entry)) readEveryWay(*record);
    });
  }
  auto board = (mode & 2) ? AppCommunicate::getDataPasteboard() : device::Pasteboard::general();
  board->setData(base::Data(rest), kWXPasteboardType);
  (void)WXApi::handleOpenURL(std::string(kAppId) + "://platformId=wechat", sink);
  return 0;
}
