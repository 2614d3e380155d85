// The hotspot world's analytics collector, as it takes report POSTs from any client. Nothing may
// crash; a report is answered 200 exactly when its body unframes (gzip from the threshold on) to a
// JSON array of objects, and then every object is kept, as JSON that reads back to the same object;
// anything else is answered 400 with nothing kept. What the app's framing makes of an array of
// objects is always accepted.
//
// Input: one flags byte, then the report. Bit 0: the report is array text, framed as the app frames
// it; else it is the body as received, under "rc4,gzip" (bit 1) or "rc4".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/check.h"
#include "src/Analytics/STAWXOFraming.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tools/hotspot/analytics_collector.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const uint8_t flags = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto collector = hotspot::AnalyticsCollector::open(":memory:", hotspot::kAnalyticsReportKey);
  check(collector != nullptr);

  hotspot::HttpRequest request;
  request.method = "POST";
  request.path = request.target = kSTAWXOReportPath;
  request.version = "HTTP/1.1";
  std::string encoding = (flags & 2) ? "rc4,gzip" : "rc4";
  request.body = rest;
  if (flags & 1) {
    auto framed = stawxoFrameBody(rest, hotspot::kAnalyticsReportKey);
    check(framed.has_value());
    request.body = framed->body;
    encoding = framed->contentEncoding;
  }
  request.headers = {{"Content-Type", "json"}, {"Content-Encoding", encoding}};
  const hotspot::HttpResponse response = collector->handle(request);

  const auto text = stawxoUnframeBody(request.body, encoding, hotspot::kAnalyticsReportKey,
                                      hotspot::AnalyticsCollector::kMaxReportText);
  const base::Value parsed = text ? JSONCodecDeserializing::objectFromJSONString(*text) : base::Value();
  bool objects = parsed.isArray();
  for (size_t i = 0; objects && i < parsed.array()->count(); ++i) objects = parsed[i].isDictionary();
  if (flags & 1) check(text && *text == rest && (!objects || response.status == 200));

  const auto events = collector->events();
  if (response.status == 200) {
    check(objects && (text->size() >= kSTAWXOGzipThreshold) == (encoding == "rc4,gzip"));
    check(events.size() == parsed.array()->count());
    for (size_t i = 0; i < events.size(); ++i)
      check(JSONCodecDeserializing::objectFromJSONString(events[i]) == parsed[i]);
    const auto reports = collector->reports();
    check(reports.size() == 1 && reports[0].arrayText == *text &&
          reports[0].bodyBytes == request.body.size());
  } else {
    check(response.status == 400 && events.empty() && collector->rejections().size() == 1);
  }
  return 0;
}
