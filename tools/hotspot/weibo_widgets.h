#pragma once
// hotspot::WeiboWidgets: the Weibo kit's follow and hot-comments widget pages, served by the world on
// the Weibo host over TLS (the kit's widget web host). The platform web view runs no scripts, so the
// pages work by links and server redirects and end on the kit's close address
// "weiboapp://browser/close?..." with their result:
//
//   GET /relationship/followsdk.php         the follow page for the token's user and "fuid": the
//                                           account's name, "已关注" when already followed, and a
//                                           "关注" (follow) or "完成" (done) link
//   GET /relationship/followsdk/follow      the token's user follows "fuid" in the Open API store;
//                                           302 to "...close?result=1&fuid=<fuid>"
//   GET /distribution/socail_comments_sdk.php  the hot comments: the store's statuses whose text holds
//                                           "q" (or "url"), and a "完成" (done) link
//   GET /distribution/socail_comments_sdk/done  302 to "...close?code=0&count=<comments shown>"
//
// Both need "source" = the world's app key; the follow pages need a live token and a known "fuid",
// the comments page "q" or "url" (a token is optional there, but must be live when given). A refused
// page says why and offers one link, "关闭", to "...close?error=<name>&error_code=<code>".
// Every page served is recorded. Thread-safe.

#include <mutex>
#include <string>
#include <vector>

#include "tools/hotspot/call_log.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/weibo_api.h"

namespace hotspot {

class WeiboWidgets {
 public:
  struct Visit {
    std::string path;
    FormFields fields;
    std::string problem;
  };

  WeiboWidgets(std::string appKey, WeiboApi& api) : appKey_(std::move(appKey)), api_(api) {}
  // True when the path is one of the widget pages; `response` then holds the answer.
  bool handle(const HttpRequest& request, HttpResponse* response);
  std::vector<Visit> visits() const;

 private:
  HttpResponse follow(Visit& visit, const std::string& query, bool act);
  HttpResponse comments(Visit& visit, const std::string& query, bool done);

  const std::string appKey_;
  WeiboApi& api_;
  mutable std::mutex mu_;
  CallLog<Visit> visits_;
};

}  // namespace hotspot
