#pragma once
// hotspot::QQOpen: the QQ open platform's services the QQ kits reach, on one server of the world:
//
//   GET  /qqconnectopen/openapi/policy_conf        the policy CGI: policyAnswer()
//   GET  /cgi-bin/qconn_share/check_app_limit.cgi  the share-limit CGI: shareLimitAnswer()
//   GET  /report/report                            action reports       {"ret":0}
//   POST /cgi-bin/appstage/mstats_report           login, share, statistic reports  {"ret":0}
//   GET  /code.cgi                                 code reports         {"ret":0}
//
// Answers are set per scenario (the defaults: reports on, refetch every 24 hours, share by web page
// allowed). failNext() makes the next calls of a path answer 503 with a body that is no JSON, as a
// busy server does. Every request is recorded (requests()) and each report logged. Anything else is
// a 404. Thread-safe.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

inline constexpr const char* kQQPolicyPath = "/qqconnectopen/openapi/policy_conf";
inline constexpr const char* kQQShareLimitPath = "/cgi-bin/qconn_share/check_app_limit.cgi";
inline constexpr const char* kQQActionReportPath = "/report/report";
inline constexpr const char* kQQStatsReportPath = "/cgi-bin/appstage/mstats_report";
inline constexpr const char* kQQCodeReportPath = "/code.cgi";
// The domain the code reports name.
inline constexpr const char* kQQCodeReportDomain = "openmobile.loopback";

class QQOpen {
 public:
  struct Call {
    std::string method, path, query, body;
    FormFields fields;  // the query's fields, decoded
  };

  QQOpen();
  HttpResponse handle(const HttpRequest& request);

  void setPolicyAnswer(std::string json);
  void setShareLimitAnswer(std::string json);
  // The next `times` calls of `path` answer 503 with a text body.
  void failNext(const std::string& path, int times);

  std::vector<Call> requests() const;
  // The calls of one path, in order.
  std::vector<Call> calls(const std::string& path) const;

 private:
  mutable std::mutex mu_;
  std::string policy_, shareLimit_;
  std::map<std::string, int> failures_;
  std::vector<Call> calls_;
};

}  // namespace hotspot
