#pragma once
// phone::WeiboHost: the phone runner playing a host app of the Weibo kit, for the roads this app never
// takes (its screens check for the client first). The runner's `kit` layer keeps here what such an
// app keeps across actions: the token and user id of its last granted authorisation, the answers the
// app's Weibo delegate heard (it posts each one as kNotifMsgShareCallback), one line each, the replies
// of its Open API calls and of its buttons' pages, and the buttons themselves while their pages are
// open.
//
// Main thread only. One host per process; reset() forgets everything (tests).

#include <memory>
#include <optional>
#include <string>
#include <vector>

class WBSDKBasicButton;

namespace phone {

class WeiboHost {
 public:
  static WeiboHost& shared();
  // Starts hearing the app's Weibo answers (once; every entry calls it first).
  void listen();
  // The token and user id of the last successful authorisation answer heard; none before.
  const std::optional<std::string>& token() const;
  const std::optional<std::string>& uid() const;
  // The token was revoked (a log-out the host's server confirmed): the host holds none from now on.
  void forgetToken();
  // The answers heard, oldest first: "<class> status <code>".
  const std::vector<std::string>& answers() const;
  // The Open API and button replies, oldest first, one line each.
  const std::vector<std::string>& replies() const;
  void addReply(std::string line);
  // Keeps the button alive (its page answers it); the last one of each kind is kept.
  void keep(const std::string& kind, std::shared_ptr<WBSDKBasicButton> button);
  void reset();

 private:
  struct State;
  WeiboHost();
  std::shared_ptr<State> state_;
};

}  // namespace phone
