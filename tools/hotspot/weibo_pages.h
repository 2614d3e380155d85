#pragma once
// hotspot::WeiboPages: the Weibo kit's web pages, served by the world on the Weibo host over TLS. The
// platform web view runs no scripts, so the pages work by links and server redirects:
//
//   GET /oauth2/authorize          the authorisation page: the app's name and two links, "授权" (grant)
//                                  and "取消" (deny), each carrying the page's query on. The query must
//                                  name the world's app key ("client_id"), package ("packagename") and
//                                  key hash; otherwise the page says why and offers no links.
//   GET /oauth2/authorize/grant    302 to the redirect URI (or "to" when given: any address) with the
//                                  token pair of a fresh token for the phone's user, in the fragment or
//                                  the query (setAuthorizeAnswer)
//   GET /oauth2/authorize/deny     302 to the redirect URI with error=access_denied&error_code=21330 in
//                                  the query
//
// Every page served is recorded by path. Thread-safe.

#include <mutex>
#include <string>
#include <vector>

#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/weibo_api.h"

namespace hotspot {

class WeiboPages {
 public:
  // Where the grant puts the token pair.
  enum class TokenPlace { Fragment, Query };
  struct Config {
    std::string appKey, packageName, keyHash;
  };
  struct Visit {
    std::string path;
    FormFields fields;
    std::string problem;
  };

  WeiboPages(Config config, WeiboApi& api) : config_(std::move(config)), api_(api) {}
  // True when the path is one of the pages; `response` then holds the answer.
  bool handle(const HttpRequest& request, HttpResponse* response);

  void setAuthorizeAnswer(TokenPlace place);
  std::vector<Visit> visits() const;

 private:
  HttpResponse authorize(Visit& visit, const std::string& query);
  HttpResponse grantOrDeny(Visit& visit, bool grant);

  const Config config_;
  WeiboApi& api_;
  mutable std::mutex mu_;
  TokenPlace place_ = TokenPlace::Fragment;
  std::vector<Visit> visits_;
};

}  // namespace hotspot
