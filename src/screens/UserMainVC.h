#pragma once
// UserMainVC: the fourth page of the tab shell, the user tab. Its rows ask the delegate (the shell, held
// weakly) to open what they lead to: startActivityFormUserMainVC with the row's tag. For now the page is its
// header, a button (0, 0, W, 44) titled "我的" in the accent colour without an action. Main thread only.

#include <memory>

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

 private:
  std::weak_ptr<UserMainVCDelegate> delegate_;
};
