// The login facade's head picture road: the picture checked and shown on the kit's head picture
// screen, the screen's cut-out uploaded with "user/set_user_face", and the screen closed after it is
// done.
#include "platform/base/timer.h"
#include "src/RavuzozOvirIvu_IOS/RezevazHeadPicture.h"
#include "src/RavuzozOvirIvu_IOS/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/TCUiKit.h"

namespace {

constexpr double kCloseDelay = 0.1;

}  // namespace

// What the screen calls, handed to the facade (held weakly: the screen never keeps the facade).
class RezevazOAuth::HeadPicScreenOwner : public SetHeadImageDelegate {
 public:
  explicit HeadPicScreenOwner(std::weak_ptr<RezevazOAuth> oauth) : oauth_(std::move(oauth)) {}
  bool respondsToDidFinishedSetUserLocalPic() const override { return true; }
  int32_t didFinishedSetUserLocalPic(SetHeadImageViewController& screen, const ui::ImagePtr& image,
                                     const std::string& fileName) override {
    auto oauth = oauth_.lock();
    return oauth ? oauth->didFinishedSetUserLocalPic(screen, image, fileName) : -1;
  }
  bool respondsToDidCancelled() const override { return true; }
  bool didCancelled(int32_t /*seq*/) override {
    auto oauth = oauth_.lock();
    return oauth && oauth->didCancelled(nullptr);
  }

 private:
  std::weak_ptr<RezevazOAuth> oauth_;
};

bool RezevazOAuth::setUserHeadpic(const std::shared_ptr<base::Dictionary>& params) {
  return showHeadPicture(params, nullptr);
}

bool RezevazOAuth::setUserHeadpic(const std::shared_ptr<base::Dictionary>& params,
                                  std::shared_ptr<ui::ViewController>* viewController) {
  if (!viewController) return false;
  viewController->reset();
  return showHeadPicture(params, viewController);
}

bool RezevazOAuth::showHeadPicture(const std::shared_ptr<base::Dictionary>& params,
                                   std::shared_ptr<ui::ViewController>* viewController) {
  if (!isSessionValid() || !isOpenIdValid()) return false;
  const ui::ImagePtr picture = params ? ui::imageFromValue(params->valueForKey("pic")) : nullptr;
  if (!RezevazHeadPicture::acceptsPicture(picture)) {
    if (auto delegate = sessionDelegate())
      delegate->setUserHeadpicResponse(RezevazHeadPicture::refusedPictureResponse());
    return true;
  }
  tcUiKit();
  if (!headPicOwner_) headPicOwner_ = std::make_shared<HeadPicScreenOwner>(weak_from_this());
  std::optional<std::string> fileName;
  if (const base::Value* name = params->objectForKey("filename"); name && name->isString())
    fileName = name->str();
  const std::optional<std::string> nick = userNick_;
  bool shown;
  if (viewController) {
    *viewController = tcUiKit_->getHeadImageViewController(headPicOwner_, picture, fileName, nick);
    shown = *viewController != nullptr;
  } else {
    shown = tcUiKit_->popSetHeadImageViewWnd(headPicOwner_, picture, fileName, nick);
  }
  // A screen that did not show would wait for nobody: the host app hears NO instead.
  if (!shown) return false;
  if (!userNick_ || userNick_->empty()) {
    // The reply goes to the screen (setViewControllerData), not to the session delegate.
    userGetUserInfo_ = 0;
    getUserInfo();
  }
  return true;
}

int32_t RezevazOAuth::didFinishedSetUserLocalPic(SetHeadImageViewController& /*screen*/,
                                                 const ui::ImagePtr& image, const std::string& fileName) {
  auto data = RezevazHeadPicture::uploadData(image);
  if (!data) return -1;
  const int32_t seq = uploadUserFace(*data, fileName);
  return seq > 0 ? seq : -1;
}

bool RezevazOAuth::didCancelled(SetHeadImageViewController* /*screen*/) {
  if (headPicCloseTimer_) headPicCloseTimer_->invalidate();
  std::weak_ptr<RezevazOAuth> weak = weak_from_this();
  headPicCloseTimer_ = base::Timer::scheduled(kCloseDelay, false, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->closeHeadPicture();
  });
  return true;
}

void RezevazOAuth::closeHeadPicture() {
  auto keep = shared_from_this();
  headPicCloseTimer_.reset();
  if (auto delegate = sessionDelegate())
    delegate->rezevazOAuthDoCloseViewController(*this,
                                                tcUiKit_ ? tcUiKit_->headImageViewController() : nullptr);
  if (tcUiKit_) tcUiKit_->doClose();
}
