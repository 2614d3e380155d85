#include "tools/hotspot/qq_open.h"

#include "platform/base/log.h"

namespace hotspot {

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

void QQOpen::failNext(const std::string& path, int times) {
  std::lock_guard lock(mu_);
  failures_[path] = times;
}

std::vector<QQOpen::Call> QQOpen::requests() const {
  std::lock_guard lock(mu_);
  return calls_;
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
  calls_.push_back({request.method, request.path, request.query, request.body, parseForm(request.query)});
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
    base::logf(base::LogLevel::Info, "qq report %@ %@?%@", request.method, p, request.query);
    return HttpResponse::json(200, R"({"ret":0})");
  }
  return HttpResponse::text(404, "not found");
}

}  // namespace hotspot
