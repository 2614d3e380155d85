#pragma once
// NetworkSpeedVC: the speed test ("网速测试"). A gauge (SpeedView) and a text show the speed that
// SpeedUtil measures; four usage icons (chat, internet, game, video) light up by speed level; below
// 50 K/s a finished test offers the report screen (SpeedReportVC).
//
// Buttons: the operate button starts a test ("开始测速"), cancels a running one ("取消测速") and
// starts again ("重新测速"); the report button ("我要报告") stands beside it only after a test below
// 50 K/s. Leaving through the title bar's back part pops the screen, posts "Notif_msg_networkspeed"
// with the last speed (K/s, a number) for the connection screen's drawer, and stops a test.
//
// The screen owns its views and its SpeedUtil (made on the first tap), whose delegate it is (held
// weakly); releasing the screen releases the SpeedUtil, which cancels its download. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "src/app/base/BaseViewController.h"
#include "src/screens/SpeedUtil.h"
#include "src/screens/SpeedView.h"

// Tags of the usage icons and their labels (+ 0..3).
inline constexpr int kSpeedIconTag = 1000;
inline constexpr int kSpeedIconLabelTag = 2000;

class NetworkSpeedVC : public BaseViewController, public SpeedUtilDelegate {
 public:
  ~NetworkSpeedVC() override;

  void onCreate() override;
  void initNavbar() override;
  void initView();
  // Lights the first `level` usage icons (0 to 4).
  void updateView(int level);
  using BaseViewController::onClick;
  // The report and operate buttons.
  void onClick(ui::Control& sender);
  void onClick(TitleBar& bar, int tag) override;

  // ---- SpeedUtilDelegate
  void start() override;
  void updateSpeed(float speed) override;
  void stop() override;

  // ---- Read-outs
  float speed() const { return _speed; }
  bool isTesting() const { return isTest; }
  const std::shared_ptr<SpeedUtil>& speedUtil() const { return _speedUtil; }
  const std::shared_ptr<SpeedView>& speedView() const { return _speedView; }
  const std::shared_ptr<ui::Label>& speedLabel() const { return _speedLb; }
  const std::shared_ptr<ui::Button>& reportButton() const { return _reportBt; }
  const std::shared_ptr<ui::Button>& operateButton() const { return _operateBt; }

 private:
  std::shared_ptr<ui::Button> makeButton(const std::string& title);

  std::shared_ptr<ui::ScrollView> _sc;
  std::shared_ptr<ui::Label> _speedLb;
  std::shared_ptr<SpeedView> _speedView;
  std::shared_ptr<ui::Button> _reportBt, _operateBt;
  std::shared_ptr<SpeedUtil> _speedUtil;
  float _speed = 0;
  bool isTest = false;
};
