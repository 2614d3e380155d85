/*
 * Serves the mobile web site's pages as HTML built on each call, routing each request by exact
 * path in handle() for the site and handleOther() for the second host. Every request is recorded
 * under mu_ before it is answered, so requests() and requestsFor() list refused and unknown calls
 * too. The other host's origin is read under the same mutex whenever the start page is built, so
 * setOtherOrigin() may run on any thread at any time.
 */
#include "tools/hotspot/mobile_site.h"

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "tools/hotspot/ad_picture.h"
#include "tools/hotspot/form.h"

namespace hotspot {
namespace {

// Title and body are inserted without escaping, so callers pass only fixed text or checked values,
// as /user/register_push does with its digit-only fields.
HttpResponse html(int status, const std::string& title, const std::string& body) {
  return HttpResponse::text(status,
                            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                                "</title></head>\n<body>\n" + body + "\n</body></html>\n",
                            "text/html; charset=utf-8");
}

// The heading repeats the title. The other host's partner page passes homeLink false, since "/" on
// that host is not this site's start page.
HttpResponse page(const std::string& title, const std::string& text, bool homeLink = true) {
  return html(200, title,
              "<h1>" + title + "</h1>\n<p>" + text + "</p>" +
                  (homeLink ? "\n<p><a href=\"/\">返回首页</a></p>" : ""));
}

// The Location value is sent as given, relative or absolute; the short text body is only for
// clients that display it.
HttpResponse redirect(const std::string& location) {
  HttpResponse r = HttpResponse::text(302, "moved\n");
  r.headers.emplace_back("Location", location);
  return r;
}

}  // namespace

// Scans in wire order, so the first of repeated headers wins. An absent header and an empty value
// both give an empty string; has() tells them apart.
std::string PageRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (base::equalsIgnoringASCIICase(n, name)) return v;
  return {};
}

bool PageRequest::has(std::string_view name) const {
  for (const auto& h : headers)
    if (base::equalsIgnoringASCIICase(h.first, name)) return true;
  return false;
}

void MobileSite::setOtherOrigin(std::string origin) {
  std::lock_guard lock(mu_);
  otherOrigin_ = std::move(origin);
}

// Header names are joined with ", " for the log; values go only into the recorded entry. The lock
// is taken only for the append, after logging.
void MobileSite::record(const HttpRequest& request, bool otherHost) {
  std::string names;
  for (const auto& h : request.headers) names += (names.empty() ? "" : ", ") + h.first;
  base::logf(base::LogLevel::Info, "mobile site%s: %@ %@ with %@", otherHost ? " (other host)" : "",
             request.method, request.target, names);
  std::lock_guard lock(mu_);
  requests_.add({otherHost, request.method, request.target, request.headers}, requestBytes(request));
}

