#pragma once
// SetHeadImageViewController: the kit's full-screen screen for setting the user's QQ head picture.
// The picture lies in a zooming scroll view under a square crop frame (the screen's width, between
// two shaded bands); the user moves and zooms it and taps "选取" (choose) or "取消" (cancel).
//
// Choose cuts the square out of the picture (redrawn at 640 x 640 when larger) and hands it to the
// delegate's didFinishedSetUserLocalPic, which starts the upload and answers its sequence number, or
// -1 when it started none; after a -1 the screen tries once more with a square from the middle of
// the picture. The answer comes back through setViewControllerResponse and shows a toast
// (UINotifyView); after a success the screen asks the delegate to close it (didCancelled) when the
// toast goes, after a failure select reads "重试" (retry). No network: an error toast at once.
// Cancel asks the delegate to close at once. Each step sends its usage report.
//
// The screen takes the picture as it is shown: a turned or mirrored picture is brought upright first
// (and to scale 1), so the frame, the cut and the limits all see what the user sees; the cut is a
// square of whole pixels inside the picture. A picture of more than 2048 x 2048 pixels is redrawn with its
// longer side 2048 first. The nickname line is cut to 24 width units (a UTF-16 unit below 256 costs 1, others
// 2) with "…", never inside a character.
//
// Main thread only: UI callbacks, one-shot timers and the toast's delayed fade run on the main run
// loop. Timers and observers hold the screen weakly; the delegate is not owned.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/timer.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"
#include "src/QQServices/APIBase.h"
#include "src/RavuzozOvirIvu_IOS/headpic/UINotifyView.h"

class DestRectView;
class SetHeadImageViewController;

// The resource bundle of the QQ login kit, inside the app package.
inline constexpr const char* kRezevazKitBundleName = "RavuzozOvirIvu_IOS_Bundle";
// An image of the kit's bundle ("<name>.png"); none when missing.
ui::ImagePtr rezevazKitImage(const std::string& name);

// What the screen asks of its owner (the login facade); both methods optional.
class SetHeadImageDelegate {
 public:
  virtual ~SetHeadImageDelegate() = default;
  virtual bool respondsToDidFinishedSetUserLocalPic() const { return false; }
  // Starts the upload of the cut-out; its sequence number, or -1 when none was started.
  virtual int32_t didFinishedSetUserLocalPic(SetHeadImageViewController& /*screen*/,
                                             const ui::ImagePtr& /*image*/, const std::string& /*fileName*/) {
    return -1;
  }
  virtual bool respondsToDidCancelled() const { return false; }
  // The screen is done and may be closed; `seq` is the upload in flight (-1 for none).
  virtual bool didCancelled(int32_t /*seq*/) { return false; }
};

// The kit's screens that take data and answers from the window manager; both optional.
class TCUiViewControllerPro {
 public:
  virtual ~TCUiViewControllerPro() = default;
  virtual bool setViewControllerData(const base::Dictionary& /*data*/) { return false; }
  virtual bool setViewControllerResponse(const std::shared_ptr<APIResponse>& /*response*/) { return false; }
};

