#pragma once
// TCDataReport: the QQ kits' usage reports. This build has no report service: the calls the QQ
// messaging kit makes are accepted and nothing is sent, as on a phone without a network. Main thread.

#include <cstdint>

class TCDataReport {
 public:
  // A statistic report (result, report type); fire and forget.
  static void cgiStatisticReport(int32_t result, int32_t reportType);
};
