#pragma once
// ZQLoadView: the modal loading overlay: a dimmed full-screen view with a dark rounded box in its
// middle holding the spinner and, when there are tips, a line of text below it.
//
// The box is 2 x margin + 80 points square without tips; with tips of measured size (tw, th) at
// font size 16 wrapped to the screen width it is max(max(tw, 80) + 2 x margin, th + 80 + 2 x margin)
// wide and th + 80 + 2 x margin high. The overlay is transparent until show(). It owns its subviews;
// the base screen owns the overlay while it shows. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/label.h"
#include "src/app/base/ZQProgressView.h"
#include "src/app/widgets/ZQView.h"

class ZQLoadView : public ZQView {
 public:
  static constexpr double kSpinnerSide = 80;
  static constexpr double kTipsFontSize = 16;

  explicit ZQLoadView(ui::Rect frame = {});

  void setTips(std::string tips);
  const std::string& tips() const { return tips_; }
  // The argument is not read.
  void show(bool animated);
  void hide(bool animated);
  // Delayed showing and hiding are not supported: these do nothing.
  void show(bool animated, double delay);
  void hide(bool animated, double delay);
  // Lays the box, the spinner and the tips out for the current tips.
  void updateView();

  // The dimming gradient, while isDim.
  void drawRect(ui::Context& ctx, const ui::Rect& rect) override;

  bool isDim = true;
  float margin = 10.0f;

  const std::shared_ptr<ui::View>& roundView() const { return roundView_; }
  const std::shared_ptr<ui::Label>& tipLabel() const { return tipLb_; }
  const std::shared_ptr<ZQProgressView>& progressView() const { return progressView_; }

 private:
  std::string tips_;
  std::shared_ptr<ui::View> roundView_;
  std::shared_ptr<ui::Label> tipLb_;
  std::shared_ptr<ZQProgressView> progressView_;
};
