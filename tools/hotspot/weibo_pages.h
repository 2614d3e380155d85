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
//   GET /share/mobilesdk.php       the share composer: the text ("title"), the picture reference
//                                  ("picinfo") when given, and a "发送" (send) link
//   GET /share/mobilesdk/send      posts the status for the token's user and ends on the kit's close
//                                  address "weiboapp://browser/close?code=..&uid=..&access_token=..&
//                                  expires_in=.." (the code is setShareCode's, "0" by default; an unknown
//                                  token gives code 21332)
//   POST /share/mobilesdk_uppic.php the picture upload: the multipart part "img", Base64 of a JPEG;
//                                  answers {"data":"<picinfo>"}, or {"data":7} after setUploadAnswersNumber
//
//   GET /dpool/ttt/h5/regagreement.php, /reg/privacyagreement  the SMS log-in's terms and privacy pages
//
// Every page served is recorded by path. Thread-safe.

#include <mutex>
#include <string>
#include <vector>

#include "tools/hotspot/call_log.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/weibo_api.h"

namespace hotspot {

inline constexpr const char* kWeiboTermsPath = "/dpool/ttt/h5/regagreement.php";
inline constexpr const char* kWeiboPrivacyPath = "/reg/privacyagreement";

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
  void setShareCode(std::string code);
  void setUploadAnswersNumber(bool number);
  std::vector<Visit> visits() const;
  // The uploads: the JPEG bytes decoded from "img" (empty when they were no JPEG) and the whole request.
  struct Upload {
    std::string jpeg;
    std::string target;
    FormFields fields;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  std::vector<Upload> uploads() const;

 private:
  HttpResponse authorize(Visit& visit, const std::string& query);
  HttpResponse grantOrDeny(Visit& visit, bool grant);
  HttpResponse share(Visit& visit, const std::string& query);
  HttpResponse send(Visit& visit);
  HttpResponse upload(Visit& visit, const HttpRequest& request);

  const Config config_;
  WeiboApi& api_;
  mutable std::mutex mu_;
  TokenPlace place_ = TokenPlace::Fragment;
  CallLog<Visit> visits_;
  std::string shareCode_ = "0";
  bool uploadNumber_ = false;
  CallLog<Upload> uploads_;
  unsigned uploadCount_ = 0;  // every upload taken, for the picture ids
};

}  // namespace hotspot
