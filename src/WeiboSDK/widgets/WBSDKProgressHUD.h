#pragma once
// The Weibo kit's heads-up display: a small panel (WBSDKProgressHUDView) with an activity indicator
// or an icon and a text, in a full-size container (WBSDKProgressHUD) laid over a target view, fading
// in and out on the run loop's clock. The container swallows the touches its invisible touch button
// covers (by coverOption) and lets the others reach the views below. Timed success, error and tip
// messages hide themselves after their duration; error and tip messages are shown in a temporary
// window at the alert level, which the HUD holds until it has hidden.
//
// Ownership: a shown HUD is owned by its target view (as a subview) and holds the target weakly, a
// temporary message window strongly. Hiding runs its fade and completion on the main run loop, even
// when nobody else holds the HUD. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

// The tag of a temporary message window.
inline constexpr int kWBSDKProgressHUDWindowTag = 1111;

class WBSDKProgressHUDView : public ui::View {
 public:
  WBSDKProgressHUDView();
  static std::shared_ptr<WBSDKProgressHUDView> create() { return std::make_shared<WBSDKProgressHUDView>(); }
  ~WBSDKProgressHUDView() override;
  static ui::Size defaultSize() { return {152, 112}; }

  const std::shared_ptr<ui::ActivityIndicatorView>& indicatorView() const { return indicatorView_; }
  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<ui::Label>& textLabel() const { return textLabel_; }
  const std::shared_ptr<ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
  bool needsActivityIndicator() const { return needsActivityIndicator_; }
  void setNeedsActivityIndicator(bool v) { needsActivityIndicator_ = v; }
  bool useLargeProgressIndicator() const;
  void setUseLargeProgressIndicator(bool v);
  // How far the label's text shrinks to fit its width.
  double minimumScaleFactor() const { return textLabel_->minimumScaleFactor(); }
  void setMinimumScaleFactor(double v) { textLabel_->setMinimumScaleFactor(v); }

  // The label's text laid out in the panel's text width (rounded up), shrunk to one line where it
  // fits so.
  double textHeight() const;
  ui::Size sizeThatFits(ui::Size size) const override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::ActivityIndicatorView> indicatorView_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Label> textLabel_;
  std::shared_ptr<ui::ImageView> backgroundImageView_;
  bool needsActivityIndicator_ = true;
};

class WBSDKProgressHUD : public ui::View {
 public:
  // A hidden HUD (alpha 0) sized to the view's bounds, not yet added to it.
  explicit WBSDKProgressHUD(const std::shared_ptr<ui::View>& view);
  ~WBSDKProgressHUD() override;

  static std::shared_ptr<WBSDKProgressHUD> showHUDAddedTo(const std::shared_ptr<ui::View>& view,
                                                          bool animated);
  // Hides the last HUD among the view's direct subviews; whether there was one.
  static bool hideHUDForView(const std::shared_ptr<ui::View>& view, bool animated);
  static std::shared_ptr<WBSDKProgressHUD> showSuccessWithText(const std::string& text, double duration);
  static std::shared_ptr<WBSDKProgressHUD> showErrorWithText(const std::string& text, double duration);
  static std::shared_ptr<WBSDKProgressHUD> showTipWithText(const std::string& text, double duration);
  static double standardHideDelay() { return 1.5; }
  static ui::Size defaultSize() { return WBSDKProgressHUDView::defaultSize(); }

  void show(bool animated);
  void hide(bool animated) { hide(animated, 0); }
  void hide(bool animated, double delay);

  const std::shared_ptr<WBSDKProgressHUDView>& HUDView() const { return hudView_; }
  const std::shared_ptr<ui::Button>& touchButton() const { return touchButton_; }
  std::shared_ptr<ui::View> targetView() const;
  bool centerOnScreen() const { return centerOnScreen_; }
  void setCenterOnScreen(bool v);
  bool viewHidden() const { return viewHidden_; }
  long coverOption() const { return coverOption_; }
  void setCoverOption(long v);
  ui::Rect coverFrame() const { return coverFrame_; }
  void setCoverFrame(const ui::Rect& r);
  ui::Point viewOffset() const { return viewOffset_; }
  void setViewOffset(ui::Point p);
  std::function<void(WBSDKProgressHUD&)> didHideBlock;
  std::function<bool(WBSDKProgressHUD&, ui::Point)> coverHitTest;

  std::string text() const { return hudView_->textLabel()->text(); }
  void setText(const std::string& text);
  ui::ImagePtr image() const { return hudView_->imageView()->image(); }
  void setImage(ui::ImagePtr image);
  double fontSize() const { return hudView_->textLabel()->font().pointSize; }
  void setFontSize(double points);
  bool needsActivityIndicator() const { return hudView_->needsActivityIndicator(); }
  void setNeedsActivityIndicator(bool v);
  bool useLargeProgressIndicator() const { return hudView_->useLargeProgressIndicator(); }
  void setUseLargeProgressIndicator(bool v) { hudView_->setUseLargeProgressIndicator(v); }
  double viewWidth() const { return hudView_->frame().width(); }
  double viewHeight() const { return hudView_->frame().height(); }

  bool isAccessibilityElement() const { return true; }
  std::string accessibilityLabel() const { return text(); }
  bool accessibilityViewIsModal() const { return coverOption_ == 0; }
  // For a navigation pan gesture's delegate: whether the gesture's view is this HUD's target.
  bool blockPanNavigationGesture(const ui::View* gestureView) const;
  void setTransformForCurrentOrientation(bool animated);

  void layoutSubviews() override;
  std::shared_ptr<ui::View> hitTest(ui::Point p) override;
  // The HUD covers its superview: it takes the superview's new size and lays itself out again.
  void superviewBoundsSizeDidChange() override;
  std::string debugText() const override { return text(); }

 protected:
  void placePanel();

 private:
  void orientationChanged();
  void finishHiding();

  std::shared_ptr<WBSDKProgressHUDView> hudView_;
  std::shared_ptr<ui::Button> touchButton_;
  std::weak_ptr<ui::View> targetView_;
  std::shared_ptr<ui::Window> messageWindow_;  // a temporary message window, held while it is the target
  bool centerOnScreen_ = true;
  bool viewHidden_ = true;
  long coverOption_ = 1;
  ui::Rect coverFrame_;
  ui::Point viewOffset_;
  std::shared_ptr<void> orientationObserver_;
};

// Centres its panel on the target view's window.
class WBSDKCenterProgressHUD : public WBSDKProgressHUD {
 public:
  using WBSDKProgressHUD::WBSDKProgressHUD;
  void layoutSubviews() override;
};
