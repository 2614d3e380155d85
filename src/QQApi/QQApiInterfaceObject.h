#pragma once
// The QQ messaging kit's request and response objects that the app meets. A response travels as
// the object of the share-callback notification, so both are base::Object values. Main thread.

#include <string>

#include "platform/base/value.h"

class QQBaseReq : public base::Object {
 public:
  std::string className() const override { return "QQBaseReq"; }
  int type = 0;
};

// Base of the QQ client's responses; result "0" is success.
class QQBaseResp : public base::Object {
 public:
  std::string className() const override { return "QQBaseResp"; }
  std::string result;
  std::string errorDescription;
  int type = 0;
};
