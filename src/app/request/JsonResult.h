#pragma once
// JsonResult: the object of every result notification of the request layer: the reply's HTTP
// status and the members of its JSON body ("status", "code", "success", "message", "data").
//
// A member that is missing or JSON null reads 0, NO or none; numbers and numeric strings both
// convert ("200" and 200 give 200), a number beyond 32 bits saturating whatever its form. A body that is not
// a JSON object (empty, HTML, an array) leaves every member field at its empty value; httpStatus is always
// the reply's status. The request layer fills userInfo: the request's own user info for HTTP 200 ({"KEY":
// ...} for encrypted calls) and {"Location": ...} for 301, 302 and 307, whose status it also sets to the HTTP
// status.
//
// A plain value object, made and read on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/value.h"

class HCHTTPRequest;

class JsonResult : public base::Object {
 public:
  std::string className() const override { return "JsonResult"; }

  // The result of a finished request's reply, or nullptr for no request. Logs the reply text
  // unless `quiet` (replies of encrypted calls carry the session and sid).
  static std::shared_ptr<JsonResult> loadJsonResult(const std::shared_ptr<HCHTTPRequest>& request,
                                                    bool quiet = false);
  // The reply's body as text: UTF-8 for a JSON reply that names no charset (JSON's own encoding),
  // else the client's responseString().
  static std::optional<std::string> replyText(const HCHTTPRequest& request);
  // The same from a status and a body text (what loadJsonResult reads of the request).
  static std::shared_ptr<JsonResult> fromReply(int httpStatus, const std::optional<std::string>& body);

  int32_t httpStatus() const { return httpStatus_; }
  void setHttpStatus(int32_t v) { httpStatus_ = v; }
  int32_t status() const { return status_; }
  void setStatus(int32_t v) { status_ = v; }
  int32_t code() const { return code_; }
  void setCode(int32_t v) { code_ = v; }
  bool success() const { return success_; }
  void setSuccess(bool v) { success_ = v; }
  int32_t total() const { return total_; }
  void setTotal(int32_t v) { total_ = v; }
  const std::optional<std::string>& type() const { return type_; }
  void setType(std::optional<std::string> v) { type_ = std::move(v); }
  const std::optional<std::string>& content() const { return content_; }
  void setContent(std::optional<std::string> v) { content_ = std::move(v); }
  const std::shared_ptr<base::Dictionary>& userInfo() const { return userInfo_; }
  void setUserInfo(std::shared_ptr<base::Dictionary> v) { userInfo_ = std::move(v); }
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> v) { message_ = std::move(v); }
  // The reply's "data" (an object or an array), nil when absent.
  const base::Value& data() const { return data_; }
  void setData(base::Value v) { data_ = std::move(v); }
  const std::shared_ptr<base::Array>& cookies() const { return cookies_; }
  void setCookies(std::shared_ptr<base::Array> v) { cookies_ = std::move(v); }

 private:
  int32_t httpStatus_ = 0, status_ = 0, code_ = 0, total_ = 0;
  bool success_ = false;
  std::optional<std::string> type_, content_, message_;
  std::shared_ptr<base::Dictionary> userInfo_;
  base::Value data_;
  std::shared_ptr<base::Array> cookies_;
};
