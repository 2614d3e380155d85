#pragma once
// hotspot::QQOpen: the QQ open platform's services the QQ kits reach, on one server of the world:
//
//   GET  /qqconnectopen/openapi/policy_conf        the policy CGI: policyAnswer()
//   GET  /cgi-bin/qconn_share/check_app_limit.cgi  the share-limit CGI: shareLimitAnswer()
//   GET  /report/report                            action reports       {"ret":0}
//   POST /cgi-bin/appstage/mstats_report           login, share, statistic reports  {"ret":0}
//   GET  /code.cgi                                 code reports         {"ret":0}
//   GET  /preview/<name>                           preview pictures (kPreview*): a picture, one sent
//                                                  slower than any client waits, one over 1 MiB, one of
//                                                  exactly 1 MiB, and a page that is no picture
//   POST /qqconnectopen/upload_share_image         the preview upload: previewUploadAnswer()
//   POST /cgi-bin/qconn_share/upload_share_image   the share-image upload: shareImageUploadAnswer()
//   GET  /getonline?Type=1&N1:N2:...               presence: per number a part of ten characters and
//                                                  "1" or "0" (setOnline()), each ended by ";"; or
//                                                  the text setOnlineAnswer() gives
//   GET  /open/connect/widget/mobile/sdk_qzshare/index.htm, /open/connect/widget/mobile/qqshare/index.html
//                                                  the SDK share pages (QZone, friend): the share's
//                                                  title and summary, links that call the kit's
//                                                  "openjsbridge" bridge ("上传图片" when the query has
//                                                  an uploadid, "记下结果", "保持网页分享") and the links
//                                                  "分享" and "取消" to the result URL on
//                                                  "rezevaz" + the query's appId, host this server
//   GET  /api/check2, /api/check                   the browser share pages (QZone, friend): "分享" and
//                                                  "取消" to the result URL
//   GET  /favorite/favorite_error.html, /favorite/share_error.html   the error pages
//
// Answers are set per scenario (the defaults: reports on, refetch every 24 hours, share by web page
// allowed). failNext() makes the next calls of a path answer 503 with a body that is no JSON, as a
// busy server does. Every request is recorded (requests()) and each report logged. Anything else is
// a 404. Thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hotspot/call_log.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

inline constexpr const char* kQQPolicyPath = "/qqconnectopen/openapi/policy_conf";
inline constexpr const char* kQQShareLimitPath = "/cgi-bin/qconn_share/check_app_limit.cgi";
inline constexpr const char* kQQActionReportPath = "/report/report";
inline constexpr const char* kQQStatsReportPath = "/cgi-bin/appstage/mstats_report";
inline constexpr const char* kQQCodeReportPath = "/code.cgi";
inline constexpr const char* kQQPreviewPathPrefix = "/preview/";
inline constexpr const char* kQQPreviewUploadPath = "/qqconnectopen/upload_share_image";
inline constexpr const char* kQQShareImageUploadPath = "/cgi-bin/qconn_share/upload_share_image";
inline constexpr const char* kQQOnlinePath = "/getonline";
// The preview pictures' names.
inline constexpr const char* kPreviewPicture = "picture.png";
inline constexpr const char* kPreviewSlow = "slow.png";    // paced at 1 KiB/s: 64 s for 64 KiB
inline constexpr const char* kPreviewLarge = "large.png";  // the picture padded to 1 MiB and one byte
inline constexpr const char* kPreviewLimit = "limit.png";  // the picture padded to exactly 1 MiB
inline constexpr const char* kPreviewNotImage = "page.html";
// The share pages and error pages.
inline constexpr const char* kQQSDKQZoneSharePage = "/open/connect/widget/mobile/sdk_qzshare/index.htm";
inline constexpr const char* kQQSDKFriendSharePage = "/open/connect/widget/mobile/qqshare/index.html";
inline constexpr const char* kQQBrowserQZoneSharePage = "/api/check2";
inline constexpr const char* kQQBrowserFriendSharePage = "/api/check";
inline constexpr const char* kQQFavoriteErrorPage = "/favorite/favorite_error.html";
inline constexpr const char* kQQShareErrorPage = "/favorite/share_error.html";
// The answer the share pages give the app ("response" of a complete result).
inline constexpr const char* kQQSharePageResponse = R"({"ret":0,"msg":"ok"})";
// The domain the code reports name.
inline constexpr const char* kQQCodeReportDomain = "openmobile.loopback";

class QQOpen {
 public:
  struct Call {
    std::string method, path, query, body;
    FormFields fields;                                         // the query's fields, decoded
    std::vector<std::pair<std::string, std::string>> headers;  // wire order and spelling
  };

  QQOpen();
  HttpResponse handle(const HttpRequest& request);

  void setPolicyAnswer(std::string json);
  void setShareLimitAnswer(std::string json);
  // Upload answers (any body, "" too); none (the default):
  // {"ret":0,"result":{"url":"<picture origin>/preview/picture.png"}} for the preview upload,
  // {"retcode":0,"msg":"ok","url":...} for the share image. The picture origin is the one set (the
  // plain port: the uploads may come over TLS, the pictures are public files), else "http://<Host>".
  void setPictureOrigin(std::string origin);
  void setPreviewUploadAnswer(std::optional<std::string> body);
  void setShareImageUploadAnswer(std::optional<std::string> body);
  // Presence: the numbers online (others are offline), or a fixed answer text (none: built).
  void setOnline(const std::string& uin, bool online);
  void setOnlineAnswer(std::optional<std::string> text);
  // The bytes of a preview picture by name; none for an unknown name or the slow one.
  static std::optional<std::string> previewBytes(std::string_view name);
  // The next `times` calls of `path` answer 503 with a text body.
  void failNext(const std::string& path, int times);

  std::vector<Call> requests() const;
  // The calls of one path, in order.
  std::vector<Call> calls(const std::string& path) const;

 private:
  mutable std::mutex mu_;
  std::string policy_, shareLimit_;
  std::optional<std::string> previewUpload_, shareImageUpload_;
  std::string pictureOrigin_;
  std::map<std::string, bool> online_;
  std::optional<std::string> onlineAnswer_;
  std::map<std::string, int> failures_;
  CallLog<Call> calls_;
};

}  // namespace hotspot
