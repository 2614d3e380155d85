#pragma once
// QQWebViewKit: the web-share fallback, which shows the vendor's share page for a message the QQ
// client cannot take. This build has no share page yet: each call answers as when no page could be
// shown (the share calls 1, the Safari calls NO or none) and records which call was made with
// which message, so the send engine's choices can be checked.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "src/QQApi/QQApiInterfaceObject.h"

class QQWebViewKit {
 public:
  struct Call {
    std::string name;  // "openSDKWebQQShare", "openWebQQShare", ...
    std::shared_ptr<QQApiMessage> message;
    std::string url;
  };

  static std::shared_ptr<QQWebViewKit> instance();

  // The share page of the SDK web share; 1, nothing shown.
  int32_t openSDKWebQQShare(const std::shared_ptr<QQApiMessage>& message);
  // The web share page for a phone without a client that takes the message; 1, nothing shown.
  int32_t openWebQQShare(const std::shared_ptr<QQApiMessage>& message);
  // Whether a URL opened from the browser belongs to the web share; NO.
  bool canHanleOpenUrlFromSafari(const std::string& url);
  // The message such a URL carries; none.
  std::shared_ptr<QQApiMessage> messageWithSafariUrl(const std::string& url);

  // The calls made, oldest first.
  const std::vector<Call>& calls() const { return calls_; }
  static void resetForTesting();

 private:
  std::vector<Call> calls_;
};
