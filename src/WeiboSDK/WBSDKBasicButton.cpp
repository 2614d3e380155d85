/*
 * Holds the shared page flow of the kit's buttons and the two concrete buttons. The base routes
 * touch-up-inside to the virtual didPressButton. Subclasses pass a widget URL and query entries to
 * openPage, which presents a WBSDKNormalWebViewController whose delegate is a PageForwarder
 * holding the button only weakly. The page's result comes back through the forwarder to
 * didFinishBrowsingWithResultResponse; the relationship button inspects it and then passes it to
 * the base, which calls the completion. The relationship button also asks the Open API once, right
 * after creation, and sets its look from the answer.
 */
#include "src/WeiboSDK/WBSDKBasicButton.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/navigation_controller.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/network/WBOpenAPI.h"
#include "src/WeiboSDK/network/WBSDKHosts.h"
#include "src/WeiboSDK/widgets/WBSDKImageHelpers.h"

namespace {

// Images resolve inside the kit bundle, e.g. "sdk_weibo_logo.png" becomes
// "WeiboSDK.bundle/images/sdk_weibo_logo.png".
ui::ImagePtr kitImage(const std::string& name) {
  return ui::Image::imageNamed("WeiboSDK.bundle/images/" + name);
}

// The page's delegate: passes the result on to the button while it exists.
class PageForwarder : public WBSDKNormalWebRequestDelegate {
 public:
  explicit PageForwarder(std::weak_ptr<WBSDKBasicButton> button) : button_(std::move(button)) {}
  void didFinishBrowsingWithResultResponse(const std::shared_ptr<WBSDKNormalWebResponse>& response) override {
    // Once the button is gone, the page's result is dropped without a call.
    if (auto button = button_.lock()) button->didFinishBrowsingWithResultResponse(response);
  }

 private:
  std::weak_ptr<WBSDKBasicButton> button_;
};

}  // namespace

// ---- WBSDKBasicButton

WBSDKBasicButton::WBSDKBasicButton(ui::Rect frame) : ui::Button(frame) {
  LW_DCHECK_MAIN_THREAD();
  // The action lives in the button itself, so it may capture it.
  addAction([this](ui::Control&) { didPressButton(); }, ui::kControlEventTouchUpInside);
}

WBSDKBasicButton::~WBSDKBasicButton() {
  // Clearing the page's delegate drops the forwarder, so a page still on screen after the button
  // is destroyed reports to nothing.
  completeHandler_ = nullptr;
  if (webVC_) webVC_->setDelegate(nullptr);
}

void WBSDKBasicButton::applyAppearance(const std::string& title, ui::Color color,
                                       const std::string& imageName) {
  setTitle(title, ui::kControlStateNormal);
  accessibilityLabel_ = title;
  setTitleColor(color, ui::kControlStateNormal);
  setTitleShadowColor(ui::Color::whiteColor().withAlpha(0.75), ui::kControlStateNormal);
  // The same image serves both normal and highlighted states, so pressing changes only the
  // background, where one is set.
  auto image = kitImage(imageName);
  setImage(image, ui::kControlStateNormal);
  setImage(image, ui::kControlStateHighlighted);
}

void WBSDKBasicButton::openPage(
    const std::string& url, const std::string& title,
    const std::vector<std::pair<const char*, std::optional<std::string>>>& entries) {
  // A kit whose set-up refused a setting opens no page: the tap ends at once with the refusal.
  if (auto refusal = WBSDKKitState::setupRefusal()) {
    auto refused = WBSDKNormalWebResponse::response();
    refused->userInfo = base::Dictionary::create({{"error", *refusal}});
    didFinishBrowsingWithResultResponse(refused);
    return;
  }
  auto request = std::make_shared<WBSDKNormalWebRequest>();
  auto info = base::Dictionary::create();
  // Entries without a value are left out; a comment button with no category, for example, sends
  // only access_token, q and url.
  for (const auto& [key, value] : entries)
    if (value) info->setObject(base::Value(*value), base::Value(key));
  request->userInfo = info;
  request->url = url;
  // The earlier page is detached before it is replaced, so only the newest page can report back to
  // the button.
  if (webVC_) webVC_->setDelegate(nullptr);
  webVC_ = std::make_shared<WBSDKNormalWebViewController>(request);
  webVC_->setNavigationBarTitle(title);
  webVC_->setDelegate(
      std::make_shared<PageForwarder>(std::static_pointer_cast<WBSDKBasicButton>(shared_from_this())));
  // With no top controller the page is made and kept in webVC_ but never shown, so the completion
  // does not run.
  if (auto top = WeiboSDK::activityViewController())
    top->presentViewController(ui::NavigationController::create(webVC_), true);
}

void WBSDKBasicButton::didFinishBrowsingWithResultResponse(
    const std::shared_ptr<WBSDKNormalWebResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  // Nothing happens without a completion or a response.
  if (!completeHandler_ || !response) return;
  const auto& info = response->userInfo;
  // A null result dictionary also counts as success. {"result":"1"} succeeds; {"error": …} fails.
  const bool success = !(info && info->objectForKey("error"));
  auto handler = completeHandler_;  // the handler may drop the button's own copy
  handler(*this, success, info);
}

// ---- WBSDKRelationshipButton

