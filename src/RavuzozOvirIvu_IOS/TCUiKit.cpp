#include "src/RavuzozOvirIvu_IOS/TCUiKit.h"

#include "platform/ui/screen.h"
#include "src/RavuzozOvirIvu_IOS/services/TCDataReport.h"

std::shared_ptr<TCUiKit> TCUiKit::initWithAppId(std::optional<std::string> appId) {
  std::shared_ptr<TCUiKit> kit(new TCUiKit());
  kit->appId_ = std::move(appId);
  return kit;
}

TCUiKit::~TCUiKit() {
  if (timer_) timer_->invalidate();
  closeWindow();
}

std::shared_ptr<SetHeadImageViewController> TCUiKit::makeScreen(std::weak_ptr<SetHeadImageDelegate> delegate,
                                                                const std::optional<std::string>& fileName,
                                                                const std::optional<std::string>& userNick) {
  auto screen = std::make_shared<SetHeadImageViewController>();
  screen->setFileName(fileName && !fileName->empty() ? *fileName : "qqPic");
  if (userNick) screen->setNick(userNick);
  screen->setDelegate(std::move(delegate));
  screen->setAppId(appId_);
  return screen;
}

void TCUiKit::schedulePicture(double delay, ui::ImagePtr image, std::optional<std::string> nick) {
  if (timer_) timer_->invalidate();
  std::weak_ptr<TCUiKit> weak = weak_from_this();
  timer_ = base::Timer::scheduled(delay, false, [weak, image, nick](base::Timer&) {
    auto self = weak.lock();
    if (!self) return;
    auto screen = self->currentScreen();
    if (!screen) return;
    if (nick) screen->setNick(nick);
    if (image) screen->setImage(image);
    self->timer_.reset();
  });
}

bool TCUiKit::popSetHeadImageViewWnd(std::weak_ptr<SetHeadImageDelegate> delegate, ui::ImagePtr image,
                                     const std::optional<std::string>& fileName,
                                     const std::optional<std::string>& userNick) {
  if (!image || window_) return false;
  keyWindow_ = ui::Window::keyWindow();
  moveOtherWindowsOut();
  window_ = std::make_shared<ui::Window>(ui::Screen::bounds());
  window_->setWindowLevel(ui::kWindowLevelNormal);
  window_->setRootViewController(makeScreen(std::move(delegate), fileName, userNick));
  window_->makeKeyAndVisible();
  windowsArray_.push_back(window_);
  TCDataReport::reportData(false, "10653", appId_, std::nullopt);
  schedulePicture(0.01, std::move(image), userNick);
  return true;
}

std::shared_ptr<SetHeadImageViewController> TCUiKit::getHeadImageViewController(
    std::weak_ptr<SetHeadImageDelegate> delegate, ui::ImagePtr image,
    const std::optional<std::string>& fileName, const std::optional<std::string>& userNick) {
  if (!image) return nullptr;
  headImage_ = makeScreen(std::move(delegate), fileName, userNick);
  TCDataReport::reportData(false, "10653", appId_, std::nullopt);
  schedulePicture(0.1, std::move(image), userNick);
  return headImage_;
}

std::shared_ptr<SetHeadImageViewController> TCUiKit::currentScreen() const {
  if (window_) {
    if (auto root = std::dynamic_pointer_cast<SetHeadImageViewController>(window_->rootViewController()))
      return root;
  }
  return headImage_;
}

bool TCUiKit::setViewControllerData(const std::shared_ptr<base::Dictionary>& data) {
  auto screen = currentScreen();
  return data && screen && screen->setViewControllerData(*data);
}

bool TCUiKit::setViewControllerResponse(const std::shared_ptr<APIResponse>& response) {
  auto screen = currentScreen();
  return response && screen && screen->setViewControllerResponse(response);
}

void TCUiKit::doClose() {
  moveOtherWindowsBack();
  if (window_) closeWindow();
  headImage_.reset();
}

void TCUiKit::closeWindow() {
  if (!window_) return;
  if (auto screen = std::dynamic_pointer_cast<SetHeadImageViewController>(window_->rootViewController())) {
    TCDataReport::reportData(false, screen->nick() ? "10659" : "10661", appId_, std::nullopt);
  }
  window_->setRootViewController(nullptr);
  window_->setHidden(true);
  if (auto key = keyWindow_.lock()) key->makeKeyWindow();
  keyWindow_.reset();
  window_.reset();
  if (timer_) timer_->invalidate();
  timer_.reset();
  windowsArray_.clear();
}

void TCUiKit::moveOtherWindowsOut() {
  const ui::Rect screen = ui::Screen::bounds();
  auto inside = [&](double x, double y) {
    return x >= screen.x() && x < screen.x() + screen.width() && y >= screen.y() &&
           y < screen.y() + screen.height();
  };
  for (const auto& w : ui::Window::allWindows()) {
    const ui::Rect f = w->frame();
    // Only a window with no corner on the screen is moved: one covering the screen stays put.
    if (inside(f.x(), f.y()) || inside(f.x() + f.width(), f.y()) || inside(f.x(), f.y() + f.height()) ||
        inside(f.x() + f.width(), f.y() + f.height()))
      continue;
    windowsArray_.push_back(w);
    w->setFrame(ui::Rect(f.x() + screen.width(), f.y(), f.width(), f.height()));
  }
}

void TCUiKit::moveOtherWindowsBack() {
  const double width = ui::Screen::bounds().width();
  for (const auto& weak : windowsArray_) {
    auto w = weak.lock();
    if (!w || w == window_) continue;
    const ui::Rect f = w->frame();
    w->setFrame(ui::Rect(f.x() - width, f.y(), f.width(), f.height()));
  }
  windowsArray_.clear();
}
