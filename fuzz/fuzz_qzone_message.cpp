// A QZone message as another app sends it: the first line is the incoming URL, the rest the archive it
// leaves on the general pasteboard under the URL's "kPastboardType". Reading never crashes, gives
// only the transport's own objects (or nothing), touches no pasteboard item of another form of type,
// and a request read can be answered: the answer archives, and reads back (within the read limits) as
// a response to it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "platform/device/pasteboard.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazMessagePack.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  const std::string url = input.substr(0, eol);
  const base::Data archive(eol == std::string::npos ? std::string() : input.substr(eol + 1));

  auto decoder = RezevazUrlDecoder::decoderWithUrl(url);
  if (!decoder) return 0;
  auto type = decoder->queryItem.find(kRezevazPastboardType);
  const std::string name = type == decoder->queryItem.end() ? std::string("none") : type->second;
  auto board = device::Pasteboard::general();
  board->setData(archive, name);

  base::Value message = RezevazMessageParse::getReqFromUrl(*decoder);
  const bool ours = RezevazApiUtil::isMd5Text(name);
  // Only the transport's own form of type is read and cleared.
  check(ours || board->dataForType(name).has_value());
  check(!ours || !board->dataForType(name).has_value());
  check(ours || message.isNil());
  if (message.isObject()) check(RezevazArchive::classes().contains(message.objectPtr()->className()));

  if (auto req = message.as<RezevazApiReq>()) {
    (void)RezevazMessagePack::messageVaild(message);
    auto resp = RezevazApiResp::respFromReq(req);
    auto bytes = RezevazMessagePack::dataWithRezevazReqMessage(base::Value(resp));
    check(bytes.has_value());
    // A request at the depth limit is one level deeper inside its answer, which is the client's to read.
    if (auto back = RezevazArchive::decode(*bytes)) {
      auto again = back->as<RezevazApiResp>();
      check(again && again->objReq && again->objReq->nSeq() == req->nSeq());
    }
  }
  return 0;
}
