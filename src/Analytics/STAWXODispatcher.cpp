/*
 * Sends batches of event JSON to the report server and feeds the reply back to the online
 * configuration. sendEvent filters out oversize events and hands one text to send, which queues
 * the work on the serial queue. There, nsRequest builds the URL, frames the array with the report
 * key, and postSync runs one POST on that thread's run loop until it ends or times out. A body
 * from a 200 reply, deciphered when marked, is parsed; a JSON object is passed to the
 * configuration holder when one exists.
 */
#include "src/Analytics/STAWXODispatcher.h"

#include "platform/base/clock.h"
#include "platform/base/date.h"
#include "platform/base/format.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/strings.h"
#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "src/Analytics/STAWXOConfig.h"
#include "src/Analytics/STAWXODataConfig.h"
#include "src/Analytics/STAWXOEvent.h"
#include "src/Analytics/STAWXOFraming.h"
#include "src/Analytics/STAWXOHelper.h"
#include "src/Analytics/STAWXOSettingKeys.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

namespace {

// A mode of its own, so while postSync waits the run loop services only this stream.
constexpr const char* kPostMode = "stawxo.ReportMode";
// A reply larger than 1 MiB ends the exchange with an error.
constexpr size_t kMaxReplyBytes = 1024 * 1024;

// Result of one POST: a set error means failure whatever the status.
struct Exchange {
  int status = 0;
  net::ResponsePtr response;
  std::string body;
  base::ErrorPtr error;
};

// One POST on the calling thread's run loop, in a private mode, with a deadline.
Exchange postSync(const base::URL& url, const std::vector<std::pair<std::string, std::string>>& headers,
                  std::string body, double timeout) {
  Exchange out;
  auto message = net::HTTPMessage::request("POST", url);
  for (const auto& [name, value] : headers) message.setHeaderField(name, value);
  message.setBody(std::move(body));
  auto stream = net::ReadStream::create(message);
  // A stream that cannot be made for the URL ends at once, with no status.
  if (!stream) {
    out.error = base::Error::make(net::kNetworkErrorDomain, -1002, "unsupported URL");
    return out;
  }
  bool finished = false;
  auto loop = base::RunLoop::current();
  // The callback captures locals by reference; it is driven only while runModeUntil spins below,
  // and the stream is closed and unscheduled before the function returns.
  stream->setClient(
      net::kStreamEventHasBytesAvailable | net::kStreamEventErrorOccurred | net::kStreamEventEndEncountered,
      [&](net::ReadStream& s, net::StreamEvent event) {
        if (event == net::kStreamEventErrorOccurred) {
          out.error = s.error();
          finished = true;
          return;
        }
        if (event == net::kStreamEventHasBytesAvailable) {
          char buffer[16 * 1024];
          long n = s.read(buffer, sizeof buffer);
          if (n > 0) out.body.append(buffer, static_cast<size_t>(n));
          // Checked after each read, so the body can pass the limit by up to one buffer before the
          // exchange stops.
          if (out.body.size() > kMaxReplyBytes) {
            out.error = base::Error::make(net::kNetworkErrorDomain, -1103, "reply too large");
            finished = true;
          }
          return;
        }
        // The remaining event, end of stream, records the response header and finishes.
        out.response = s.responseHeader();
        finished = true;
      });
  const double deadline = base::now() + timeout;
  stream->scheduleInRunLoop(loop, kPostMode);
  stream->open();
  // If finished is still false at the deadline, a timeout error is set even when bytes were read.
  if (!loop->runModeUntil(
          kPostMode, [&] { return finished; }, deadline))
    out.error = base::Error::make(net::kNetworkErrorDomain, -1001, "The request timed out.");
  // When no end event recorded the header, for example after a timeout or error, it is taken from
  // the stream so a status can still be reported.
  if (!out.response) out.response = stream->responseHeader();
  stream->close();
  stream->unscheduleFromRunLoop(loop, kPostMode);
  if (out.response) out.status = out.response->statusCode();
  return out;
}

}  // namespace

STAWXODispatcher& STAWXODispatcher::getInstance() {
  // Allocated once and never freed.
  static STAWXODispatcher& instance = *new STAWXODispatcher;
  return instance;
}

std::string STAWXODispatcher::reportURL() {
  // A URL set in STAWXOConfig wins; otherwise the origin setting plus the fixed path, with an
  // empty origin when there are no settings.
  if (auto url = STAWXOConfig::getInstance().statReportURL()) return *url;
  std::string origin =
      (base::Settings::shared() ? base::Settings::shared()->string(kSTAWXOReportOriginSetting) : std::nullopt)
          .value_or("");
  return origin + kSTAWXOReportPath;
}

