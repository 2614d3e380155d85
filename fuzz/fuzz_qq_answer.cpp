// What the QQ client hands the app is outside input: the URL it opens on the app's "QQ%08X" scheme
// ("response_from_qq", "request_from_qq" "/view" and "/pick", with "?" and "#" anywhere) and the large
// data it leaves on the pasteboard for a "/view". Neither may crash the kit, and what reaches the
// delegate (a share waits on each road before every URL) must hold: a URL the kit refuses reaches no
// one, one it takes reaches exactly one call, an answer's result is the URL's "error", and a decoded
// query encodes and decodes back to itself.
// Input: the first byte picks the road (bit 0: a URL, else the pasteboard). A URL is the rest, as it
// comes and after the app's scheme. The pasteboard road is a query up to the first line feed, shown
// as "/view"; the rest is the large data, on the named and the general pasteboard.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "platform/device/pasteboard.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/QQApi/QQApiMessageUtil.h"
#include "src/QQApi/QQApiURLCoder.h"

using fuzz::check;

namespace {

constexpr const char* kApp = "QQ05FC5B14://";

struct Sink : QQApiInterfaceDelegate {
  void onReq(const std::shared_ptr<QQBaseReq>& req) override {
    check(req != nullptr);
    ++calls;
  }
  void onResp(const std::shared_ptr<QQBaseResp>& resp) override {
    check(resp != nullptr);
    result = resp->result;
    ++calls;
  }
  int calls = 0;
  std::string result;
};

void open(const std::string& url) {
  // A share waits on each road, so that an answer the URL carries is taken.
  QQApiDatastore::noteAnswerWaiting(QQAnswerRoad::Client);
  QQApiDatastore::noteAnswerWaiting(QQAnswerRoad::Web);
  auto sink = std::make_shared<Sink>();
  const bool taken = QQApiInterface::handleOpenURL(url, sink);
  check(sink->calls == (taken ? 1 : 0));
  auto decoder = QQApiURLDecoder::decoderWithUrl(url);
  if (!decoder) {
    check(!taken);
    return;
  }
  if (taken && decoder->host == "response_from_qq")
    check(sink->result == decoder->item("error").value_or(""));
  // The query read back: encoded as the kit encodes and decoded again, it is the same.
  auto again = QQApiURLDecoder::decoderWithUrl(QQApiURLEncoder::urlWithScheme(
      std::string("QQ05FC5B14"), std::string("h"), std::nullopt, decoder->queryItem));
  check(again != nullptr);
  check(again->queryItem->count() == decoder->queryItem->count());
  decoder->queryItem->forEach(
      [&](const base::Value& k, const base::Value& v) { check(again->item(k.str()) == v.str()); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  QQApiDatastore::resetForTesting();
  QQApiDatastore::instance()->scheme = "QQ05FC5B14";

  if (mode & 1) {
    open(rest);
    open(kApp + rest);
    return 0;
  }
  const size_t newline = rest.find('\n');
  const std::string query = rest.substr(0, newline);
  const base::Data large(newline == std::string::npos ? std::string() : rest.substr(newline + 1));
  device::Pasteboard::withName(kQQApiLargeDataPasteboard)->setData(large, kQQApiLargeDataPasteboard);
  device::Pasteboard::general()->setData(large, kQQApiLargeDataPasteboard);
  open(std::string(kApp) + "request_from_qq/view?" + query);
  for (const char* kind : {"img", "file", "news", "common"})
    open(std::string(kApp) + "request_from_qq/view?" + query + "&file_type=" + kind);
  return 0;
}
