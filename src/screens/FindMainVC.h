#pragma once
// FindMainVC: the third page of the tab shell, the find tab: a plain header "发现" and a list of
// rows built once. A tap hands the row's tag (1000 + row) to the delegate, the shell, held weakly,
// which decides what to open. Rows 3 and 4 (tags 1003 and 1004) are never shown. Main thread only.

#include <memory>

#include "platform/ui/scroll_view.h"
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
  void initView();
  void onClick(int tag);
  using BaseViewController::onClick;

  const std::shared_ptr<ui::ScrollView>& scrollView() const { return _sc; }

 private:
  std::weak_ptr<FindMainVCDelegate> delegate_;
  std::shared_ptr<ui::ScrollView> _sc;
};
