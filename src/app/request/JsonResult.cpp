#include "src/app/request/JsonResult.h"

#include "platform/base/log.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/app/request/LogMask.h"

std::shared_ptr<JsonResult> JsonResult::loadJsonResult(const std::shared_ptr<HCHTTPRequest>& request,
                                                       bool quiet) {
  if (!request) return nullptr;
  auto body = request->responseString();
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
  // intValue and boolValue read JSON null and absent members as 0 and NO.
  result->code_ = json["code"].intValue();
  result->status_ = json["status"].intValue();
  const base::Value& message = json["message"];
  if (message.isString() || message.isNumber()) result->message_ = message.description();
  const base::Value& data = json["data"];
  if (!data.isNull()) result->data_ = data;
  result->success_ = json["success"].boolValue();
  return result;
}
