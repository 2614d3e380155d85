#pragma once
// The Weibo kit's ready-made buttons for the host app.
//
// WBSDKBasicButton routes its own touch-up-inside to didPressButton (nothing in the base).
// WBSDKRelationshipButton shows whether the signed-in user follows an account: it asks the Open API
// once at creation ("2/friendships/show.json"; the request holds the button until it answers) and
// opens the follow widget page when tapped. WBSDKCommentButton opens the hot-comments widget page for a
// keyword or an address. Both pages live on the widget web host (the "weibo_widget_web_url" setting,
// whose scheme is part of it: the pages carry the access token), open in a WBSDKNormalWebViewController
// presented in a new navigation controller on the topmost controller, and end with the page's result
// dictionary, which the button hands to its completion: success when the result has no "error" entry.
// While the kit's set-up stands refused (WBSDKKitState::setupRefusal) a tap opens no page and hands the
// completion, at once, failure with {"error": the refusal}.
//
// The page reaches its button through a small forwarder that does not keep the button alive, so button
// and page never hold each other; destroying a button clears its page's delegate. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/button.h"
#include "src/WeiboSDK/pages/WBSDKBasicWebViewController.h"

class WBSDKBasicButton : public ui::Button {
 public:
  // (the button, success, the page's result dictionary, which may be null).
  using CompletionHandler = std::function<void(WBSDKBasicButton& button, bool success,
                                               const std::shared_ptr<base::Dictionary>& info)>;

  explicit WBSDKBasicButton(ui::Rect frame = {});
  ~WBSDKBasicButton() override;

  virtual void didPressButton() {}
  // The result of the button's page: the completion, with success when it has no "error" entry.
  virtual void didFinishBrowsingWithResultResponse(const std::shared_ptr<WBSDKNormalWebResponse>& response);

  // The title, which also names the button to accessibility.
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  // The last page the button opened.
  const std::shared_ptr<WBSDKNormalWebViewController>& webVC() const { return webVC_; }

 protected:
  // Title (normal state) and accessibility label, title colour, the image for normal and highlighted,
  // and the white title shadow.
  void applyAppearance(const std::string& title, ui::Color color, const std::string& imageName);
  // Opens `url` with the given query entries (each only when set) in a new page titled `title`.
  void openPage(const std::string& url, const std::string& title,
                const std::vector<std::pair<const char*, std::optional<std::string>>>& entries);

  CompletionHandler completeHandler_;

 private:
  std::shared_ptr<WBSDKNormalWebViewController> webVC_;
  std::string accessibilityLabel_;
};

class WBSDKRelationshipButton : public WBSDKBasicButton {
 public:
  static constexpr const char* kFollowTitle = "关注";
  static constexpr const char* kFollowingTitle = "已关注";
  static constexpr const char* kPageTitle = "微博关注";
  static constexpr unsigned kNotFollowing = 1;
  static constexpr unsigned kFollowing = 0;

  // Shows "not following" and starts the relationship check.
  static std::shared_ptr<WBSDKRelationshipButton> create(ui::Rect frame,
                                                         std::optional<std::string> accessToken,
                                                         std::optional<std::string> currentUser,
                                                         std::optional<std::string> followUser,
                                                         CompletionHandler handler);
  // Use create(); the check needs the button owned.
  WBSDKRelationshipButton(ui::Rect frame, std::optional<std::string> accessToken,
                          std::optional<std::string> currentUser, std::optional<std::string> followUser,
                          CompletionHandler handler);

  unsigned currentRelationShip() const { return relationship_; }
  // Non-zero: not following; zero: following.
  void setCurrentRelationShip(unsigned state);
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  const std::optional<std::string>& currentUserID() const { return currentUserID_; }
  const std::optional<std::string>& followUserID() const { return followUserID_; }

  void didPressButton() override;
  void didFinishBrowsingWithResultResponse(const std::shared_ptr<WBSDKNormalWebResponse>& response) override;

 private:
  void checkRelationship();

  std::optional<std::string> accessToken_, currentUserID_, followUserID_;
  unsigned relationship_ = kNotFollowing;
};

class WBSDKCommentButton : public WBSDKBasicButton {
 public:
  static constexpr const char* kTitle = "微博热评";

  WBSDKCommentButton(ui::Rect frame, std::optional<std::string> accessToken,
                     std::optional<std::string> keyword, std::optional<std::string> urlString,
                     std::optional<std::string> category, CompletionHandler handler);

  const std::optional<std::string>& accessToken() const { return accessToken_; }
  const std::optional<std::string>& keyWord() const { return keyWord_; }
  const std::optional<std::string>& urlString() const { return urlString_; }
  const std::optional<std::string>& category() const { return category_; }

  void didPressButton() override;

 private:
  std::optional<std::string> accessToken_, keyWord_, urlString_, category_;
};
