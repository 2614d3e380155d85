#pragma once
// browser::DefaultBrowser: the phone's web browser, as apps meet it: an installed app answering the
// "http" and "https" schemes, so the app's openURL of a web page (the app store's page of a client
// app, a share page) opens somewhere and says yes. It shows nothing; it records every URL it was
// asked to open, in order.
//
// It can also play a user logging in on a web page the app opens in it: with a login link set
// (setLoginLink), an opened page whose path ends in "/oauth2.0/m_authorize" is fetched (over the
// platform's transport, https with the phone's trust), and the link with that text is followed: its
// URL (the app's scheme with the grant in the fragment) is opened on the phone as the browser opens
// such links.
//
// Main thread only (its handler runs on the main loop). One browser per process: install() replaces
// an installed one.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace browser {

inline constexpr const char* kBundleId = "com.loopback.browser";

class DefaultBrowser {
 public:
  static std::shared_ptr<DefaultBrowser> install();
  static void uninstall();
  static std::shared_ptr<DefaultBrowser> installed();

  // The URLs opened in the browser, oldest first.
  const std::vector<std::string>& opened() const { return opened_; }
  // The report lines of what was opened: "browser opened <url>" each.
  std::vector<std::string> describe() const;

  // The text of the link a login page's user taps (none: login pages are only recorded).
  void setLoginLink(std::optional<std::string> linkText) { loginLink_ = std::move(linkText); }
  // The links followed from login pages (secrets in them masked), and why a login page was left
  // alone ("" when followed), oldest first.
  const std::vector<std::string>& followed() const { return followed_; }
  const std::vector<std::string>& loginProblems() const { return problems_; }

 private:
  void login(const std::string& url);

  std::vector<std::string> opened_;
  std::optional<std::string> loginLink_;
  std::vector<std::string> followed_;
  std::vector<std::string> problems_;
};

}  // namespace browser
