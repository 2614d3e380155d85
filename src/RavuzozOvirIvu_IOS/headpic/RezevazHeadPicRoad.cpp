/*
 * Carries a head-picture request from the host app to the kit's screen, and carries the screen's
 * calls on to the Open API sender and the session delegate. setUserHeadpic checks the picture
 * first. It then either hands the screen to the caller or pops it up in the kit's window, with
 * itself as the screen's delegate through a weak pointer. When the session knows no nickname, it
 * also asks the sender for user info. The screen later calls didFinishedSetUserLocalPic to upload
 * its cut-out, and didCancelled to arm a one-shot timer. When that timer fires, the session
 * delegate is told and the kit's window closes.
 */
#include "src/RavuzozOvirIvu_IOS/headpic/RezevazHeadPicRoad.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/timer.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSession.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSessionDelegate.h"
#include "src/RavuzozOvirIvu_IOS/headpic/RezevazHeadPicture.h"
#include "src/RavuzozOvirIvu_IOS/headpic/TCUiKit.h"
#include "src/RavuzozOvirIvu_IOS/openapi/RezevazOpenApiSender.h"

namespace {

// Seconds between didCancelled and closeHeadPicture.
constexpr double kCloseDelay = 0.1;

}  // namespace

RezevazHeadPicRoad::RezevazHeadPicRoad(std::weak_ptr<RezevazOAuth> facade,
                                       std::shared_ptr<RezevazSession> session,
                                       std::shared_ptr<TCUiKit> uiKit,
                                       std::shared_ptr<RezevazOpenApiSender> sender)
    : facade_(std::move(facade)),
      session_(std::move(session)),
      uiKit_(std::move(uiKit)),
      sender_(std::move(sender)) {
  LW_DCHECK_MAIN_THREAD();
}

RezevazHeadPicRoad::~RezevazHeadPicRoad() {
  // Stops a close that is still pending when the road is destroyed.
  if (closeTimer_) closeTimer_->invalidate();
}

bool RezevazHeadPicRoad::setUserHeadpic(const std::shared_ptr<base::Dictionary>& params,
                                        std::shared_ptr<ui::ViewController>* viewController) {
  LW_DCHECK_MAIN_THREAD();
  if (!session_->mayCall()) return false;
  const ui::ImagePtr picture = params ? ui::imageFromValue(params->valueForKey("pic")) : nullptr;
  // A null `params` gives a null picture, which is refused here, so `params` is non-null at the
  // file-name lookup below.
  if (!RezevazHeadPicture::acceptsPicture(picture)) {
    if (auto delegate = session_->sessionDelegate())
      delegate->setUserHeadpicResponse(RezevazHeadPicture::refusedPictureResponse());
    return true;
  }
  std::optional<std::string> fileName;
  if (const base::Value* name = params->objectForKey("filename"); name && name->isString())
    fileName = name->str();
  const std::optional<std::string> nick = session_->userNick();
  std::weak_ptr<SetHeadImageDelegate> self = weak_from_this();
  bool shown;
  if (viewController) {
    *viewController = uiKit_->getHeadImageViewController(self, picture, fileName, nick);
    shown = *viewController != nullptr;
  } else {
    shown = uiKit_->popSetHeadImageViewWnd(self, picture, fileName, nick);
  }
  // A screen that did not show would wait for nobody: the host app hears NO instead.
  if (!shown) return false;
  // The reply goes to the screen (setViewControllerData), not to the session delegate.
  if (!nick || nick->empty()) sender_->getUserInfoForScreen();
  return true;
}

int32_t RezevazHeadPicRoad::didFinishedSetUserLocalPic(SetHeadImageViewController& /*screen*/,
                                                       const ui::ImagePtr& image,
                                                       const std::string& fileName) {
  LW_DCHECK_MAIN_THREAD();
  auto data = RezevazHeadPicture::uploadData(image);
  if (!data) return -1;
  const int32_t seq = sender_->uploadUserFace(*data, fileName);
  // A sequence number of 0 or below counts as nothing sent, so the screen sees -1 and falls back
  // to its middle square.
  return seq > 0 ? seq : -1;
}

bool RezevazHeadPicRoad::didCancelled(int32_t /*seq*/) {
  LW_DCHECK_MAIN_THREAD();
  if (closeTimer_) closeTimer_->invalidate();
  std::weak_ptr<RezevazHeadPicRoad> weak = weak_from_this();
  // The timer holds the road weakly, so a road freed within the 0.1 s closes nothing.
  closeTimer_ = base::Timer::scheduled(kCloseDelay, false, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->closeHeadPicture();
  });
  return true;
}

void RezevazHeadPicRoad::closeHeadPicture() {
  auto facade = facade_.lock();
  // The timer reference is dropped before anything else. With the facade gone there is nothing to
  // name, so neither the delegate nor the kit hears of the close.
  closeTimer_.reset();
  if (!facade) return;
  if (auto delegate = session_->sessionDelegate())
    delegate->rezevazOAuthDoCloseViewController(*facade, uiKit_->headImageViewController());
  uiKit_->doClose();
}
