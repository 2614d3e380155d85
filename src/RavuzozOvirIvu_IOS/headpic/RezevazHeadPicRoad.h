#pragma once
// RezevazHeadPicRoad: the head picture of one login facade: the picture checked and shown on the kit's
// head picture screen, the screen's cut-out uploaded with "user/set_user_face" (through the facade's
// Open API sender), and the screen closed after it is done. It is the screen's delegate (held weakly
// by the screen).
//
// setUserHeadpic: `params` holds "pic" (an image value) and "filename". NO unless the session may call
// (RezevazSession::mayCall), or when the screen cannot be shown (the kit's window already shows one). A
// picture of at most 3264 x 2448 pixels goes to the screen (in the kit's window, or through `viewController`
// for the app to present), with the nickname looked up first when none is known (its reply reaches the
// screen); YES. No picture or a larger one: setUserHeadpicResponse hears retCode 1, detail 65536 and
// the reason at once; YES.
//
// Ownership: the facade owns it and shares its session, the kit's window host and its Open API sender
// with it; it holds the facade weakly, only to name it in rezevazOAuthDoCloseViewController, and keeps
// the close timer.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "src/RavuzozOvirIvu_IOS/headpic/SetHeadImageViewController.h"

class RezevazOAuth;
class RezevazOpenApiSender;
class RezevazSession;
class TCUiKit;
namespace base {
class Timer;
}
namespace ui {
class ViewController;
}

class RezevazHeadPicRoad : public SetHeadImageDelegate,
                           public std::enable_shared_from_this<RezevazHeadPicRoad> {
 public:
  RezevazHeadPicRoad(std::weak_ptr<RezevazOAuth> facade, std::shared_ptr<RezevazSession> session,
                     std::shared_ptr<TCUiKit> uiKit, std::shared_ptr<RezevazOpenApiSender> sender);
  ~RezevazHeadPicRoad() override;
  RezevazHeadPicRoad(const RezevazHeadPicRoad&) = delete;
  RezevazHeadPicRoad& operator=(const RezevazHeadPicRoad&) = delete;

  // See above; `viewController` null: the kit's window shows the screen.
  bool setUserHeadpic(const std::shared_ptr<base::Dictionary>& params,
                      std::shared_ptr<ui::ViewController>* viewController);

  // ---- The screen's calls
  bool respondsToDidFinishedSetUserLocalPic() const override { return true; }
  // The cut-out: sent with "user/set_user_face" (PNG up to 102,400 bytes, else JPEG at 0.5; "qqPic" for
  // no file name). The call's sequence number, or -1 when nothing was sent (no image, no encoding, no
  // session), which has the screen try its own cut-out.
  int32_t didFinishedSetUserLocalPic(SetHeadImageViewController& screen, const ui::ImagePtr& image,
                                     const std::string& fileName) override;
  bool respondsToDidCancelled() const override { return true; }
  // The screen is done: 0.1 s later (one timer; a second call starts it again) the session delegate
  // hears rezevazOAuthDoCloseViewController and the kit's window closes. YES.
  bool didCancelled(int32_t seq) override;

 private:
  void closeHeadPicture();

  std::weak_ptr<RezevazOAuth> facade_;
  std::shared_ptr<RezevazSession> session_;
  std::shared_ptr<TCUiKit> uiKit_;
  std::shared_ptr<RezevazOpenApiSender> sender_;
  std::shared_ptr<base::Timer> closeTimer_;
};
