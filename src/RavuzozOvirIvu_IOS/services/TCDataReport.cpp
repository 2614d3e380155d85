#include "src/RavuzozOvirIvu_IOS/services/TCDataReport.h"

void TCDataReport::cgiStatisticReport(int32_t /*result*/, int32_t /*reportType*/) {
  // Reports ignore their outcome; with no report service there is nothing to send.
}
