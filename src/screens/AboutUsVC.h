#pragma once
// AboutUsVC: the about screen ("关于"): the app's logo, name and version, and two rows: "意见反馈"
// pushes the feedback web page (the member base URL and "/app/user/fadeback"), "关注我们" slides up a
// panel from which the user copies the service's WeChat public-account id
// (AppSettings::weChatPublicAccount()) and jumps to WeChat.
//
// The panel (with the transparent full-screen layer that carries it) is made on first use and kept
// while the screen lives; each opening adds it to the window again. "复制公众号" closes it and, 0.3 s
// later, puts the id on the general pasteboard and opens "weixin://" (a toast instead when WeChat is
// missing). Main thread only.

#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"
#include "src/app/base/BaseViewController.h"

enum AboutTag {
  kAboutFeedbackTag = 1000,
  kAboutFollowTag = 1001,
  kAboutCloseTag = 2000,
  kAboutCopyTag = 3000,
  kAboutPanelTag = 5000,
};

class AboutUsVC : public BaseViewController {
 public:
  void onCreate() override;
  void initNavBar();
  void initView();
  using BaseViewController::onClick;
  void onClick(ui::Control& sender);
  void onClick(TitleBar& bar, int tag) override;
  // Copies the id and opens WeChat.
  void weixinShare();
  void onRemove();

  const std::shared_ptr<ui::Button>& wxView() const { return _wxView; }
  // How many times the panel was built.
  int panelsBuilt() const { return panelsBuilt_; }

 private:
  std::shared_ptr<ui::Button> button(ui::Rect frame, int tag);
  void buildPanel();
  double panelHeight() const;

  std::shared_ptr<ui::Button> _wxView;
  int panelsBuilt_ = 0;
};
