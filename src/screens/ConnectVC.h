#pragma once
// ConnectVC: the first page of the tab shell, the connection screen. It asks its delegate (the
// shell, held weakly) to open what the user picks: startActivityFromConnectVC with an advertisement
// record, or with none and one of the ConnectActivity tags. For now the page is empty. Main thread
// only.

#include <memory>

#include "platform/base/value.h"
#include "src/app/base/BaseViewController.h"

enum ConnectActivity {
  ConnectActivityShareTask = 0,
  ConnectActivitySignIn = 1,
  ConnectActivityDailyDraw = 2,
  ConnectActivitySecurity = 10,
  ConnectActivitySpeedTest = 11,
  ConnectActivityHelp = 100,
};

class ConnectVCDelegate {
 public:
  virtual ~ConnectVCDelegate() = default;
  // `data`: an advertisement dictionary, or nil when only `tag` counts.
  virtual void startActivityFromConnectVC(const base::Value& /*data*/, int /*tag*/) {}
};

class ConnectVC : public BaseViewController {
 public:
  void setDelegate(std::weak_ptr<ConnectVCDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<ConnectVCDelegate> delegate() const { return delegate_.lock(); }

 private:
  std::weak_ptr<ConnectVCDelegate> delegate_;
};
