#pragma once
// hotspot::MobileSite: the service's mobile web site, served by the static host (static_host.h) at
// its root, and a page of another host (a second server, not one of the service's hosts). Its start
// page links to each kind of page the app's web screens filter: same-site pages, the other host, the
// app links ("revoradad://invite_25", "revoradad://help", "ios://jslogin"), a redirect, a redirect
// loop and a failing page. It serves the member pages the app opens (VIP, recharge, help, feedback).
//
//   GET /                 the start page "小翎导航" (sets the cookie "lw_site=start"), with a picture
//   GET /news, /news/more pages of the site
//   GET /frames           a page with two frames (/news and /app/vip/list)
//   GET /app/...          the member pages: /app/vip/list, /app/user/vipinfo, /app/order/to_recharge,
//                         /app/user/help, /app/user/fadeback
//   GET /redirect         302 to /news;  GET /redirect-loop  302 to itself;  GET /fail  500 page
//   GET /images/banner.png  a PNG picture
//   GET /logo.png         the service's logo (PNG), which the app's shares carry
//   GET /dl               the app's download page, which the shares link to
//   GET /user/register_push?uid=<digits>&actid=<digits>  the registration page of an invitation
//                         (400 when a value is missing or no number)
//   other host: GET /partner  the partner page "合作伙伴"
//   anything else 404; other methods 405.
//
// Every request is recorded with the headers it carried (requests()), and logged with the header
// names (values stay out of the log: they carry the app's identity). Thread-safe.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/hotspot/call_log.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

struct PageRequest {
  bool otherHost = false;
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of the header (any case), empty when absent.
  std::string header(std::string_view name) const;
  bool has(std::string_view name) const;
};

class MobileSite {
 public:
  // The other host's origin, for the start page's link to it.
  void setOtherOrigin(std::string origin);

  HttpResponse handle(const HttpRequest& request);
  HttpResponse handleOther(const HttpRequest& request);

  std::vector<PageRequest> requests() const;
  // The requests of that path (the target before "?"), in order.
  std::vector<PageRequest> requestsFor(std::string_view path, bool otherHost = false) const;

 private:
  void record(const HttpRequest& request, bool otherHost);

  mutable std::mutex mu_;
  std::string otherOrigin_;
  CallLog<PageRequest> requests_;
};

}  // namespace hotspot
