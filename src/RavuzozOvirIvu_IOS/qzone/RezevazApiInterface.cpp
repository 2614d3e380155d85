/*
 * Carries messages between the host app and the client app through URLs. canOpenURL only decodes
 * the URL's shape. handleOpenURL parses the message and hands a request to the delegate, sending a
 * -1 response back when the delegate refuses it. sendRespMessageToRezevazApp packs a response into
 * a URL and opens it, after probing the client's schemes. Every entry point asserts it runs on the
 * main thread.
 */
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiInterface.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/application.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazMessagePack.h"

namespace {

bool probe(const char* scheme) {
  return ui::Application::sharedApplication().canOpenURL(std::string(scheme) + "://");
}

}  // namespace

bool RezevazApiInterface::canOpenURL(const std::string& url,
                                     const std::shared_ptr<RezevazApiInterfaceDelegate>& /*delegate*/) {
  LW_DCHECK_MAIN_THREAD();
  auto d = RezevazUrlDecoder::decoderWithUrl(url);
  return d && RezevazMessageParse::isTransportUrl(*d);
}

bool RezevazApiInterface::handleOpenURL(const std::string& url,
                                        const std::shared_ptr<RezevazApiInterfaceDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  base::Value message = RezevazMessageParse::parseRezevazMessage(url);
  if (message.isNil()) return false;
  if (auto req = message.as<RezevazApiReq>()) {
    // A refusal is answered only when a delegate is present, reports that it takes requests, and
    // returns false; with no delegate the request goes unanswered but still counts as handled.
    if (delegate && delegate->respondsToOnRezevazReq() && !delegate->onRezevazReq(req)) {
      auto resp = RezevazApiResp::respFromReq(req);
      resp->nRetCode = -1;
      sendRespMessageToRezevazApp(resp);
    }
    return true;
  }
  // A request has already returned, so this yields false only for a response and true for any
  // other object.
  return !message.as<RezevazApiResp>();
}

RezevazSendResult RezevazApiInterface::sendRespMessageToRezevazApp(
    const std::shared_ptr<RezevazApiResp>& resp) {
  LW_DCHECK_MAIN_THREAD();
  if (!resp) return RezevazSendNoResponse;
  // A response without its request reads as platform 0; like every platform but 1, it returns OK
  // without sending anything.
  const int64_t platform = resp->objReq ? resp->objReq->nPlatform() : 0;
  if (platform != 1) return RezevazSendOK;
  if (!installIphoneQZone()) return RezevazSendNotInstalled;
  if (!iphoneQZoneSupportApi()) return RezevazSendNotSupported;
  const base::Value message(resp);
  if (!RezevazMessagePack::messageVaild(message)) return RezevazSendInvalidMessage;
  auto data = RezevazMessagePack::dataWithRezevazReqMessage(message);
  // An archive of exactly kRezevazDataLimit bytes still passes.
  if (!data || data->size() > kRezevazDataLimit) return RezevazSendInvalidMessage;
  auto url = RezevazMessagePack::packRezevazRespMessage(*data, platform);
  // A URL that could not be packed and an open that the system refuses both report OpenFailed.
  if (!url || !ui::Application::sharedApplication().openURL(*url)) return RezevazSendOpenFailed;
  return RezevazSendOK;
}

bool RezevazApiInterface::installIphoneQZone() {
  LW_DCHECK_MAIN_THREAD();
  return probe(kRezevazQZoneScheme);
}

bool RezevazApiInterface::iphoneQZoneSupportApi() {
  LW_DCHECK_MAIN_THREAD();
  return probe(kRezevazQZoneApiScheme);
}

bool RezevazApiInterface::isRezevazAppInstall(int64_t platform) {
  LW_DCHECK_MAIN_THREAD();
  if (platform == 0) return probe(kRezevazQQScheme);
  if (platform == 1) return probe(kRezevazQZoneScheme);
  return false;
}

bool RezevazApiInterface::isRezevazAppSupportRezevazApi(int64_t platform) {
  LW_DCHECK_MAIN_THREAD();
  if (platform == 0) return probe(kRezevazQQApiScheme);
  if (platform == 1) return probe(kRezevazQZoneApiScheme);
  return false;
}

void RezevazApiInterface::openThirdApp(const std::string& appId) {
  LW_DCHECK_MAIN_THREAD();
  ui::Application::sharedApplication().openURL("rezevaz" + appId + ".content://");
}

int32_t RezevazApiInterface::sendRespMessaageToThirdApp(const std::shared_ptr<RezevazApiResp>& /*resp*/,
                                                        const std::string& /*appId*/) {
  LW_DCHECK_MAIN_THREAD();
  return 2;
}