void STAWXODispatcher::sendEvent(const std::shared_ptr<STAWXOEvent>& event, Completion done) {
  if (!event) return;
  std::string text = event->toJsonString();
  // Length is measured in UTF-16 units and error events are exempt. An oversize event is dropped,
  // yet done receives true, as if it had been sent.
  size_t length = base::utf16Length(text);
  if (length > STAWXOConfig::getInstance().maxReportEventLength() && event->getType() != kSTAWXOEventError) {
    stawxoDebugLog(base::format("[ERROR]Too large event content length to report:%lu", length));
    if (done) done(true);
    return;
  }
  // An empty text is dropped without calling done.
  if (text.empty()) return;
  send({std::move(text)}, std::move(done));
}

void STAWXODispatcher::send(std::vector<std::string> texts, Completion done) {
  if (texts.empty()) return;
  // Every exchange runs on the one serial queue; the texts and the completion are moved into the
  // task.
  queue_.async([this, texts = std::move(texts), done = std::move(done)] {
    std::optional<std::string> reply;
    bool ok = false;
    // Any std::exception from the exchange is logged and counts as a failure.
    try {
      ok = nsRequest(stawxoArrayText(texts), &reply);
    } catch (const std::exception& e) {
      stawxoDebugLog(base::format("Caught %@%@", "exception", e.what()));
    }
    if (!ok) {
      if (done) done(false);
      return;
    }
    stawxoDebugLog("Send stat request success");
    if (done) done(true);
    if (!reply) return;
    base::ErrorPtr error;
    base::Value parsed = JSONCodecDeserializing::mutableObjectFromJSONStringWithParseOptions(
        *reply, JCParseOptionStrict, &error);
    if (parsed.isNil()) {
      stawxoDebugLog(base::format("Decode JSON error :%@", error ? error->description() : ""));
      return;
    }
    // Only a JSON object can carry configuration; arrays and scalars are ignored.
    if (!parsed.isDictionary()) return;
    stawxoDebugLog(base::format("online cfg is %@", parsed));
    if (auto holder = STAWXODataConfigHolder::getInstance()) holder->updateOnlineConfig(parsed);
  });
}

bool STAWXODispatcher::nsRequest(const std::string& arrayText, std::optional<std::string>* reply) {
  stawxoDebugLog("Send stat events to access server.");
  // reply is cleared first, so every failure path leaves it empty.
  if (reply) reply->reset();
  auto url = base::URL::parse(reportURL());
  STAWXOFramingError framingError{};
  // Without a report key nothing is sent, since the key both frames the request and deciphers the
  // reply.
  auto key = STAWXOHelper::reportKey();
  if (!key) {
    stawxoDebugLog(base::format("Failed to send request for reason:%@", "no report key configured"));
    return false;
  }
  auto framed = stawxoFrameBody(arrayText, *key, &framingError);
  if (!framed) {
    stawxoDebugLog("Failed to gzip data.");
    return false;
  }
  if (!url) {
    stawxoDebugLog(base::format("Failed to send request for reason:%@", "bad report URL"));
    return false;
  }
  Exchange exchange = postSync(
      *url,
      {{"Content-Type", "json"}, {"Connection", "keep-alive"}, {"Content-Encoding", framed->contentEncoding}},
      std::move(framed->body), kSTAWXORequestTimeout);
  if (exchange.error) {
    stawxoDebugLog(base::format("Failed to send request for reason:%@", exchange.error->description()));
    return false;
  }
  // Any status other than 200, even another 2xx, is a failure; the body is logged.
  if (exchange.status != 200) {
    stawxoDebugLog(base::format("Receive invalid response:%ld", static_cast<long>(exchange.status)));
    if (!exchange.body.empty()) stawxoDebugLog(base::format("[ERROR]%@", exchange.body));
    return false;
  }
  // A 200 with no body succeeds with reply left empty.
  if (exchange.body.empty()) return true;
  auto encoding = exchange.response ? exchange.response->headerField("Content-Encoding") : std::nullopt;
  // A case-insensitive substring test on Content-Encoding; the body is deciphered in place with
  // the same key that framed the request.
  if (encoding && base::lowercaseString(*encoding).find("rc4") != std::string::npos)
    STAWXOHelper::ChiperRC4(exchange.body, *key);
  stawxoDebugLog(
      base::format("Report response content is %@ with length:%lu", exchange.body, exchange.body.size()));
  if (reply) *reply = std::move(exchange.body);
  return true;
}

std::string STAWXODispatcher::GetCurTime() const {
  return base::DateFormatter("yyyy/MM/dd HH:mm:ss:SSS").stringFromDate(base::Date::now());
}

std::vector<std::string> STAWXODispatcher::splitSpeedString(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) {
      for (char& c : piece)
        if (c == ',') c = ':';
      out.push_back("http://" + piece);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}
