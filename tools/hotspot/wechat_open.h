#pragma once
// hotspot::WeChatOpen: the WeChat open platform's web authorisation pages, for an app whose phone
// has no WeChat client: a phone-number check, then an authorisation confirmed by SMS, ending in the
// app's authorisation return URL with a code. Served by a server of its own in the world.
//
//   GET /connect/mobilecheck?appid=A&uid=U
//        "手机号验证": A must be the world's app id and U a number. Its link "下一步" sends the user to
//        "A://wapoauth?mobile=<the demo number>&ticket=T", which the system opens in the app.
//   GET
//   /connect/smsauthorize?appid=A&redirect_uri=R&response_type=code&scope=S&state=X&uid=U&mobile=M&ticket=T
//        "微信授权": R must be "A://oauth" (escaped), the scope given, and T the ticket of that check
//        (one use). Its link "获取验证码" goes to /connect/smsverify with the same query and the
//        fragment "#hide" (the kit hides its cancel button there).
//   GET /connect/smsverify?...   (the same query)
//        "确认授权": the SMS code is "sent"; its link "确认登录" sends the user to
//        "R?code=C&state=X", C a new code for that app (codes()).
//   Anything wrong in a query: a 400 page "授权失败" saying why. Anything else 404, other methods 405.
//
// Every request is recorded (requests(): the targets in order). Thread-safe.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/hotspot/call_log.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

class WeChatOpen {
 public:
  WeChatOpen(std::string appId, std::string mobile) : appId_(std::move(appId)), mobile_(std::move(mobile)) {}

  HttpResponse handle(const HttpRequest& request);

  // The targets requested, in order.
  std::vector<std::string> requests() const;
  // The authorisation codes handed out, oldest first.
  std::vector<std::string> codes() const;

 private:
  // Why the authorisation query is not one of a running check, empty when it is.
  std::string checkAuthorize(const std::map<std::string, std::string>& q, bool useTicket);

  const std::string appId_, mobile_;
  mutable std::mutex mu_;
  CallLog<std::string> requests_;
  std::map<std::string, std::string> tickets_;  // uid -> ticket of its phone-number check
  std::vector<std::string> codes_;
  int next_ = 0;
};

}  // namespace hotspot
