/*
 * Keeps the Weibo host's record in one State behind state_. listen() adds a notification observer
 * that writes each answer into it and takes the token and user id from a successful authorisation.
 * The kit layer adds replies and keeps buttons, and reset() swaps in an empty State.
 */
#include "tools/phone/weibo_host.h"

#include <map>

#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "src/WeiboSDK/WBSDKBasicButton.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/shell/AppDelegate.h"

namespace phone {

struct WeiboHost::State {
  std::shared_ptr<const void> observer;
  std::optional<std::string> token, uid;
  std::vector<std::string> answers, replies;
  std::map<std::string, std::shared_ptr<WBSDKBasicButton>> buttons;
};

WeiboHost& WeiboHost::shared() {
  LW_DCHECK_MAIN_THREAD();
  static WeiboHost* host = new WeiboHost();
  return *host;
}

WeiboHost::WeiboHost() : state_(std::make_shared<State>()) {}

void WeiboHost::listen() {
  LW_DCHECK_MAIN_THREAD();
  if (state_->observer) return;
  // The observer holds the State weakly: after reset() the new State has no observer, so listen()
  // registers again, and the old handler finds nothing and returns.
  std::weak_ptr<State> weak = state_;
  state_->observer = base::NotificationCenter::defaultCenter().addObserverForName(
      kNotifMsgShareCallback, base::Value(), [weak](const base::Notification& n) {
        auto state = weak.lock();
        auto response = n.object.as<WBBaseResponse>();
        if (!state || !response) return;
        state->answers.push_back(
            base::format("%@ status %d", response->className(), static_cast<int>(response->statusCode)));
        auto auth = std::dynamic_pointer_cast<WBAuthorizeResponse>(response);
        // Only a success that carries a token replaces the pair; the user id is taken as it comes,
        // and a failed answer leaves the earlier pair in place.
        if (auth && auth->statusCode == WBResponseStatusSuccess && auth->accessToken) {
          state->token = auth->accessToken;
          state->uid = auth->userID;
        }
      });
}

const std::optional<std::string>& WeiboHost::token() const {
  return state_->token;
}

const std::optional<std::string>& WeiboHost::uid() const {
  return state_->uid;
}

void WeiboHost::forgetToken() {
  LW_DCHECK_MAIN_THREAD();
  // Only the token goes; uid() keeps the last id.
  state_->token.reset();
}

const std::vector<std::string>& WeiboHost::answers() const {
  return state_->answers;
}

const std::vector<std::string>& WeiboHost::replies() const {
  return state_->replies;
}

void WeiboHost::addReply(std::string line) {
  LW_DCHECK_MAIN_THREAD();
  state_->replies.push_back(std::move(line));
}

void WeiboHost::keep(const std::string& kind, std::shared_ptr<WBSDKBasicButton> button) {
  LW_DCHECK_MAIN_THREAD();
  // A second button of the same kind replaces the first, which the host then no longer holds.
  state_->buttons[kind] = std::move(button);
}

void WeiboHost::reset() {
  LW_DCHECK_MAIN_THREAD();
  state_ = std::make_shared<State>();
}

}  // namespace phone
