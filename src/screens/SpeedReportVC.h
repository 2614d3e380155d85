#pragma once
// SpeedReportVC: the speed report ("检测报告"). It shows the measured speed and takes a free comment,
// which "提交报告" sends with the speed to the portal server (Request::networkSpeed under the
// per-screen "Notif_request_networkspeed"). A reply with HTTP 200 and status 200 shows "提交成功"
// and returns to the root screen; anything else shows the reply's message, or "提交失败", and keeps
// the form for another try.
//
// A tap outside the comment and its hint closes the keyboard. The screen owns its views and its
// Request; it observes its reply name until it is destroyed. Main thread only.

#include <memory>

#include "platform/base/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "src/app/base/BaseViewController.h"

inline constexpr const char* kSpeedReportHint = "我有话要说...";

class SpeedReportVC : public BaseViewController, public ui::TextViewDelegate {
 public:
  // Made with the speed (K/s); builds its content at once.
  static std::shared_ptr<SpeedReportVC> create(float speed);
  explicit SpeedReportVC(float speed) : _speed(speed) {}
  ~SpeedReportVC() override;

  void initData();
  void initNavbar() override;
  void initView();

  using BaseViewController::onClick;
  // The submit button.
  void onClick(ui::Control& sender);
  void onClick(TitleBar& bar, int tag) override;
  void receivesMessage(const base::Notification& notification);
  void textViewDidChange(ui::TextView& textView) override;
  void handleTapGesture(ui::GestureRecognizer& recognizer) override;
  bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer,
                                           ui::Point windowLocation) override;

  float speed() const { return _speed; }
  const std::shared_ptr<ui::Label>& tipsLabel() const { return _tipsLb; }
  const std::shared_ptr<ui::TextView>& textView() const { return _textView; }
  const std::shared_ptr<ui::Button>& submitButton() const { return _submitBt; }
  // The per-screen reply name.
  std::string notificationName() const;

 private:
  float _speed;
  std::shared_ptr<ui::ScrollView> _sc;
  std::shared_ptr<ui::Label> _tipsLb;
  std::shared_ptr<ui::TextView> _textView;
  std::shared_ptr<ui::Button> _submitBt;
};
