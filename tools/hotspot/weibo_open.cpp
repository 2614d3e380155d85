#include "tools/hotspot/weibo_open.h"

#include <cmath>
#include <cstdlib>

#include "platform/base/base64.h"
#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

namespace hotspot {

WeiboOpen::WeiboOpen(Config config) : config_(std::move(config)) {}

void WeiboOpen::setAidAnswer(AidAnswer answer) {
  std::lock_guard lock(mu_);
  answer_ = answer;
}

std::vector<WeiboOpen::AidCall> WeiboOpen::aidCalls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::string WeiboOpen::check(const FormFields& fields, base::Value* fingerprint) const {
  std::string mfp = field(fields, "mfp").value_or("");
  if (mfp.size() < 2 || mfp.compare(0, 2, "01") != 0) return "mfp lacks its version";
  auto cipher = base::base64Decode(std::string_view(mfp).substr(2), base::Base64Decoding::SkipWhiteSpace);
  if (!cipher || cipher->empty()) return "mfp is no Base64";
  auto plain = config_.fingerprintKey.decrypt(*cipher);
  if (!plain) return "mfp does not decrypt";
  base::Value parsed = JSONCodecDeserializing::objectFromJSONString(*plain);
  if (!parsed.isDictionary()) return "mfp holds no JSON object";
  *fingerprint = parsed;
  if (field(fields, "appkey") != config_.appKey) return "appkey";
  if (field(fields, "packagename") != config_.packageName) return "packagename";
  if (field(fields, "key_hash") != config_.keyHash) return "key_hash";
  std::string stamp = field(fields, "oauth_timestamp").value_or("");
  if (stamp.empty() || stamp.size() > 12 || stamp.find_first_not_of("0123456789") != std::string::npos)
    return "oauth_timestamp";
  if (std::fabs(std::strtod(stamp.c_str(), nullptr) - base::now()) > kTimestampSkew) return "oauth_timestamp";
  if (field(fields, "oauth_sign")) return "oauth_sign on an unsigned call";
  return {};
}

HttpResponse WeiboOpen::handle(const HttpRequest& request) {
  if (request.path != kWeiboAidPath || request.method != "GET") return HttpResponse::text(404, "not found");
  AidCall call{parseForm(request.query), base::Value(), {}};
  call.problem = check(call.fields, &call.fingerprint);
  std::lock_guard lock(mu_);
  calls_.push_back(call);
  if (!call.problem.empty()) {
    base::logf(base::LogLevel::Info, "weibo getaid refused: %@", call.problem);
    return HttpResponse::json(
        200, base::format(R"({"error":"invalid_request","error_code":21323,"problem":"%@"})", call.problem));
  }
  switch (answer_) {
    case AidAnswer::AidAndSub:
      return HttpResponse::json(
          200, base::format(R"({"aid":"%s","sub":"%s"})", kLoopbackWeiboAid, kLoopbackWeiboSub));
    case AidAnswer::Error:
      return HttpResponse::json(200, R"({"error":"aid_refused","error_code":10008})");
    case AidAnswer::Neither:
      break;
  }
  return HttpResponse::json(200, R"({"result":"pending"})");
}

}  // namespace hotspot
