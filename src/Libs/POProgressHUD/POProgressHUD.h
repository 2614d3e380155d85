#pragma once
// POProgressHUD: a translucent overlay over a view or a window with a rounded dark box at its centre
// holding a spinner, a pie progress (PORoundProgressView) or a custom view, and an optional label and
// details label beneath. It can wait a grace time before appearing, stay up a minimum time once
// shown, fade or zoom in and out, dim the background, follow the interface orientation when it covers
// a window, and run a task on a thread of its own while it is visible.
//
// Threads: everything is main-thread work except setMode, setLabelText, setDetailsLabelText and
// setProgress, which any thread may call (off the main thread they hand the update to the main run
// loop; setProgress stores the value at once). Timers and animations run on the main run loop's
// clock (the virtual clock in tests). The delegate is told on the main thread once per hide.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/timer.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

enum POProgressHUDMode : int32_t {
  POHUDModeSpinner = 0,
  POHUDModePie = 1,
  POHUDModeCustomView = 2,
};

enum POProgressHUDAnimation : int32_t {
  POHUDAnimationFade = 0,
  POHUDAnimationZoom = 1,
};

class POProgressHUD;

class POProgressHUDDelegate {
 public:
  virtual ~POProgressHUDDelegate() = default;
  // Told when the HUD has hidden; the default forwards to the form without the HUD.
  virtual void hudWasHidden(POProgressHUD&) { hudWasHidden(); }
  virtual void hudWasHidden() {}
};

// A pie from 12 o'clock, clockwise, over a faint disc; 37 x 37 points by default.
class PORoundProgressView : public ui::View {
 public:
  explicit PORoundProgressView(ui::Rect frame = ui::Rect(0, 0, 37, 37));
  float progress() const { return progress_; }
  void setProgress(float progress);
  void drawRect(ui::Context& ctx, const ui::Rect& rect) override;

 private:
  float progress_ = 0;
};

class POProgressHUD : public ui::View {
 public:
  static constexpr const char* kViewIsNilException = "POProgressHUDViewIsNillException";
  static constexpr const char* kViewIsNilReason = "The view used in the POProgressHUD initializer is nil.";
  static constexpr double kAnimationDuration = 0.30;

  // A HUD over `view`'s bounds (a window: turned to the interface orientation at once). A null view
  // throws base::Exception kViewIsNilException.
  static std::shared_ptr<POProgressHUD> create(const std::shared_ptr<ui::View>& view);
  // Made, added to `view` and shown.
  static std::shared_ptr<POProgressHUD> showHUDAddedTo(const std::shared_ptr<ui::View>& view, bool animated);
  // Hides the last POProgressHUD subview of `view` and removes it when hidden; false when there is none.
  static bool hideHUDForView(const std::shared_ptr<ui::View>& view, bool animated);

  ~POProgressHUD() override;

  void show(bool animated);
  void hide(bool animated);
  void hideAfterDelay(bool animated, double delay);
  // Runs `task` on a new thread while the HUD is visible, then hides it (clean-up on the main thread).
  void showWhileExecuting(std::function<void()> task, bool animated);

  int32_t mode() const { return mode_; }
  void setMode(int32_t mode);
  int32_t animationType() const { return animationType_; }
  void setAnimationType(int32_t type) { animationType_ = type; }
  const std::optional<std::string>& labelText() const { return labelText_; }
  void setLabelText(std::optional<std::string> text);
  const std::optional<std::string>& detailsLabelText() const { return detailsLabelText_; }
  void setDetailsLabelText(std::optional<std::string> text);
  const ui::Font& labelFont() const { return labelFont_; }
  void setLabelFont(ui::Font font) { labelFont_ = std::move(font); }
  const ui::Font& detailsLabelFont() const { return detailsLabelFont_; }
  void setDetailsLabelFont(ui::Font font) { detailsLabelFont_ = std::move(font); }
  float opacity() const { return opacity_; }
  void setOpacity(float v) { opacity_ = v; }
  float xOffset() const { return xOffset_; }
  void setXOffset(float v) { xOffset_ = v; }
  float yOffset() const { return yOffset_; }
  void setYOffset(float v) { yOffset_ = v; }
  float margin() const { return margin_; }
  void setMargin(float v) { margin_ = v; }
  ui::Size minSize() const { return minSize_; }
  void setMinSize(ui::Size s) { minSize_ = s; }
  // The box, as the last layout made it.
  float width() const { return width_; }
  float height() const { return height_; }
  bool dimBackground() const { return dimBackground_; }
  void setDimBackground(bool v) { dimBackground_ = v; }
  float graceTime() const { return graceTime_; }
  void setGraceTime(float v) { graceTime_ = v; }
  float minShowTime() const { return minShowTime_; }
  void setMinShowTime(float v) { minShowTime_ = v; }
  bool removeFromSuperViewOnHide() const { return removeFromSuperViewOnHide_; }
  void setRemoveFromSuperViewOnHide(bool v) { removeFromSuperViewOnHide_ = v; }
  bool taskInProgress() const { return taskInProgress_; }
  void setTaskInProgress(bool v) { taskInProgress_ = v; }
  float progress() const { return progress_.load(); }
  void setProgress(float progress);
  const std::shared_ptr<ui::View>& customView() const { return customView_; }
  void setCustomView(std::shared_ptr<ui::View> view) { customView_ = std::move(view); }
  std::weak_ptr<POProgressHUDDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<POProgressHUDDelegate> d) { delegate_ = std::move(d); }

  const std::shared_ptr<ui::View>& indicator() const { return indicator_; }
  const std::shared_ptr<ui::Label>& label() const { return label_; }
  const std::shared_ptr<ui::Label>& detailsLabel() const { return detailsLabel_; }
  std::optional<double> showStarted() const { return showStarted_; }
  bool isFinished() const { return isFinished_; }
  const ui::AffineTransform& rotationTransform() const { return rotationTransform_; }

  void layoutSubviews() override;
  void drawRect(ui::Context& ctx, const ui::Rect& rect) override;

  explicit POProgressHUD(const ui::Rect& frame);

 private:
  void updateIndicators();
  void showUsingAnimation(bool animated);
  void hideUsingAnimation(bool animated);
  void done();
  void cleanUp();
  void deviceOrientationDidChange();
  void setTransformForCurrentOrientation(bool animated);
  // Runs `fn` on the main thread: at once there, else queued with a relayout and redraw.
  void onMain(std::function<void(POProgressHUD&)> fn);

  int32_t mode_ = POHUDModeSpinner;
  int32_t animationType_ = POHUDAnimationFade;
  std::optional<std::string> labelText_, detailsLabelText_;
  ui::Font labelFont_, detailsLabelFont_;
  float opacity_ = 0.8f, xOffset_ = 0, yOffset_ = 0, margin_ = 20;
  ui::Size minSize_;
  float width_ = 0, height_ = 0;
  bool dimBackground_ = false;
  float graceTime_ = 0, minShowTime_ = 0;
  bool removeFromSuperViewOnHide_ = false;
  bool taskInProgress_ = false;
  std::atomic<float> progress_{0};
  std::shared_ptr<ui::View> customView_;
  std::weak_ptr<POProgressHUDDelegate> delegate_;
  std::shared_ptr<ui::View> indicator_;
  std::shared_ptr<ui::Label> label_, detailsLabel_;
  std::shared_ptr<base::Timer> graceTimer_, minShowTimer_;
  std::optional<double> showStarted_;
  bool useAnimation_ = false;
  bool isFinished_ = false;
  ui::AffineTransform rotationTransform_;
  std::function<void()> task_;
  std::shared_ptr<const void> observer_;
};
