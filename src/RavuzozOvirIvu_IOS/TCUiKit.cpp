/*
 * Manages the windows and screens the login facade shows: a head-picture screen made by a settable
 * factory, either placed in a full-screen window of the kit's own or handed back for the caller to
 * present, and a single web view kit. Showing the window saves the key window and sets aside the
 * app's off-screen windows; doClose restores them before closeWindow hands key status back. The
 * image and nick reach whichever screen is shown through a one-shot main run loop timer, and data
 * and answers go to that same screen.
 */
#include "src/RavuzozOvirIvu_IOS/TCUiKit.h"

#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "src/RavuzozOvirIvu_IOS/services/TCDataReport.h"
#include "src/RavuzozOvirIvu_IOS/services/TcApiTool.h"

namespace {

TCUiKit::HeadImageScreenFactory& factory() {
  // Allocated once and never destroyed, so no destructor runs for it at exit;
  // setHeadImageScreenFactory replaces its contents.
  static auto& f = *new TCUiKit::HeadImageScreenFactory;
  return f;
}

// Whether none of the frame's four corners lies on the screen.
bool isOffScreen(const ui::Rect& f) {
  const ui::Rect screen = ui::Screen::bounds();
  const ui::Point corners[] = {{f.x(), f.y()},
                               {f.x() + f.width(), f.y()},
                               {f.x(), f.y() + f.height()},
                               {f.x() + f.width(), f.y() + f.height()}};
  // Example: on a 320x480 screen, a 100x100 frame at (1000, 0) has every corner beyond x=320 and
  // counts as off screen, while a frame at (-50, -50) has its corner (50, 50) on screen and does
  // not.
  for (const auto& p : corners)
    if (screen.contains(p)) return false;
  return true;
}

}  // namespace

void TCUiKit::setHeadImageScreenFactory(HeadImageScreenFactory f) {
  factory() = std::move(f);
}

TCUiKit::TCUiKit(std::string appId) : appId_(std::move(appId)) {
  LW_DCHECK_MAIN_THREAD();
}

TCUiKit::~TCUiKit() {
  closeWindow();
}

std::shared_ptr<TCHeadImageScreen> TCUiKit::makeHeadImageScreen(
    std::weak_ptr<TCHeadImageScreenDelegate> delegate, const std::optional<std::string>& fileName,
    const std::optional<std::string>& nick) {
  // When there is no factory, or the factory returns null, no screen is made and both callers
  // refuse.
  auto screen = factory() ? factory()() : nullptr;
  if (!screen) return nullptr;
  screen->setWantsFullScreenLayout(true);
  // A missing or empty file name falls back to kDefaultFileName.
  screen->setFileName(fileName && !fileName->empty() ? *fileName : kDefaultFileName);
  if (nick) screen->setNick(*nick);
  screen->setDelegate(std::move(delegate));
  screen->setAppId(appId_);
  return screen;
}

bool TCUiKit::popSetHeadImageViewWnd(std::weak_ptr<TCHeadImageScreenDelegate> delegate,
                                     const ui::ImagePtr& image, const std::optional<std::string>& fileName,
                                     const std::optional<std::string>& nick) {
  LW_DCHECK_MAIN_THREAD();
  // Only one kit window at a time: while window_ is set, a second call refuses.
  if (!image || window_ || !factory()) return false;
  // The current key window is saved so closeWindow can give key status back to it.
  keywindow_ = ui::Application::sharedApplication().keyWindow();
  MoveOtherWindowOutOfFrame();
  window_ = std::make_shared<ui::Window>(ui::Screen::bounds());
  window_->makeKeyAndVisible();
  window_->setWindowLevel(ui::kWindowLevelNormal);
  auto screen = makeHeadImageScreen(std::move(delegate), fileName, nick);
  window_->setRootViewController(screen);
  // The kit's own window joins windowsArray_, so it goes to MoveAllWindowIntoScreen together with
  // the set-aside windows when doClose runs.
  windowsArray_.push_back(window_);
  TCDataReport::reportData(false, "10653", appId_, std::nullopt);
  // The image and nick arrive 0.01 s later, after the screen is already root; the
  // embedded-controller path waits 0.1 s instead.
  scheduleSetPic(0.01, image, nick);
  return true;
}

std::shared_ptr<ui::ViewController> TCUiKit::getHeadImageViewController(
    std::weak_ptr<TCHeadImageScreenDelegate> delegate, const ui::ImagePtr& image,
    const std::optional<std::string>& fileName, const std::optional<std::string>& nick) {
  LW_DCHECK_MAIN_THREAD();
  if (!image) return nullptr;
  // The earlier controller is released even when the factory then yields none, which leaves no
  // controller.
  headImageViewController_.reset();
  headImageViewController_ = makeHeadImageScreen(std::move(delegate), fileName, nick);
  if (!headImageViewController_) return nullptr;
  TCDataReport::reportData(false, "10653", appId_, std::nullopt);
  scheduleSetPic(0.1, image, nick);
  return headImageViewController_;
}

void TCUiKit::scheduleSetPic(double delay, const ui::ImagePtr& image,
                             const std::optional<std::string>& nick) {
  // Only one set-pic is pending at a time: a new schedule cancels the previous timer.
  if (timer_) timer_->invalidate();
  // The kit owns the timer and the timer's block does not own the kit.
  timer_ =
      base::Timer::create(delay, false, [this, image, nick](base::Timer&) { onTimerSetPic(image, nick); });
  base::RunLoop::main()->addTimer(timer_, base::kDefaultRunLoopMode);
}

