#pragma once
// TCWebViewKit: the QQ kits' web-view window, which shows one vendor page (the send engine's error
// page). This build has no web-view window yet: open() shows nothing and answers NO; it records
// which page with which title would have opened, so callers can be checked.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TCWebViewKit {
 public:
  struct Opened {
    std::string url;
    std::string title;
  };

  // initWithUrl:webTitle:delegate: (the delegate is not kept; this window calls none).
  TCWebViewKit(std::string url, std::string webTitle);
  bool open();

  // The pages open() was asked for, oldest first.
  static const std::vector<Opened>& openedPages();
  static void resetForTesting();

 private:
  std::string url_;
  std::string title_;
};