WBSDKRelationshipButton::WBSDKRelationshipButton(ui::Rect frame, std::optional<std::string> accessToken,
                                                 std::optional<std::string> currentUser,
                                                 std::optional<std::string> followUser,
                                                 CompletionHandler handler)
    : WBSDKBasicButton(frame),
      accessToken_(std::move(accessToken)),
      currentUserID_(std::move(currentUser)),
      followUserID_(std::move(followUser)) {
  LW_DCHECK_MAIN_THREAD();
  setBackgroundImage(WBSDKStretch::wbsdk_stretchableImageByCenter(kitImage("common_button_white.png")),
                     ui::kControlStateNormal);
  setBackgroundImage(
      WBSDKStretch::wbsdk_stretchableImageByCenter(kitImage("common_button_white_highlighted.png")),
      ui::kControlStateHighlighted);
  // The button shows the not-following look until the check answers.
  setCurrentRelationShip(kNotFollowing);
  completeHandler_ = std::move(handler);
}

std::shared_ptr<WBSDKRelationshipButton> WBSDKRelationshipButton::create(
    ui::Rect frame, std::optional<std::string> accessToken, std::optional<std::string> currentUser,
    std::optional<std::string> followUser, CompletionHandler handler) {
  LW_DCHECK_MAIN_THREAD();
  auto button = std::make_shared<WBSDKRelationshipButton>(
      frame, std::move(accessToken), std::move(currentUser), std::move(followUser), std::move(handler));
  // The check runs only after make_shared returns, because it needs shared_from_this on a button
  // already owned.
  button->checkRelationship();
  return button;
}

void WBSDKRelationshipButton::setCurrentRelationShip(unsigned state) {
  LW_DCHECK_MAIN_THREAD();
  relationship_ = state;
  // Any state other than kFollowing (0) shows the orange follow look: 1 and 7 alike give "关注",
  // while 0 gives the grey "已关注".
  if (state != kFollowing)
    applyAppearance(kFollowTitle, ui::Color::colorWithRed(1, 130 / 255.0, 0, 1),
                    "timeline_relationship_icon_addattention.png");
  else
    applyAppearance(kFollowingTitle, ui::Color::colorWithRed(120 / 255.0, 120 / 255.0, 120 / 255.0, 1),
                    "timeline_relationship_icon_attention.png");
}

void WBSDKRelationshipButton::checkRelationship() {
  // The strong capture keeps the button alive until the Open API call answers, even after the host
  // drops it.
  auto self = std::static_pointer_cast<WBSDKRelationshipButton>(shared_from_this());
  WBOpenAPI::CallArgs args;
  args.accessToken = accessToken_;
  // The handler holds the button until the call answers; the error is not looked at.
  args.handler = [self](WBHttpRequest&, const base::Value& result, const base::ErrorPtr&) {
    // A non-dictionary answer, or one without "source" (e.g. after a failed call), sets
    // not-following.
    if (!result.isDictionary() || result["source"].isNil()) {
      self->setCurrentRelationShip(kNotFollowing);
      return;
    }
    const base::Value& followedBy = result["source"]["followed_by"];
    // Only a true "followed_by" changes the state. A false or missing value leaves the current
    // state, which is not-following unless a page result has already set following.
    if (!followedBy.isNil() && followedBy.boolValue()) self->setCurrentRelationShip(kFollowing);
  };
  WBOpenAPI::requestForFriendshipDetailBetweenTargetUser(currentUserID_, followUserID_, std::move(args));
}

void WBSDKRelationshipButton::didPressButton() {
  LW_DCHECK_MAIN_THREAD();
  openPage(WBSDKHosts::urlFor(kWeiboWidgetWebURLSetting, WBOpenAPI::kFollowWidgetPath), kPageTitle,
           {{"access_token", accessToken_}, {"fuid", followUserID_}});
}

void WBSDKRelationshipButton::didFinishBrowsingWithResultResponse(
    const std::shared_ptr<WBSDKNormalWebResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  // Only the string "1" under "result" marks following; a number 1 or "0" leaves the state as it
  // is. The refusal response from openPage carries no "result" and also leaves it.
  if (response && response->userInfo)
    if (const base::Value* result = response->userInfo->objectForKey("result");
        result && result->isString() && *result == base::Value("1"))
      setCurrentRelationShip(kFollowing);
  // The base call comes after the state update, so the completion sees the new relationship.
  WBSDKBasicButton::didFinishBrowsingWithResultResponse(response);
}

// ---- WBSDKCommentButton

WBSDKCommentButton::WBSDKCommentButton(ui::Rect frame, std::optional<std::string> accessToken,
                                       std::optional<std::string> keyword,
                                       std::optional<std::string> urlString,
                                       std::optional<std::string> category, CompletionHandler handler)
    : WBSDKBasicButton(frame),
      accessToken_(std::move(accessToken)),
      keyWord_(std::move(keyword)),
      urlString_(std::move(urlString)),
      category_(std::move(category)) {
  LW_DCHECK_MAIN_THREAD();
  applyAppearance(kTitle, ui::Color::colorWithRed(1, 82 / 255.0, 0, 1), "sdk_weibo_logo.png");
  completeHandler_ = std::move(handler);
}

// The comment button's look is fixed at construction; pressing only opens the hot-comments page.
void WBSDKCommentButton::didPressButton() {
  LW_DCHECK_MAIN_THREAD();
  openPage(WBSDKHosts::urlFor(kWeiboWidgetWebURLSetting, WBOpenAPI::kCommentWidgetPath), kTitle,
           {{"access_token", accessToken_}, {"q", keyWord_}, {"url", urlString_}, {"category", category_}});
}
