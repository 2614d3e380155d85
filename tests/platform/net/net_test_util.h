#pragma once
// Helpers shared by the transport tests: running the loop with a deadline and one recorded exchange.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/net/read_stream.h"

namespace net::testing {

// Runs the calling thread's loop (default mode) until `pred` holds or `seconds` of real time pass.
inline bool runUntil(const std::function<bool()>& pred, double seconds = 10) {
  return base::RunLoop::current()->spinUntil(pred, std::chrono::duration<double>(seconds));
}

// One stream on the calling thread's loop that records its events and reads every byte offered.
struct Exchange {
  std::shared_ptr<ReadStream> stream;
  std::vector<unsigned> events;
  std::string body;
  bool autoRead = true;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  explicit Exchange(const HTTPMessage& request, std::optional<long> id = std::nullopt,
                    std::shared_ptr<BodyStream> bodyStream = nullptr,
                    const std::function<void(ReadStream&)>& configure = nullptr) {
    stream = ReadStream::create(request, std::move(bodyStream));
    stream->setPersistentConnectionID(id);
    if (configure) configure(*stream);
    stream->setClient(kStreamEventHasBytesAvailable | kStreamEventErrorOccurred | kStreamEventEndEncountered,
                      [this](ReadStream& s, StreamEvent e) {
                        events.push_back(e);
                        if (e == kStreamEventHasBytesAvailable && autoRead) readAll(s);
                      });
    stream->scheduleInRunLoop(base::RunLoop::current(), base::kDefaultRunLoopMode);
    EXPECT_TRUE(stream->open());
  }
  void readAll(ReadStream& s) {
    char buf[16384];
    long n;
    while ((n = s.read(buf, sizeof buf)) > 0) body.append(buf, static_cast<size_t>(n));
  }
  bool finished() const {
    return !events.empty() &&
           (events.back() == kStreamEventEndEncountered || events.back() == kStreamEventErrorOccurred);
  }
  bool ended() const { return !events.empty() && events.back() == kStreamEventEndEncountered; }
  bool run(double seconds = 10) {
    return runUntil([&] { return finished(); }, seconds);
  }
  int status() const { return stream->responseHeader() ? stream->responseHeader()->statusCode() : 0; }
  // "domain code" of the stream's error, "" without one.
  std::string errorText() const {
    auto e = stream->error();
    return e ? e->domain() + " " + std::to_string(e->code()) : "";
  }
};

inline HTTPMessage get(const std::string& url, std::string method = "GET") {
  return HTTPMessage::request(std::move(method), *base::URL::parse(url));
}

}  // namespace net::testing
