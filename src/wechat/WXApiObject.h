#pragma once
// The WeChat kit's message objects that the app meets: the requests the WeChat client sends the
// app, the responses it answers with, the media message and the payment request. Plain objects,
// made and read on the main thread; a response travels as the object of the share-callback
// notification, so the requests and responses are base::Object values.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/value.h"

// Base of every request exchanged with the WeChat client.
class BaseReq : public base::Object {
 public:
  std::string className() const override { return "BaseReq"; }
  int type = 0;
  std::string openID;
};

// Base of every response of the WeChat client; errCode 0 is success.
class BaseResp : public base::Object {
 public:
  std::string className() const override { return "BaseResp"; }
  int errCode = 0;
  std::string errStr;
  int type = 0;
};

class SendMessageToWXResp : public BaseResp {
 public:
  std::string className() const override { return "SendMessageToWXResp"; }
  std::string lang;
  std::string country;
};

// The media a message carries; the app-extension object adds its extra information.
class WXMediaObject {
 public:
  virtual ~WXMediaObject() = default;
};

class WXAppExtendObject : public WXMediaObject {
 public:
  static std::shared_ptr<WXAppExtendObject> object() { return std::make_shared<WXAppExtendObject>(); }
  std::optional<std::string> url;
  std::optional<std::string> extInfo;
};

class WXMediaMessage {
 public:
  static std::shared_ptr<WXMediaMessage> message() { return std::make_shared<WXMediaMessage>(); }
  std::optional<std::string> title;
  std::optional<std::string> description;
  base::Data thumbData;
  std::shared_ptr<WXMediaObject> mediaObject;
};

// The client asks the app for content to send back.
class GetMessageFromWXReq : public BaseReq {
 public:
  std::string className() const override { return "GetMessageFromWXReq"; }
  std::string lang;
  std::string country;
};

// The client asks the app to show a message.
class ShowMessageFromWXReq : public BaseReq {
 public:
  std::string className() const override { return "ShowMessageFromWXReq"; }
  std::shared_ptr<WXMediaMessage> message;
  std::string lang;
  std::string country;
};

// The app was started from the client.
class LaunchFromWXReq : public BaseReq {
 public:
  std::string className() const override { return "LaunchFromWXReq"; }
  std::shared_ptr<WXMediaMessage> message;
  std::string lang;
  std::string country;
};

// A payment handed to the WeChat client.
class PayReq : public BaseReq {
 public:
  std::string className() const override { return "PayReq"; }
  std::string partnerId;
  std::string prepayId;
  std::string nonceStr;
  uint32_t timeStamp = 0;
  std::string package;
  std::string sign;
};
