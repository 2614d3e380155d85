#pragma once
// InviteRegisterVC ("邀请注册"): the two ways to invite friends to an activity: a WeChat chat message
// with a registration link personal to the user and the activity (log-in first), or the SMS
// invitation (SMSInviteVC). Pushed by the task list (activity 3) and by the web screen's
// "revoradad://invite_<id>" links.
//
// The WeChat message's thumbnail (the service's logo) is fetched without blocking the main thread;
// the message goes when it came, or without thumbnail. Main thread only.

#include <memory>

#include "platform/net/url_loader.h"
#include "platform/ui/scroll_view.h"
#include "src/app/base/BaseViewController.h"

class InviteRegisterVC : public BaseViewController {
 public:
  static constexpr int kWeChatTag = 1000;
  static constexpr int kSMSTag = 1001;

  ~InviteRegisterVC() override;

  void setActId(int actId) { actId_ = actId; }
  int actId() const { return actId_; }

  void onCreate() override;
  void initNavBar();
  void initView();
  using BaseViewController::onClick;
  void onClick(ui::Control& sender);
  void onClick(TitleBar& bar, int tag) override;

  // The width a picture of height `height` takes at its proportions; 0 without a picture.
  static double widthAtHeight(const ui::ImagePtr& picture, double height);

  const std::shared_ptr<ui::ScrollView>& scrollView() const { return _sc; }

 private:
  void sendWeChatInvitation();

  int actId_ = 0;
  std::shared_ptr<ui::ScrollView> _sc;
  std::shared_ptr<net::FetchTask> logoTask_;
};
