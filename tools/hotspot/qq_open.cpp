/*
 * Serves the QQ open platform's CGIs, preview pictures, presence queries and share pages from
 * answers that the scenario sets. handle() holds the one lock for the whole request. It records
 * the call, spends a pending failure for the path, then tries the routes in order by path and
 * method, and falls back to 404. The setters only replace answers under the same lock.
 * previewBytes() is static and builds each preview from the advertisement picture every time it is
 * called.
 */
#include "tools/hotspot/qq_open.h"

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "src/QQApi/QQApiLog.h"
#include "tools/hotspot/ad_picture.h"
#include "tools/hotspot/html.h"
#include "tools/hotspot/paced_body.h"

namespace hotspot {
namespace {

// Both the URL and the text are HTML-escaped; the caller must already have escaped the URL's query
// values.
std::string link(const std::string& href, const std::string& text) {
  return "<p><a href=\"" + escapeHTML(href) + "\">" + escapeHTML(text) + "</a></p>";
}

// A share page: what is shared, the bridge's links (SDK pages only) and the two result links. The
// result URL goes to the app's "rezevaz" scheme on this server's host, the authorisation host.
std::string sharePage(const FormFields& query, const std::string& host, bool sdk) {
  const std::string appId = field(query, "appId").value_or("");
  const std::string result =
      "rezevaz" + base::percentEscapeForQuery(appId) + "://" + host + "/?#action=shareToQQ&result=";
  std::string body = "<p>" + escapeHTML(field(query, "title").value_or("")) + "</p><p>" +
                     escapeHTML(field(query, "summary").value_or(field(query, "textData").value_or(""))) +
                     "</p>";
  if (sdk) {
    // The upload link appears only when the query names an uploadid, and it passes the query's
    // openid and access_token through.
    if (field(query, "uploadid"))
      body += link("openjsbridge://uploadImage?openid=" +
                       base::percentEscapeForQuery(field(query, "openid").value_or("")) + "&access_token=" +
                       base::percentEscapeForQuery(field(query, "access_token").value_or("")) +
                       "&context=" + base::percentEscapeForQuery(field(query, "uploadid").value_or("")),
                   "上传图片");
    body += link("openjsbridge://updateShareResult?ret=0", "记下结果");
    body += link(
        "openjsbridge://updateSDKWebShare?appid=" + base::percentEscapeForQuery(appId) + "&sdkWebShare=1",
        "保持网页分享");
  }
  body += link(result + "complete&response=" + base::percentEscapeForQuery(kQQSharePageResponse), "分享");
  body += link(result + "cancel", "取消");
  return "<html><head><title>分享</title></head><body>" + body + "</body></html>";
}

}  // namespace

// The default policy and share-limit answers, in force until a scenario replaces them.
QQOpen::QQOpen()
    : policy_(R"({"ret":0,"Common_ta_enable":1,"Common_frequency":24,"Common_SSO":1,)"
              R"("Common_SSO_QzoneVersion":"3.5.0","Common_SSO_QZoneSchema":"mqq"})"),
      shareLimit_(R"({"ret":0,"subcode":0})") {}

void QQOpen::setPolicyAnswer(std::string json) {
  std::lock_guard lock(mu_);
  policy_ = std::move(json);
}

void QQOpen::setShareLimitAnswer(std::string json) {
  std::lock_guard lock(mu_);
  shareLimit_ = std::move(json);
}

void QQOpen::setPictureOrigin(std::string origin) {
  std::lock_guard lock(mu_);
  pictureOrigin_ = std::move(origin);
}

void QQOpen::setPreviewUploadAnswer(std::optional<std::string> body) {
  std::lock_guard lock(mu_);
  previewUpload_ = std::move(body);
}

void QQOpen::setShareImageUploadAnswer(std::optional<std::string> body) {
  std::lock_guard lock(mu_);
  shareImageUpload_ = std::move(body);
}

void QQOpen::setOnline(const std::string& uin, bool online) {
  std::lock_guard lock(mu_);
  online_[uin] = online;
}

void QQOpen::setOnlineAnswer(std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  onlineAnswer_ = std::move(text);
}

std::optional<std::string> QQOpen::previewBytes(std::string_view name) {
  constexpr size_t kMiB = 1048576;
  auto picture = advertisementPicture("1-1.png");
  // Without the picture file, no preview of any name can be built.
  if (!picture) return std::nullopt;
  // A PNG ends at its IEND chunk: the padding after it leaves a picture that still decodes.
  if (name == kPreviewPicture) return picture;
  // The padding makes the total exactly 1048577 bytes, one past 1 MiB, while kPreviewLimit below
  // is exactly 1048576. Both need the picture to be under 1 MiB.
  if (name == kPreviewLarge) return *picture + std::string(kMiB + 1 - picture->size(), '\0');
  if (name == kPreviewLimit) return *picture + std::string(kMiB - picture->size(), '\0');
  if (name == kPreviewNotImage) return std::string("<html><body>no picture here</body></html>");
  return std::nullopt;
}

// Replaces any count left for the path rather than adding to it.
void QQOpen::failNext(const std::string& path, int times) {
  std::lock_guard lock(mu_);
  failures_[path] = times;
}

std::vector<QQOpen::Call> QQOpen::requests() const {
  std::lock_guard lock(mu_);
  return calls_.all();
}

std::vector<QQOpen::Call> QQOpen::calls(const std::string& path) const {
  std::lock_guard lock(mu_);
  std::vector<Call> out;
  for (const auto& c : calls_)
    if (c.path == path) out.push_back(c);
  return out;
}

HttpResponse QQOpen::handle(const HttpRequest& request) {
  std::lock_guard lock(mu_);
  // Recorded first, so a call answered with a failure or a 404 is still in requests().
  calls_.add(
      {request.method, request.path, request.query, request.body, parseForm(request.query), request.headers},
      requestBytes(request));
  // Each matching call spends one failure, and at zero the path answers normally again. For
  // example, failNext(p, 2) gives two 503s, then the real answer.
  if (auto it = failures_.find(request.path); it != failures_.end() && it->second > 0) {
    --it->second;
    return HttpResponse::text(503, "busy");
  }
  const std::string& p = request.path;
  if (p == kQQPolicyPath && request.method == "GET") return HttpResponse::json(200, policy_);
  if (p == kQQShareLimitPath && request.method == "GET") return HttpResponse::json(200, shareLimit_);
  const bool report = (p == kQQActionReportPath && request.method == "GET") ||
                      (p == kQQStatsReportPath && request.method == "POST") ||
                      (p == kQQCodeReportPath && request.method == "GET");
  if (report) {
    // The QQ kit's own masking: the user's open id and tokens never reach the log.
    base::log(base::LogLevel::Info,
              QQApiLogMaskSecrets(base::format("qq report %@ %@?%@", request.method, p, request.query)));
    return HttpResponse::json(200, R"({"ret":0})");
  }
  if (base::hasPrefix(p, kQQPreviewPathPrefix) && request.method == "GET") {
    // The name is the rest of the path after /preview/; for example, /preview/large.png gives
    // large.png.
    const std::string name = p.substr(std::string_view(kQQPreviewPathPrefix).size());
    if (name == kPreviewSlow) {
      HttpResponse slow = HttpResponse::text(200, "", "image/png");
      // The body text is empty: its 64 KiB come from the paced sender at 1024 bytes per second, so
      // the download takes about 64 s.
      slow.paced = std::make_shared<PacedBody>(64 * 1024, 1024);
      return slow;
    }
    // An unknown name matches none of the routes below and ends as a 404.
    if (auto bytes = previewBytes(name))
      return HttpResponse::text(200, std::move(*bytes), name == kPreviewNotImage ? "text/html" : "image/png");
  }
  // Without a Host header, the uploaded picture's URL points at 127.0.0.1.
  const std::string host = request.header("Host").value_or("127.0.0.1");
  const std::string origin = pictureOrigin_.empty() ? "http://" + host : pictureOrigin_;
  const std::string uploaded = origin + kQQPreviewPathPrefix + kPreviewPicture;
  if (p == kQQPreviewUploadPath && request.method == "POST") {
    // A set answer is sent as it is, even an empty one; otherwise the reply gives the preview
    // picture's URL on the picture origin.
    return HttpResponse::json(
        200, previewUpload_ ? *previewUpload_ : R"({"ret":0,"result":{"url":")" + uploaded + R"("}})");
  }
  if (p == kQQShareImageUploadPath && request.method == "POST") {
    return HttpResponse::json(200, shareImageUpload_
                                       ? *shareImageUpload_
                                       : R"({"retcode":0,"msg":"ok","url":")" + uploaded + R"("})");
  }
  if (p == kQQOnlinePath && request.method == "GET") {
    if (onlineAnswer_) return HttpResponse::text(200, *onlineAnswer_);
    std::string answer;
    std::string_view numbers = request.query;
    // For example, Type=1&111:222 with only 111 online gives pre_state=1;pre_state=0; in request
    // order. Empty numbers, such as one after a trailing colon, are skipped.
    if (base::hasPrefix(numbers, "Type=1&")) numbers.remove_prefix(7);
    for (const std::string& uin : base::componentsSeparatedByString(numbers, ":")) {
      if (uin.empty()) continue;
      auto it = online_.find(uin);
      // A number never set, or set offline, answers 0.
      answer += std::string("pre_state=") + (it != online_.end() && it->second ? "1" : "0") + ";";
    }
    return HttpResponse::text(200, answer);
  }
  if (request.method == "GET") {
    // Only the SDK pages get the bridge links; the browser pages get the result links alone.
    const bool sdk = p == kQQSDKQZoneSharePage || p == kQQSDKFriendSharePage;
    if (sdk || p == kQQBrowserQZoneSharePage || p == kQQBrowserFriendSharePage)
      return HttpResponse::text(200, sharePage(parseForm(request.query), host, sdk),
                                "text/html; charset=utf-8");
    if (p == kQQFavoriteErrorPage || p == kQQShareErrorPage)
      return HttpResponse::text(
          200, "<html><head><title>出错提示</title></head><body><p>暂不支持该分享</p></body></html>",
          "text/html; charset=utf-8");
  }
  return HttpResponse::text(404, "not found");
}

}  // namespace hotspot
