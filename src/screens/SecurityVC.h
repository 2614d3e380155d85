#pragma once
// SecurityVC: the Wi-Fi security test: a fixed five-step check animation of about five seconds that
// ends with the verdict "安全". It measures nothing and sends nothing: a 1.0 s clock advances the
// step (index 0 to 5, 5 meaning done) and each animation pass shows the steps: done ones with
// "home_safe_right", the current one spinning "home_progress_white" (10 degrees more per pass, the
// angle kept from step to step), later ones empty. A pass starts the next from its animation's
// completion (0.01 s), until a pass finds the clock done and sets the final picture.
//
// The clock's delayed calls and the animation completions run on the main run loop and hold the
// screen weakly: leaving early ends them. Main thread only.

#include <memory>

#include "platform/ui/scroll_view.h"
#include "src/screens/PushedScreenVC.h"

enum SecurityTag {
  kSecurityVerdictTag = 100,
  kSecurityStepTag = 1000,  // + step
};

class SecurityVC : public PushedScreenVC {
 public:
  static constexpr int kSteps = 5;

  std::string screenTitle() const override { return "安全测试"; }
  void onCreate() override;
  void initView();
  // One step of the clock.
  void start();
  // One pass over the icons.
  void startAnimation();

  int index() const { return index_; }
  float angle() const { return angle_; }
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return _sc; }

 private:
  std::weak_ptr<SecurityVC> weakSelf();

  std::shared_ptr<ui::ScrollView> _sc;
  int index_ = 0;
  float angle_ = 0;
};