// The request is recorded before the method check, so a refused POST still appears in requests().
// HEAD goes down the same path as GET.
HttpResponse MobileSite::handle(const HttpRequest& r) {
  record(r, false);
  if (r.method != "GET" && r.method != "HEAD") return HttpResponse::text(405, "GET\n");
  const std::string& p = r.path;
  if (p == "/") {
    // The origin is copied under the lock and the page is built after the lock is released, so
    // setOtherOrigin() never waits on page building.
    std::string other;
    {
      std::lock_guard lock(mu_);
      other = otherOrigin_;
    }
    HttpResponse start = html(200, "小翎导航",
                              "<h1>小翎导航</h1>\n"
                              "<p><img src=\"/images/banner.png\" alt=\"小翎WiFi\"></p>\n"
                              "<p>欢迎使用小翎WiFi，畅游免费网络。</p>\n<ul>\n"
                              "<li><a href=\"/news\">今日资讯</a></li>\n"
                              "<li><a href=\"/app/vip/list\">会员购买</a></li>\n"
                              "<li><a href=\"" +
                                  other +
                                  "/partner\">合作伙伴</a></li>\n"
                                  "<li><a href=\"revoradad://invite_25\">邀请好友</a></li>\n"
                                  "<li><a href=\"revoradad://help\">客服帮助</a></li>\n"
                                  "<li><a href=\"ios://jslogin\">重新登录</a></li>\n"
                                  "<li><a href=\"/redirect\">跳转到资讯</a></li>\n"
                                  "<li><a href=\"/redirect-loop\">循环跳转</a></li>\n"
                                  "<li><a href=\"/frames\">多框架页面</a></li>\n"
                                  "<li><a href=\"/fail\">出错页面</a></li>\n</ul>");
    // Only the start page sets this cookie; no other page sends one.
    start.headers.emplace_back("Set-Cookie", "lw_site=start; Path=/");
    return start;
  }
  if (p == "/news")
    return html(200, "今日资讯",
                "<h1>今日资讯</h1>\n<p>小翎WiFi新增热点三百个。</p>\n"
                "<p><a href=\"/news/more\">更多资讯</a> <a href=\"/\">返回首页</a></p>");
  if (p == "/news/more") return page("更多资讯", "周末热点使用指南。");
  if (p == "/frames")
    return html(
        200, "多框架页面",
        "<p>两个框架：</p>\n<iframe src=\"/news\"></iframe>\n<iframe src=\"/app/vip/list\"></iframe>");
  if (p == "/app/vip/list") return page("会员购买", "月度会员 10 元，季度会员 25 元。");
  if (p == "/app/user/vipinfo") return page("会员概况", "您还不是会员。");
  if (p == "/app/order/to_recharge") return page("账户充值", "请选择充值金额。");
  if (p == "/app/user/help") return page("使用帮助", "连接小翎WiFi后点击上网即可。");
  if (p == "/app/user/fadeback")
    return html(200, "意见反馈",
                "<h1>意见反馈</h1>\n<form method=\"post\" action=\"/app/user/fadeback\">\n"
                "<p>请写下您的意见：</p>\n<textarea name=\"content\"></textarea>\n"
                "<p><input type=\"submit\" value=\"提交\"></p>\n</form>\n<p><a href=\"/\">返回首页</a></p>");
  if (p == "/redirect") return redirect("/news");
  // The redirect points at itself, so a client that follows redirects never reaches a final page.
  if (p == "/redirect-loop") return redirect("/redirect-loop");
  // The 500 status comes with a full HTML page as its body.
  if (p == "/fail") return html(500, "服务器出错", "<h1>服务器出错</h1>\n<p>请稍后再试。</p>");
  // When the picture cannot be loaded, the branch falls through to the 404 page at the end.
  if (p == "/logo.png") {
    auto png = advertisementPicture("30-1.png");
    if (png) return HttpResponse{200, {{"Content-Type", "image/png"}}, *png};
  }
  if (p == "/dl") return page("下载小翎WiFi", "小翎WiFi，连接你我。再也不用担心手机流量了！");
  if (p == "/user/register_push") {
    const FormFields query = parseForm(r.query);
    auto uid = field(query, "uid"), actid = field(query, "actid");
    // A value passes only if it is present and has 1 to 12 ASCII digits. For example,
    // uid=42&actid=7 passes, while an empty uid, uid=4a or a 13-digit value gives 400. Only digits
    // therefore reach the unescaped HTML.
    auto digits = [](const std::optional<std::string>& v) {
      return v && !v->empty() && v->size() <= 12 && v->find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(uid) || !digits(actid)) return html(400, "邀请无效", "<p>邀请无效</p>");
    return page("注册小翎WiFi",
                "您的好友（用户 " + *uid + "）邀请您参加活动 " + *actid + "，注册即可领取翎豆。");
  }
  if (p == "/images/banner.png") {
    auto png = advertisementPicture("1-0.png");
    if (png) return HttpResponse{200, {{"Content-Type", "image/png"}}, *png};
  }
  return html(404, "找不到页面", "<p>找不到页面</p>");
}

// Records with otherHost true, so requestsFor() can tell the two hosts apart, and serves only
// /partner.
HttpResponse MobileSite::handleOther(const HttpRequest& r) {
  record(r, true);
  if (r.method != "GET" && r.method != "HEAD") return HttpResponse::text(405, "GET\n");
  if (r.path == "/partner") return page("合作伙伴", "合作伙伴的页面。", false);
  return html(404, "找不到页面", "<p>找不到页面</p>");
}

std::vector<PageRequest> MobileSite::requests() const {
  std::lock_guard lock(mu_);
  return requests_.all();
}

// The target up to its first '?' must equal path exactly; for example, "/user/register_push?uid=1"
// matches "/user/register_push". Matches are copied under the lock in recorded order.
std::vector<PageRequest> MobileSite::requestsFor(std::string_view path, bool otherHost) const {
  std::vector<PageRequest> out;
  std::lock_guard lock(mu_);
  for (const auto& r : requests_)
    if (r.otherHost == otherHost && std::string_view(r.target).substr(0, r.target.find('?')) == path)
      out.push_back(r);
  return out;
}

}  // namespace hotspot
