// The connect CGI's answer to the QQ kit's preview upload is outside input: the address it names
// becomes the shared message's preview address, which travels to the QQ client inside the share URL.
// Nothing may crash; an address comes only from the "url" text of the answer's "result" object; in
// the share URL's query it reads back as it was, beside the other fields and adding none. The whole
// input is the answer's body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/check.h"
#include "src/QQApi/QQApiMessageUtil.h"
#include "src/QQApi/QQApiTask.h"
#include "src/QQApi/QQApiURLCoder.h"
#include "src/QQApi/QQOpenApiUtility.h"
#include "src/QQServices/RezevazRequest.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const auto reply = RezevazRequest::parseJsonResponse(base::Data(data, size));
  // A failed reply reaches the task as a failure; only a result is read.
  if (reply.error) return 0;
  const auto url = QQApiTaskUploadURLObjectPreviewData::previewURLFromAnswer(reply.result);
  const base::Value& inner = reply.result["result"];
  check(url.has_value() == (reply.result.isDictionary() && inner.isDictionary() && inner["url"].isString()));
  if (!url) return 0;
  check(*url == inner["url"].str());

  auto query = base::Dictionary::create();
  QQApiMessageAndUrlConverter::setString(std::string("Campus Wi-Fi"), std::string("title"), *query);
  QQApiMessageAndUrlConverter::setURL(std::string("https://wifi.loopback.test/share?a=1&b=2"),
                                      std::string("url"), *query);
  QQApiMessageAndUrlConverter::setURL(*url, std::string("previewimageUrl"), *query);
  query->setObject(base::Value("0"), base::Value("shareType"));
  const auto share = QQApiURLEncoder::urlWithScheme(std::string("mqqapi"), std::string("share"),
                                                    std::string("/to_fri"), query);
  check(share.has_value());
  const auto decoder = QQApiURLDecoder::decoderWithUrl(share);
  check(decoder && decoder->queryItem && decoder->queryItem->count() == query->count());
  const auto preview = decoder->item("previewimageUrl");
  check(preview &&
        (url->empty() ? preview->empty() : QQOpenApiUtility::UTF8StringWithBase64String(preview) == *url));
  check(QQOpenApiUtility::UTF8StringWithBase64String(decoder->item("title")) == "Campus Wi-Fi");
  check(decoder->item("shareType") == "0");
  return 0;
}
