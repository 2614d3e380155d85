#pragma once
// hotspot::WeiboInvite: the Weibo kit's invitation pages, served by the world on the Weibo host over
// TLS next to the other Weibo pages. The platform web view runs no scripts, so the pages work by links
// and server redirects and end on the kit's close address:
//
//   GET /invitation/app.php      the app request page ("应用请求"): the app's name, a "发送请求" (send)
//                                link and a "取消" (cancel) link, each carrying the page's query on
//   GET /invitation/appinfo.php  the friend invitation page ("邀请好友"): the invited ids ("uids",
//                                separated by ","), an "邀请" (invite) link and a "取消" link
//   GET /invitation/send         records the invitation and 302s to "weiboapp://browser/close?code=0&
//                                uid=..&access_token=..&expires_in=.." (setInviteCode changes the code;
//                                a missing or unknown token gives code 21332)
//   GET /invitation/cancel       302s to "weiboapp://browser/close" with no result
//
// Both pages need the world's app key ("source"), package ("packagename") and key hash; otherwise the
// page says why and offers no links. Every page served is recorded. Thread-safe.

#include <mutex>
#include <string>
#include <vector>

#include "tools/hotspot/call_log.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/weibo_api.h"

namespace hotspot {

class WeiboInvite {
 public:
  struct Config {
    std::string appKey, packageName, keyHash;
  };
  struct Visit {
    std::string path;
    FormFields fields;
    std::string problem;  // why the page refused; empty when it was served
  };
  // A sent invitation: the sender and whom it went to (empty for an app request).
  struct Invitation {
    std::string uid;
    std::vector<std::string> uids;
  };

  WeiboInvite(Config config, WeiboApi& api) : config_(std::move(config)), api_(api) {}
  // True when the path is one of the pages; `response` then holds the answer.
  bool handle(const HttpRequest& request, HttpResponse* response);

  void setInviteCode(std::string code);
  std::vector<Visit> visits() const;
  std::vector<Invitation> invitations() const;

 private:
  HttpResponse page(Visit& visit, const std::string& query, bool friends);
  HttpResponse send(Visit& visit);

  const Config config_;
  WeiboApi& api_;
  mutable std::mutex mu_;
  std::string code_ = "0";
  CallLog<Visit> visits_;
  std::vector<Invitation> invitations_;
};

}  // namespace hotspot
