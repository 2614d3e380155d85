#pragma once
// UINotifyView: the kit's toast, a rounded black panel (280 x 45 by default) with an icon and a text.
// presentWithDuration fades it in over `speed` seconds to destinationOpacity; when that fade-in ends
// completely it waits `duration` seconds (PerformBlockAfterDelay) and fades out over `speed`, then
// clears isAnimating and runs the completion. An interrupted fade never starts the next step and the
// toast stays marked as animating. The caller adds the toast to its parent; the toast carries
// ui::kToastTag so the test driver and the phone runner read its text.
//
// The icon shows at half its pixel size; the text is bold 14 point white. Main thread only; animations
// run on the main run loop's clock.
//
// PerformBlockAfterDelay::performBlock runs a block on the current run loop after a delay, keeping
// the receiver and the block alive until it has run.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

namespace PerformBlockAfterDelay {
void performBlock(std::shared_ptr<const void> receiver, std::function<void()> block, double delay);
}  // namespace PerformBlockAfterDelay

class UINotifyView : public ui::View {
 public:
  UINotifyView(ui::ImagePtr image, std::optional<std::string> text);
  static std::shared_ptr<UINotifyView> notifyViewWithImage(ui::ImagePtr image,
                                                           std::optional<std::string> text);
  static ui::Rect defaultFrame() { return ui::Rect(0, 0, 280, 45); }
  // The room between the icon and the text beside it, in points.
  static constexpr double kIconTextGap = 6;

  void presentWithDuration(double duration, double speed, std::function<void()> completion = {});
  void fadeAfter(double duration, double speed, std::function<void()> completion = {});

  double destinationOpacity() const { return destinationOpacity_; }
  void setDestinationOpacity(double o) { destinationOpacity_ = o; }
  double currentOpacity() const { return currentOpacity_; }
  // Icon and text fully shown above 0, hidden at 0; the panel black at alpha o.
  void setCurrentOpacity(double o);
  const ui::ImagePtr& image() const { return image_; }
  void setImage(ui::ImagePtr image);
  const std::optional<std::string>& text() const { return text_; }
  void setText(std::optional<std::string> text);
  double roundness() const { return roundness_; }
  void setRoundness(double r);
  ui::Color borderColor() const { return borderColor_; }
  void setBorderColor(ui::Color c);
  bool bordered() const { return bordered_; }
  void setBordered(bool b) { bordered_ = b; }
  bool isAnimating() const { return isAnimating_; }
  void setIsAnimating(bool a) { isAnimating_ = a; }

  const std::shared_ptr<ui::View>& backgroundView();
  const std::shared_ptr<ui::ImageView>& imageView();
  const std::shared_ptr<ui::Label>& textLabel();
  // Places the icon and the text side by side, centred on the panel.
  void ajustTextAndImagePosition();

 private:
  double destinationOpacity_ = 0.75, currentOpacity_ = 0, roundness_ = 10;
  ui::ImagePtr image_;
  std::optional<std::string> text_;
  ui::Color borderColor_ = ui::Color::clearColor();
  bool bordered_ = false, isAnimating_ = false;
  std::shared_ptr<ui::View> backgroundView_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Label> textLabel_;
};