class SetHeadImageViewController : public ui::ViewController,
                                   public ui::ScrollViewDelegate,
                                   public TCUiViewControllerPro {
 public:
  static constexpr int64_t kMaxPixels = 4194304;  // 2048 squared
  static constexpr double kCropRedrawSide = 640;
  static constexpr const char* kNetworkErrorText = "网络有问题，检查一下网络再重试:)";
  static constexpr const char* kServerErrorText = "设置出错了，请重新登录再尝试下呢:)";
  static constexpr const char* kSuccessText = "设置成功";
  static constexpr const char* kSelectTitle = "选取";
  static constexpr const char* kRetryTitle = "重试";

  SetHeadImageViewController() = default;
  ~SetHeadImageViewController() override;

  // ---- Set-up, as the window manager does it
  void setImage(ui::ImagePtr image);
  const std::optional<std::string>& nick() const { return nick_; }
  void setNick(const std::optional<std::string>& nick);
  void setDelegate(std::weak_ptr<SetHeadImageDelegate> d) { delegate_ = std::move(d); }
  const std::optional<std::string>& fileName() const { return fileName_; }
  void setFileName(std::optional<std::string> name) { fileName_ = std::move(name); }
  const std::optional<std::string>& appId() const { return appId_; }
  void setAppId(std::optional<std::string> id) { appId_ = std::move(id); }

  // ---- TCUiViewControllerPro
  bool setViewControllerData(const base::Dictionary& data) override;
  bool setViewControllerResponse(const std::shared_ptr<APIResponse>& response) override;

  // ---- Scroll view
  std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView&) override { return headImage_; }
  void scrollViewWillBeginDragging(ui::ScrollView&) override;

  // ---- View controller
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void didReceiveMemoryWarning() override { cancelBtnClick(); }
  unsigned supportedInterfaceOrientations() const override { return 2; }  // portrait
  bool shouldAutorotate() const override { return false; }
  bool shouldAutorotateToInterfaceOrientation(int /*orientation*/) const override { return false; }

  // ---- Actions (public for the window manager and tests)
  void cancelBtnClick();
  void selectBtnClick();
  void onTimer();
  void setUserHeadPicResponse(const std::shared_ptr<APIResponse>& response);
  void showNotify(const ui::ImagePtr& image, const std::optional<std::string>& text);
  void onTimerNotifyView();
  void removeNotifyView();
  void onClickApp();

  // ---- Geometry and picture helpers
  // The size scaled so that its shorter side is 320.
  static ui::Size ajustDisplaySize(ui::Size size);
  // The image redrawn at `size` (pixels, scale 1).
  static ui::ImagePtr imageWithImage(const ui::ImagePtr& image, ui::Size size);
  // The part of the bitmap inside `rect` (pixels, cut to the bitmap); none when nothing is left.
  static ui::ImagePtr getSubImage(const ui::ImagePtr& image, const ui::Rect& rect);
  // The text cut to `limit` width units with "…" appended; whole when it fits.
  static std::string stringByTCOSDKTruncateWithDotAtLimit(int limit, const std::string& text);

  // ---- State (for the window manager and tests)
  const ui::ImagePtr& image() const { return image_; }
  int32_t seq() const { return seq_; }
  bool isCancelled() const { return isCancelled_; }
  bool isSetUserPic() const { return isSetUserPic_; }
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::ImageView>& headImage() const { return headImage_; }
  const std::shared_ptr<ui::Button>& selectBtn() const { return selectBtn_; }
  const std::shared_ptr<ui::Button>& cancelBtn() const { return cancelBtn_; }
  const std::shared_ptr<ui::Label>& nickLabel() const { return nickLabel_; }
  const std::shared_ptr<ui::ImageView>& qqImage() const { return qqImage_; }
  const std::shared_ptr<ui::View>& topView() const { return topView_; }
  const std::shared_ptr<ui::View>& bottomView() const { return bottomView_; }
  const std::shared_ptr<UINotifyView>& notify() const { return notify_; }
  const std::shared_ptr<ui::ActivityIndicatorView>& activityView() const { return activityView_; }

 private:
  void resetImage();
  void layoutNick();
  void startActivity();
  void stopActivity();
  // The square of whole pixels that the crop frame covers (`frame` in the picture's pixels), moved
  // into the picture and never larger than its shorter side; a frame wholly off the picture as it is
  // (it cuts nothing).
  ui::Rect squareCut(const ui::Rect& frame) const;
  // Hands a cut-out to the delegate; its answer.
  int32_t handOver(ui::ImagePtr square);
  void takeNotifyOff();
  void report(const char* action) const;
  void reportWithTime(const char* action) const;
  void replaceTimer(double interval, void (SetHeadImageViewController::*action)());
  std::shared_ptr<SetHeadImageViewController> self();

  std::optional<std::string> nick_, fileName_, appId_;
  std::weak_ptr<SetHeadImageDelegate> delegate_;
  std::shared_ptr<ui::ActivityIndicatorView> activityView_;
  std::shared_ptr<base::Timer> timer_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::ImageView> headImage_, qqImage_;
  std::shared_ptr<DestRectView> destRectView_;
  std::shared_ptr<ui::View> topView_, bottomView_, toolbar_;
  std::shared_ptr<ui::Label> nickLabel_, lable_;
  std::shared_ptr<ui::Button> cancelBtn_, selectBtn_;
  std::shared_ptr<UINotifyView> notify_;
  ui::ImagePtr image_;
  bool isCancelled_ = false, isSetUserPic_ = false, lastControllerStatusBarHidden_ = false;
  int32_t seq_ = -1;
  double enterTime_ = 0, clickTime_ = 0;
  bool observing_ = false;
};
