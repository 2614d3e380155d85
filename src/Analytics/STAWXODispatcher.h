#pragma once
// STAWXODispatcher: sends analytics events to the report server. It joins event JSON texts into one
// array, frames it (STAWXOFraming.h), posts it in one request on its own serial queue
// "HttpDispatcher" (so requests never overlap), reports success (status 200) to the completion
// and hands a JSON object reply to the online configuration.
//
// Completions run on "HttpDispatcher", after the exchange and before the reply's configuration is
// applied (an oversize event's completion runs at once on the caller's thread).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/dispatch.h"

class STAWXOEvent;

inline constexpr double kSTAWXORequestTimeout = 10;

class STAWXODispatcher {
 public:
  using Completion = std::function<void(bool ok)>;

  static STAWXODispatcher& getInstance();

  void sendEvent(const std::shared_ptr<STAWXOEvent>& event, Completion done);
  // Nothing happens (and `done` is not called) for an empty list.
  void send(std::vector<std::string> texts, Completion done);
  // One exchange on the calling thread: true for status 200, with the reply bytes (deciphered when
  // the reply says "rc4") in *reply (none when empty).
  bool nsRequest(const std::string& arrayText, std::optional<std::string>* reply);
  void close() {}
  // "yyyy/MM/dd HH:mm:ss:SSS" of now, local time.
  std::string GetCurTime() const;
  static std::vector<std::string> splitSpeedString(const std::string& text);
  // The URL the reports go to now.
  static std::string reportURL();

  // Test hook: waits until everything queued so far has run.
  void waitForQueue() {
    queue_.sync([] {});
  }

 private:
  STAWXODispatcher() = default;
  base::SerialQueue queue_{"HttpDispatcher"};
};
