/*
 * Manages one kit-owned full-screen window, or a screen the app presents (held in headImage_), for
 * the head picture, plus one web kit. Showing the window runs in a fixed order: save the key
 * window, shift the other windows aside, build the screen with makeScreen, make the window key,
 * then a one-shot timer delivers the nickname and the picture through onTimerSetPic. dataTarget
 * sends data and responses to the live screen, checking the window's root first. closeWindow
 * undoes a show and cancels any pending delivery; doClose also moves the shifted windows back
 * before it closes.
 */
#include "src/RavuzozOvirIvu_IOS/headpic/TCUiKit.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "src/QQServices/TCDataReport.h"
#include "src/QQServices/TcApiTool.h"

namespace {

// Whether none of the frame's four corners lies on the screen: a window covering the screen stays.
bool isOffScreen(const ui::Rect& f) {
  const ui::Rect screen = ui::Screen::bounds();
  const ui::Point corners[] = {{f.x(), f.y()},
                               {f.x() + f.width(), f.y()},
                               {f.x(), f.y() + f.height()},
                               {f.x() + f.width(), f.y() + f.height()}};
  // Example: on a screen 375 wide, a frame at x 400 with width 375 has its corners at x 400 and
  // 775. None of them is contained, so the frame counts as off screen.
  for (const auto& p : corners)
    if (screen.contains(p)) return false;
  return true;
}

}  // namespace

std::shared_ptr<TCUiKit> TCUiKit::initWithAppId(std::optional<std::string> appId) {
  LW_DCHECK_MAIN_THREAD();
  // The constructor is private, so make_shared cannot reach it. The kit must still live in a
  // shared_ptr because scheduleSetPic calls weak_from_this.
  std::shared_ptr<TCUiKit> kit(new TCUiKit());
  kit->appId_ = std::move(appId);
  return kit;
}

TCUiKit::~TCUiKit() {
  // Cancels a pending delivery even when no window shows, because closeWindow returns early in
  // that case without touching the timer.
  if (timer_) timer_->invalidate();
  closeWindow();
}

// ---- Head picture screen

std::shared_ptr<SetHeadImageViewController> TCUiKit::makeScreen(std::weak_ptr<SetHeadImageDelegate> delegate,
                                                                const std::optional<std::string>& fileName,
                                                                const std::optional<std::string>& userNick) {
  auto screen = std::make_shared<SetHeadImageViewController>();
  // A missing name and an empty name both fall back to kDefaultFileName. The picture is not set
  // here; it comes later through the timer.
  screen->setFileName(fileName && !fileName->empty() ? *fileName : kDefaultFileName);
  if (userNick) screen->setNick(userNick);
  screen->setDelegate(std::move(delegate));
  screen->setAppId(appId_);
  return screen;
}

void TCUiKit::scheduleSetPic(double delay, ui::ImagePtr image, std::optional<std::string> nick) {
  // Only the latest request is delivered: a second call made before the first timer fires cancels
  // the first.
  if (timer_) timer_->invalidate();
  std::weak_ptr<TCUiKit> weak = weak_from_this();
  // The timer fires once. If the kit is destroyed before it fires, lock fails and the callback
  // does nothing.
  timer_ = base::Timer::scheduled(delay, false, [weak, image, nick](base::Timer&) {
    if (auto self = weak.lock()) self->onTimerSetPic(image, nick);
  });
}

void TCUiKit::onTimerSetPic(const ui::ImagePtr& image, const std::optional<std::string>& nick) {
  LW_DCHECK_MAIN_THREAD();
  std::shared_ptr<SetHeadImageViewController> screen;
  // When both screens exist, the window's root is used. A root that is not a
  // SetHeadImageViewController falls back to headImage_.
  if (window_) screen = std::dynamic_pointer_cast<SetHeadImageViewController>(window_->rootViewController());
  if (!screen) screen = headImage_;
  if (!screen) return;
  if (nick) screen->setNick(nick);
  if (image) screen->setImage(image);
  timer_.reset();
}

bool TCUiKit::popSetHeadImageViewWnd(std::weak_ptr<SetHeadImageDelegate> delegate, ui::ImagePtr image,
                                     const std::optional<std::string>& fileName,
                                     const std::optional<std::string>& userNick) {
  LW_DCHECK_MAIN_THREAD();
  // The image check comes first, so a null image never overwrites the saved key window. A second
  // pop while the window shows returns false and leaves that window as it is.
  if (!image || window_) return false;
  // Saved before makeKeyAndVisible so that closeWindow can give key status back.
  keywindow_ = ui::Application::sharedApplication().keyWindow();
  // This runs while window_ is still null, so the scan's window_ exclusion matches nothing.
  MoveOtherWindowOutOfFrame();
  window_ = std::make_shared<ui::Window>(ui::Screen::bounds());
  window_->setWindowLevel(ui::kWindowLevelNormal);
  window_->setRootViewController(makeScreen(std::move(delegate), fileName, userNick));
  window_->makeKeyAndVisible();
  // The kit's own window is added after the move, so it is not shifted aside. It is then passed,
  // with the others, to MoveOhterWindowIntoFrame.
  windowsArray_.push_back(window_);
  TCDataReport::reportData(false, "10653", appId_, std::nullopt);
  scheduleSetPic(0.01, std::move(image), userNick);
  return true;
}

