#pragma once
// UserMainVC: the fourth page of the tab shell, the user tab: a plain header "我的" and a list of
// rows. A tap hands the row's tag (1000 + row) to the delegate, the shell, held weakly, which
// decides what to open. The first row shows the logged-in account, else "未登录"; the three rows
// that need the network's proxy node (member purchase, recharge, my points) show only when the
// device has a node other than "default-node".
//
// The shell calls onResume each time the page is shown: the list is rebuilt then, so a log-in, a
// log-out or a new proxy node shows on the next visit. Main thread only.
//
// FindMainVC (FindMainVC.h) is the third page, built the same way from its own rows.

#include <memory>

#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "src/app/base/BaseViewController.h"

class UserMainVCDelegate {
 public:
  virtual ~UserMainVCDelegate() = default;
  virtual void startActivityFormUserMainVC(int /*tag*/) {}
};

class UserMainVC : public BaseViewController {
 public:
  void setDelegate(std::weak_ptr<UserMainVCDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<UserMainVCDelegate> delegate() const { return delegate_.lock(); }

  void onCreate() override;
  void onResume() override;
  // (Re)builds the list.
  void initView();
  // Writes the account (or "未登录") into the first row.
  void updateView();
  void onClick(int tag);
  using BaseViewController::onClick;

  const std::shared_ptr<ui::ScrollView>& scrollView() const { return _sc; }
  const std::shared_ptr<ui::Label>& accountLabel() const { return _accountLb; }

 private:
  std::weak_ptr<UserMainVCDelegate> delegate_;
  std::shared_ptr<ui::ScrollView> _sc;
  std::shared_ptr<ui::Label> _accountLb;
};
