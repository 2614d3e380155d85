#include "src/app/request/JsonResult.h"

#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/app/request/LogMask.h"

namespace {
bool isJSONType(std::string mime) {
  mime = base::lowercaseString(mime);
  return mime == "application/json" || mime == "text/json" ||
         (mime.size() > 5 && mime.compare(mime.size() - 5, 5, "+json") == 0);
}
}  // namespace

std::optional<std::string> JsonResult::replyText(const HCHTTPRequest& request) {
  // JSON's own encoding is UTF-8: a JSON reply (or one with no type at all) that names no charset is
  // read as UTF-8, not as the client's default for text. A declared charset, and other text, decode
  // as the client decides.
  auto type = request.responseHeaders().get("Content-Type");
  HCStringEncoding declared = HCStringEncodingNone;
  std::string mime = type ? HCHTTPRequest::parseMimeTypeAndEncoding(*type, &declared) : std::string();
  if (declared == HCStringEncodingNone && (!type || isJSONType(mime))) {
    auto data = request.responseData();
    if (data && base::isValidUTF8(*data)) return data;
  }
  return request.responseString();
}

std::shared_ptr<JsonResult> JsonResult::loadJsonResult(const std::shared_ptr<HCHTTPRequest>& request,
                                                       bool quiet) {
  if (!request) return nullptr;
  auto body = replyText(*request);
  if (quiet)
    base::logf(base::LogLevel::Info, "[request responseString]=======(%zu bytes, not shown)",
               body ? body->size() : 0);
  else
    base::logf(base::LogLevel::Info, "[request responseString]=======%@",
               body ? base::Value(LogMask::maskJSON(*body)) : base::Value());
  return fromReply(request->responseStatusCode(), body);
}

std::shared_ptr<JsonResult> JsonResult::fromReply(int httpStatus, const std::optional<std::string>& body) {
  auto result = std::make_shared<JsonResult>();
  result->httpStatus_ = httpStatus;
  if (!body) return result;
  base::Value json = JSONCodecDeserializing::objectFromJSONString(*body);
  if (!json.isDictionary()) return result;
  // Null and absent members read 0 and NO.
  // Read by value, however the reply spells the number (200, 2e2, "200"); one beyond 32 bits
  // saturates, never wrapping round into a small status or code.
  result->code_ = json["code"].intValue();
  result->status_ = json["status"].intValue();
  const base::Value& message = json["message"];
  if (message.isString() || message.isNumber()) result->message_ = message.description();
  const base::Value& data = json["data"];
  if (!data.isNull()) result->data_ = data;
  result->success_ = json["success"].boolValue();
  return result;
}