std::shared_ptr<SetHeadImageViewController> TCUiKit::getHeadImageViewController(
    std::weak_ptr<SetHeadImageDelegate> delegate, ui::ImagePtr image,
    const std::optional<std::string>& fileName, const std::optional<std::string>& userNick) {
  LW_DCHECK_MAIN_THREAD();
  if (!image) return nullptr;
  // Replaces any earlier app screen. A kit window that is showing still takes priority in
  // dataTarget and onTimerSetPic.
  headImage_ = makeScreen(std::move(delegate), fileName, userNick);
  TCDataReport::reportData(false, "10653", appId_, std::nullopt);
  scheduleSetPic(0.1, std::move(image), userNick);
  return headImage_;
}

TCUiViewControllerPro* TCUiKit::dataTarget() const {
  if (window_) {
    if (auto* root = dynamic_cast<TCUiViewControllerPro*>(window_->rootViewController().get())) return root;
  }
  // This is null when no app screen was made, and then both setters return false.
  return headImage_.get();
}

bool TCUiKit::setViewControllerData(const std::shared_ptr<base::Dictionary>& data) {
  LW_DCHECK_MAIN_THREAD();
  auto* target = dataTarget();
  return data && target && target->setViewControllerData(*data);
}

bool TCUiKit::setViewControllerResponse(const std::shared_ptr<APIResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  auto* target = dataTarget();
  return response && target && target->setViewControllerResponse(response);
}

// ---- Web pages

bool TCUiKit::popWebViewWnd(const std::string& url, const std::string& webTitle,
                            std::weak_ptr<TCWebViewKitDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  // An existing kit is reused, whatever url it was made with. create gets a copy of the delegate
  // because the original is moved on the next line.
  if (!webViewKit_) webViewKit_ = TCWebViewKit::create(url, webTitle, delegate);
  webViewKit_->openWithUrl(url, webTitle, std::move(delegate));
  return true;
}

std::shared_ptr<TCWebViewController> TCUiKit::getWebViewController(
    const std::string& url, const std::string& webTitle, std::weak_ptr<TCWebViewKitDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  // The old kit is closed without animation, so its page is gone before the new controller is
  // handed out.
  if (webViewKit_) webViewKit_->doCloseWithNotAnimation();
  webViewKit_ = TCWebViewKit::create(url, webTitle, delegate);
  return webViewKit_->getViewControllerWithUrl(url, webTitle, std::move(delegate));
}

std::shared_ptr<ui::ViewController> TCUiKit::getLoginViewController(
    const std::vector<std::string>&, const std::string&, const std::shared_ptr<base::Dictionary>&) {
  LW_DCHECK_MAIN_THREAD();
  return nullptr;
}

bool TCUiKit::popLoginWnd(const std::vector<std::string>&, const std::string&,
                          const std::shared_ptr<base::Dictionary>&) {
  LW_DCHECK_MAIN_THREAD();
  return true;
}

// ---- Windows

void TCUiKit::doClose() {
  LW_DCHECK_MAIN_THREAD();
  // Windows are moved back first because closeWindow clears windowsArray_ without moving anything.
  MoveOhterWindowIntoFrame();
  if (window_) closeWindow();
  headImage_.reset();
}

void TCUiKit::MoveOtherWindowOutOfFrame() {
  LW_DCHECK_MAIN_THREAD();
  for (const auto& w : ui::Application::sharedApplication().windows())
    if (w != window_ && isOffScreen(w->frame())) windowsArray_.push_back(w);
  TcApiTool::MoveAllWindowOutOfScreen(windowsArray_, false);
}

void TCUiKit::MoveOhterWindowIntoFrame() {
  LW_DCHECK_MAIN_THREAD();
  TcApiTool::MoveAllWindowIntoScreen(windowsArray_, false);
  windowsArray_.clear();
}

void TCUiKit::closeWindow() {
  LW_DCHECK_MAIN_THREAD();
  if (!window_) return;
  // The nickname is read from the root before the root is detached. A root of any other type sends
  // no report.
  if (auto screen = std::dynamic_pointer_cast<SetHeadImageViewController>(window_->rootViewController()))
    TCDataReport::reportData(false, screen->nick() ? "10659" : "10661", appId_, std::nullopt);
  window_->setRootViewController(nullptr);
  window_->setHidden(true);
  // The saved key window is held weakly; if it no longer exists, no window is made key here.
  if (auto key = keywindow_.lock()) key->makeKeyWindow();
  keywindow_.reset();
  window_.reset();
  // Stops a pending delivery so it cannot reach the closed screen. headImage_ stays alive until
  // doClose drops it.
  if (timer_) timer_->invalidate();
  timer_.reset();
  windowsArray_.clear();
}

void TCUiKit::animationFinished(const std::string& animationID, bool finished) {
  LW_DCHECK_MAIN_THREAD();
  // If an animation with this ID is interrupted, the window stays open.
  if (animationID == "moveOutOfFrame" && finished) closeWindow();
}
