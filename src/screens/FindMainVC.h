#pragma once
// FindMainVC: the third page of the tab shell, the find tab. Its rows ask the delegate (the shell, held
// weakly) to open what they lead to: startActivityFromFindMainVC with the row's tag. For now the page is its
// header, a button (0, 0, W, 44) titled "发现" in the accent colour without an action. Main thread only.

#include <memory>

#include "src/app/base/BaseViewController.h"

class FindMainVCDelegate {
 public:
  virtual ~FindMainVCDelegate() = default;
  virtual void startActivityFromFindMainVC(int /*tag*/) {}
};

class FindMainVC : public BaseViewController {
 public:
  void setDelegate(std::weak_ptr<FindMainVCDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<FindMainVCDelegate> delegate() const { return delegate_.lock(); }

  void onCreate() override;

 private:
  std::weak_ptr<FindMainVCDelegate> delegate_;
};
