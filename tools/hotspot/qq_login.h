#pragma once
// hotspot::QQLogin: the QQ open platform's login pages and open-id query, one host of the world served
// over TLS (its setting "qq_oauth_origin"; the token page's host "qq_token_page_origin" is the same
// server):
//
//   GET /oauth2.0/m_authorize  the authorisation page for "client_id", with three links:
//        grant   in the kit (redirect_uri "auth://..."): <redirect_uri>#access_token=..&openid=..
//                &expires_in=..&state=..; from a browser ("browser" "1"): the app's redirect URI with
//                the token XOR-coded by "token_key" (lower-case hex), "serial" and "state" echoed, and
//                "cb" when set
//        deny    in the kit: "rezevaz<client_id>://cancel"; from a browser:
//                #error=access_denied&serial=..&state=..
//        switch  in the kit only: "auth://browser?fall_to_wv=1" (and "redir" when set)
//   GET /oauth2.0/m_me         the open id of "access_token": {"client_id":..,"openid":..} or, as set,
//                              JSONP "callback( {...} );"; an unknown token {"error":100016,...}
//   GET /                      the token page (an empty page; the kit writes the token with a script)
//
// The page is a plain page with links: the platform's web view runs no scripts. What the grant says is
// set per scenario (grant()). Every request is recorded. Thread-safe.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/hotspot/call_log.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

inline constexpr const char* kQQAuthorizePath = "/oauth2.0/m_authorize";
inline constexpr const char* kQQMePath = "/oauth2.0/m_me";
inline constexpr const char* kQQGrantLinkText = "授权并登录";
inline constexpr const char* kQQDenyLinkText = "取消";
inline constexpr const char* kQQSwitchLinkText = "在浏览器中登录";

class QQLogin {
 public:
  struct Grant {
    std::string openId = "FEDCBA9876543210FEDCBA9876543210";
    std::string accessToken = "B1C2D3E4F5A6B7C8D9E0F1A2B3C4D5E6";
    std::optional<std::string> expiresIn = "7776000";  // none: left out
    bool withOpenId = true;
    std::string encryToken = "f00dbabe";
    std::optional<std::string> cb;      // the browser reply's "cb"
    std::optional<std::string> serial;  // the browser reply's serial instead of the echo
    std::optional<std::string> redir;   // the switch link's "redir"
  };
  struct Call {
    std::string path;
    FormFields fields;
  };

  HttpResponse handle(const HttpRequest& request);
  void setGrant(Grant grant);
  // m_me answers as JSONP.
  void setJsonp(bool jsonp);
  std::vector<Call> calls(const std::string& path) const;

  // The token XOR the key, as lower-case hex.
  static std::string codeToken(const std::string& token, const std::string& key);

 private:
  HttpResponse authorizePage(const FormFields& fields) const;
  HttpResponse me(const FormFields& fields) const;

  mutable std::mutex mu_;
  Grant grant_;
  bool jsonp_ = false;
  CallLog<Call> calls_;
};

}  // namespace hotspot
