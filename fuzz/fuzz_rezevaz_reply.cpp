// The QQ kits' reply decoder: any body a vendor server (or whatever answers in its place) may send,
// UTF-8 or GB 18030, JSON of any shape or none. Nothing may crash; an error is always of the kit's
// domain and never comes with an array result; "true" alone succeeds with its fixed dictionary.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "src/QQServices/APIBase.h"
#include "src/QQServices/RezevazRequest.h"
#include "src/QQServices/TCOpenSDKErrorUtil.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const base::Data bytes(data, size);
  auto reply = RezevazRequest::parseJsonResponse(bytes);
  if (reply.error) {
    check(reply.error->domain() == kRezevazErrorDomain);
    check(!reply.result.isArray());
    (void)reply.error->description();
  }
  check(reply.result.isNil() || reply.result.isArray() || reply.result.isDictionary());
  if (bytes.view() == "true") check(!reply.error && reply.result["result"].str() == "true");
  auto text = RezevazRequest::replyText(bytes.view());
  if (!text) check(reply.result.isNil() && !reply.error);
  // What a call reads of a dictionary reply: the server's code mapped to the kit's text.
  if (reply.result.isDictionary()) {
    APIResponse response;
    response.jsonResponse = reply.result.dictionaryPtr();
    TCOpenSDKErrorUtil::apiResponseConvert(response);
    (void)TCOpenSDKErrorUtil::apiResponse(reply.result);
  }
  return 0;
}
