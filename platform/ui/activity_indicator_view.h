/*
 * Declares the spinner view. Its style chooses the size, and the colour at construction;
 * animating_ and hidesWhenStopped_ together decide whether it is hidden.
 */
#pragma once
// ui::ActivityIndicatorView: the spinning wheel. Hidden while stopped when hidesWhenStopped (default).

#include "platform/ui/view.h"

namespace ui {

enum class ActivityIndicatorViewStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
  static std::shared_ptr<ActivityIndicatorView> create(
      ActivityIndicatorViewStyle s = ActivityIndicatorViewStyle::White) {
    return std::make_shared<ActivityIndicatorView>(s);
  }
  ActivityIndicatorViewStyle style() const { return style_; }
  // Stores the style alone: sizeThatFits reads it on its next call, while the colour and the
  // current frame stay as they were.
  void setStyle(ActivityIndicatorViewStyle s) { style_ = s; }
  Color color() const { return color_; }
  void setColor(Color c) { color_ = c; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool v);
  void drawContent(Painter& painter) const override;
  Size sizeThatFits(Size) const override;
  std::string debugText() const override { return animating_ ? "animating" : "stopped"; }

 private:
  ActivityIndicatorViewStyle style_;
  Color color_;
  // Set only by startAnimating and stopAnimating; debugText reports it.
  bool animating_ = false;
  // True by default, which fits the constructor hiding the view.
  bool hidesWhenStopped_ = true;
};

}  // namespace ui
