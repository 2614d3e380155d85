/*
 * Serves the Weibo kit's follow and hot-comments widget pages. handle matches the four paths and
 * refuses a non-GET with 405. Otherwise follow or comments builds the page or the redirect to the
 * kit's close address, and every visit handle took is recorded. Both page methods check in order
 * and stop at the first failure through refused, which names the failure in the visit and links to
 * the close address with the error pair. They read and change the WeiboApi store's tokens,
 * accounts, follows and statuses.
 */
#include "tools/hotspot/weibo_widgets.h"

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "tools/hotspot/html.h"

namespace hotspot {

namespace {

constexpr const char* kFollowPage = "/relationship/followsdk.php";
constexpr const char* kFollowAction = "/relationship/followsdk/follow";
constexpr const char* kCommentsPage = "/distribution/socail_comments_sdk.php";
constexpr const char* kCommentsDone = "/distribution/socail_comments_sdk/done";

// A refused page: why, and a link that closes the widget with the error pair.
HttpResponse refused(WeiboWidgets::Visit& visit, const std::string& title, const std::string& why,
                     const char* error, int code) {
  visit.problem = why;
  // With invalid_source and 21301 the link is the close address followed by
  // ?error=invalid_source&error_code=21301, escaped for the link's attribute.
  const std::string close = base::format("%s?error=%s&error_code=%d", kWeiboCloseAddress, error, code);
  return htmlPage(title,
                  "<p>" + escapeHTML(why) + "</p><p><a href=\"" + escapeHTML(close) + "\">关闭</a></p>");
}

}  // namespace

std::vector<WeiboWidgets::Visit> WeiboWidgets::visits() const {
  std::lock_guard lock(mu_);
  return visits_.all();
}

bool WeiboWidgets::handle(const HttpRequest& request, HttpResponse* response) {
  const std::string& path = request.path;
  const bool followPage = path == kFollowPage, followAction = path == kFollowAction,
             commentsPage = path == kCommentsPage, commentsDone = path == kCommentsDone;
  // Other paths go to the next handler unrecorded.
  if (!followPage && !followAction && !commentsPage && !commentsDone) return false;
  Visit visit{path, parseForm(request.query), {}};
  if (request.method != "GET") {
    visit.problem = "method";
    *response = HttpResponse::text(405, "method not allowed");
  } else if (followPage || followAction) {
    *response = follow(visit, request.query, followAction);
  } else {
    *response = comments(visit, request.query, commentsDone);
  }
  // Only the recording takes the lock; the page is built before it, without the widget's mutex.
  std::lock_guard lock(mu_);
  visits_.add(std::move(visit), requestBytes(request));
  return true;
}

HttpResponse WeiboWidgets::follow(Visit& visit, const std::string& query, bool act) {
  const char* title = "微博关注";
  const FormFields& f = visit.fields;
  // The checks run in order: source, then the token's user, then that fuid names a known account;
  // the first failure ends the page.
  if (field(f, "source") != appKey_) return refused(visit, title, "source 不正确", "invalid_source", 21301);
  auto me = api_.userOfToken(field(f, "access_token").value_or(""));
  if (!me) return refused(visit, title, "access_token 无效", "invalid_access_token", 21332);
  const std::string fuid = field(f, "fuid").value_or("");
  auto name = api_.screenName(fuid);
  if (!name) return refused(visit, title, "用户不存在", "user_not_exists", 20003);
  // The follow action gets the page's query, so it repeats the page's checks before it follows and
  // closes with result=1.
  if (act) {
    api_.follow(*me, fuid);
    return redirect(
        base::format("%s?result=1&fuid=%@", kWeiboCloseAddress, base::percentEscapeForQuery(fuid)));
  }
  // The link always leads to the follow action, also when already following, where it reads 完成;
  // following again then closes the widget the same way.
  const bool following = api_.follows(*me, fuid);
  const std::string link = base::format("%s?%@", kFollowAction, query);
  return htmlPage(
      title, base::format("<h1>%@</h1><p>%@</p><p><a href=\"%@\">%@</a></p>", escapeHTML(*name),
                          following ? "已关注" : "未关注", escapeHTML(link), following ? "完成" : "关注"));
}

HttpResponse WeiboWidgets::comments(Visit& visit, const std::string& query, bool done) {
  const char* title = "微博热评";
  const FormFields& f = visit.fields;
  if (field(f, "source") != appKey_) return refused(visit, title, "source 不正确", "invalid_source", 21301);
  // A token is optional, but a given one must belong to a user.
  if (auto token = field(f, "access_token"); token && !api_.userOfToken(*token))
    return refused(visit, title, "access_token 无效", "invalid_access_token", 21332);
  const std::string keyword = field(f, "q").value_or(""), url = field(f, "url").value_or("");
  if (keyword.empty() && url.empty()) return refused(visit, title, "缺少 q 或 url", "miss_parameter", 10016);
  std::vector<std::string> hot;
  // The needle is q when given, else url; a status is hot when its text holds the needle, or, when
  // url is given, its picture URL holds url. With q=猫 and url=a.jpg, a status with 猫 in its text
  // or a.jpg in its picture URL counts.
  for (const auto& status : api_.statuses()) {
    const std::string& needle = keyword.empty() ? url : keyword;
    if (status.text.find(needle) != std::string::npos ||
        (!url.empty() && status.pictureUrl.find(url) != std::string::npos))
      hot.push_back(status.text);
  }
  // The done step gets the page's query and matches the store's statuses again as they are then,
  // so its count may differ from what the page showed.
  if (done)
    return redirect(
        base::format("%s?code=0&count=%u", kWeiboCloseAddress, static_cast<unsigned>(hot.size())));
  std::string body = "<h1>" + escapeHTML(keyword.empty() ? url : keyword) + "</h1>";
  if (hot.empty()) body += "<p>暂无热评</p>";
  for (const auto& text : hot) body += "<p>" + escapeHTML(text) + "</p>";
  body += "<p><a href=\"" + escapeHTML(base::format("%s?%@", kCommentsDone, query)) + "\">完成</a></p>";
  return htmlPage(title, body);
}

}  // namespace hotspot
