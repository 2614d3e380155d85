/*
 * Serialises requests and responses with RezevazArchive and moves them between apps through the
 * general pasteboard. Sending writes the archive under the MD5 text of the bundle identifier. For
 * a response to platform 1 it also builds a URL carrying the pasteboard's name and that type.
 * Receiving decodes the incoming URL and checks its scheme, host and path against the app's
 * registered transport. It then reads the item the URL names, clears it and decodes it.
 */
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazMessagePack.h"

#include <algorithm>

#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/device/pasteboard.h"

namespace {

const RezevazMessageList* messagesOf(const base::Value& message) {
  // A response's messages live in its embedded request. A response without a request, or a request
  // without a list, yields null.
  if (auto resp = message.as<RezevazApiResp>()) {
    return resp->objReq && resp->objReq->arrMessage ? &*resp->objReq->arrMessage : nullptr;
  }
  if (auto req = message.as<RezevazApiReq>()) return req->arrMessage ? &*req->arrMessage : nullptr;
  return nullptr;
}

std::string typeLogged(const char* missingText) {
  const std::string bundleId = base::Bundle::mainBundle()->bundleIdentifier();
  if (bundleId.empty()) base::log(base::LogLevel::Info, missingText);
  // Without a bundle identifier the fixed default name is hashed instead, so a type is still
  // produced. md5 of a present string always has a value, which makes the dereference hold.
  return *RezevazApiUtil::md5(bundleId.empty() ? std::string(kRezevazDefaultPastBoard) : bundleId);
}

base::Value readAndClear(const RezevazUrlDecoder& decoder) {
  auto name = decoder.queryItem.find(kRezevazPastboardName);
  base::log(base::LogLevel::Info, name == decoder.queryItem.end() ? "(null)" : name->second);
  auto typeItem = decoder.queryItem.find(kRezevazPastboardType);
  // Only the form this transport makes is read: any other name would let the sender have the app
  // erase whatever pasteboard item it likes.
  if (typeItem == decoder.queryItem.end() || !RezevazApiUtil::isMd5Text(typeItem->second)) return {};
  auto board = device::Pasteboard::general();
  auto data = board->dataForType(typeItem->second);
  // The item is cleared before its data is checked, so even an empty or undecodable item can be
  // read only once.
  board->setValue(base::Value(), typeItem->second);
  if (!data) return {};
  auto root = RezevazArchive::decode(*data);
  if (!root) {
    base::log(base::LogLevel::Info, "exception 序列化对象的时候出错");
    return {};
  }
  return *root;
}

}  // namespace

std::optional<base::Data> RezevazMessagePack::dataWithRezevazReqMessage(const base::Value& message) {
  LW_DCHECK_MAIN_THREAD();
  if (!message.as<RezevazApiReq>() && !message.as<RezevazApiResp>()) return std::nullopt;
  return RezevazArchive::encode(message);
}

bool RezevazMessagePack::messageVaild(const base::Value& message) {
  LW_DCHECK_MAIN_THREAD();
  const RezevazMessageList* list = messagesOf(message);
  // A message with no list, or one that is neither request nor response, counts as valid.
  if (!list) return true;
  return std::all_of(list->begin(), list->end(), [](const auto& m) {
    // Null entries and objects whose class name is not exactly RezevazBaseMessageObj pass
    // unchecked. Subclasses are not tested here, since the name must match exactly.
    return !m || m->className() != "RezevazBaseMessageObj" || m->isVaild();
  });
}

std::string RezevazMessagePack::pasteboardType() {
  LW_DCHECK_MAIN_THREAD();
  return typeLogged("rezevazApi error: CFBundleIdentifier没填写");
}

std::optional<std::string> RezevazMessagePack::packRezevazRespMessage(const base::Data& data,
                                                                      int64_t platform) {
  LW_DCHECK_MAIN_THREAD();
  const std::string type = pasteboardType();
  auto board = device::Pasteboard::general();
  board->setData(data, type);
  // The data is on the pasteboard whatever the platform; only platform 1 gets a URL back.
  if (platform != 1) return std::nullopt;
  auto params =
      base::Dictionary::create({{kRezevazPastboardName, board->name()}, {kRezevazPastboardType, type}});
  const std::string base =
      std::string(kRezevazQZoneApiScheme) + "://" + kRezevazHost + "/" + kRezevazRespPath;
  return RezevazApiUtil::GetURLWithParam(base, params.get());
}

void RezevazMessagePack::packRezevazReqMessage(const base::Data& data,
                                               const std::optional<std::string>& /*appId*/) {
  LW_DCHECK_MAIN_THREAD();
  // Writes under the same MD5-of-bundle-identifier type that pasteboardType yields; only the log
  // text differs, and appId is not used.
  device::Pasteboard::general()->setData(data, typeLogged("rezevazApi error: CFBundleIdentifier每填写"));
}

bool RezevazMessageParse::isTransportUrl(const RezevazUrlDecoder& d) {
  LW_DCHECK_MAIN_THREAD();
  auto schemes = RezevazApiUtil::scheme(kRezevazApiIdentifier);
  // The scheme must be one listed under the URL type named kRezevazApiIdentifier in Info. If that
  // type is absent, every URL is rejected.
  if (!schemes || std::find(schemes->begin(), schemes->end(), d.scheme) == schemes->end()) return false;
  if (d.host != kRezevazHost) return false;
  return d.path == kRezevazReqPath || d.path == kRezevazRespPath;
}

base::Value RezevazMessageParse::parseRezevazMessage(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  auto d = RezevazUrlDecoder::decoderWithUrl(url);
  if (!d || !isTransportUrl(*d)) return {};
  // Request and response paths are read the same way; the split only picks which getter runs.
  return d->path == kRezevazReqPath ? getReqFromUrl(*d) : getRespFromUrl(*d);
}

base::Value RezevazMessageParse::getReqFromUrl(const RezevazUrlDecoder& decoder) {
  LW_DCHECK_MAIN_THREAD();
  return readAndClear(decoder);
}

base::Value RezevazMessageParse::getRespFromUrl(const RezevazUrlDecoder& decoder) {
  LW_DCHECK_MAIN_THREAD();
  return readAndClear(decoder);
}
