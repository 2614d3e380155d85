#pragma once
// TCWebViewLoadJs: hands the encrypted login token to the vendor's pages: a hidden web view (zero
// frame, in the key window's root view) loads the token page's root over https (setting
// "qq_token_page_origin") and, for every request to that host and, below system 5, when the page has
// loaded, evaluates a script that keeps the token in the host's local storage under "<openId>_<appId>".
// The key and the token enter the script as escaped string literals, so neither can end the literal.
// A new load replaces the web view of the one before; the web view goes when its load ends. The token
// is never logged. Main thread only; one shared instance at a time.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/web_view.h"

class TCWebViewLoadJs : public ui::WebViewDelegate, public std::enable_shared_from_this<TCWebViewLoadJs> {
 public:
  static std::shared_ptr<TCWebViewLoadJs> getInstance();
  // Drops the process-wide loader; its page stops and leaves the window.
  static void clear();
  // Whether a loader exists (for tests).
  static bool exists();

  // Nothing when any of the three is missing.
  void loadJS(const std::optional<std::string>& appId, const std::optional<std::string>& openId,
              const std::optional<std::string>& key);
  // The storage key of the last write ("<openId>_<appId>"); none before any.
  const std::optional<std::string>& lastStorageKey() const { return lastStorageKey_; }
  // The script that stores the token.
  std::string script() const;
  // A script string literal in single quotes: quotes, backslashes, line ends, "<", ">" and every
  // character outside printable ASCII escaped.
  static std::string jsStringLiteral(const std::string& text);
  const std::shared_ptr<ui::WebView>& webView() const { return webView_; }

  bool webViewShouldStartLoadWithRequest(ui::WebView& webView, const ui::WebRequest& request,
                                         ui::WebViewNavigationType type) override;
  void webViewDidFinishLoad(ui::WebView& webView) override;
  void webViewDidFailLoadWithError(ui::WebView& webView, const base::Error& error) override;

 private:
  void endLoad(ui::WebView& webView);

  std::optional<std::string> key_, openId_, appId_;
  std::optional<std::string> lastStorageKey_;
  std::shared_ptr<ui::WebView> webView_;
};