void TCUiKit::onTimerSetPic(const ui::ImagePtr& image, const std::optional<std::string>& nick) {
  LW_DCHECK_MAIN_THREAD();
  std::shared_ptr<TCHeadImageScreen> target;
  // The window's root screen comes first; with no window, or a root that is not a head-picture
  // screen, the embedded controller is used instead.
  if (window_) target = std::dynamic_pointer_cast<TCHeadImageScreen>(window_->rootViewController());
  if (!target) target = headImageViewController_;
  if (!target) return;
  if (nick) target->setNick(*nick);
  if (image) target->setImage(image);
  timer_.reset();
}

bool TCUiKit::popWebViewWnd(const std::string& url, const std::string& webTitle,
                            std::weak_ptr<TCWebViewKitDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  // The web kit is made once and reused: later calls reopen it with the new url, title and
  // delegate.
  if (!webViewKit_) webViewKit_ = TCWebViewKit::create(url, webTitle, delegate);
  webViewKit_->openWithUrl(url, webTitle, std::move(delegate));
  return true;
}

std::shared_ptr<TCWebViewController> TCUiKit::getWebViewController(
    const std::string& url, const std::string& webTitle, std::weak_ptr<TCWebViewKitDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  // Unlike popWebViewWnd, an existing kit is closed without animation and replaced by a new one.
  if (webViewKit_) webViewKit_->doCloseWithNotAnimation();
  webViewKit_ = TCWebViewKit::create(url, webTitle, delegate);
  return webViewKit_->getViewControllerWithUrl(url, webTitle, std::move(delegate));
}

std::shared_ptr<ui::ViewController> TCUiKit::getLoginViewController(
    const std::vector<std::string>&, const std::string&, const std::shared_ptr<base::Dictionary>&) {
  return nullptr;
}

bool TCUiKit::popLoginWnd(const std::vector<std::string>&, const std::string&,
                          const std::shared_ptr<base::Dictionary>&) {
  return true;
}

template <class Pass>
void TCUiKit::passOn(const base::Value& value, Pass pass) {
  if (value.isNil()) return;
  if (window_) {
    if (auto root = std::dynamic_pointer_cast<TCHeadImageScreen>(window_->rootViewController());
        root && pass(*root, value))
      return;
  }
  // The embedded controller's answer is not checked, so a value that both screens refuse is
  // dropped silently.
  if (headImageViewController_) pass(*headImageViewController_, value);
}

void TCUiKit::setViewControllerData(const base::Value& data) {
  LW_DCHECK_MAIN_THREAD();
  passOn(data, [](TCHeadImageScreen& s, const base::Value& v) { return s.setViewControllerData(v); });
}

void TCUiKit::setViewControllerResponse(const base::Value& response) {
  LW_DCHECK_MAIN_THREAD();
  passOn(response, [](TCHeadImageScreen& s, const base::Value& v) { return s.setViewControllerResponse(v); });
}

void TCUiKit::doClose() {
  LW_DCHECK_MAIN_THREAD();
  // The set-aside windows must go back first, because closeWindow clears windowsArray_ without
  // moving anything.
  MoveOhterWindowIntoFrame();
  if (window_) closeWindow();
  headImageViewController_.reset();
}

void TCUiKit::MoveOtherWindowOutOfFrame() {
  LW_DCHECK_MAIN_THREAD();
  for (const auto& window : ui::Application::sharedApplication().windows())
    if (window != window_ && isOffScreen(window->frame())) windowsArray_.push_back(window);
  TcApiTool::MoveAllWindowOutOfScreen(windowsArray_, false);
}

void TCUiKit::MoveOhterWindowIntoFrame() {
  LW_DCHECK_MAIN_THREAD();
  TcApiTool::MoveAllWindowIntoScreen(windowsArray_, false);
  windowsArray_.clear();
}

void TCUiKit::closeWindow() {
  if (!window_) return;
  // The local copy keeps the window alive while window_ is reset below.
  auto window = window_;
  if (auto screen = std::dynamic_pointer_cast<TCHeadImageScreen>(window->rootViewController())) {
    auto nick = screen->nick();
    // Which close report is sent depends on whether the screen has a non-empty nick.
    TCDataReport::reportData(false, nick && !nick->empty() ? "10659" : "10661", appId_, std::nullopt);
  }
  window->setRootViewController(nullptr);
  window->setHidden(true);
  // Key status returns to the window saved by popSetHeadImageViewWnd before both references are
  // dropped.
  if (keywindow_) keywindow_->makeKeyWindow();
  keywindow_.reset();
  window_.reset();
  if (timer_) timer_->invalidate();
  timer_.reset();
  // The list is cleared without moving windows back; doClose moves them first, but a direct
  // closeWindow or animationFinished does not.
  windowsArray_.clear();
}

void TCUiKit::animationFinished(const std::string& animationID, bool finished) {
  // Only a finished moveOutOfFrame animation closes the window; other ids and unfinished
  // animations are ignored.
  if (animationID == "moveOutOfFrame" && finished) closeWindow();
}
