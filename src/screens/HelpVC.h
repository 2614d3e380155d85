#pragma once
// HelpVC: three help pictures of the app package ("help_1.png" to "help_3.png"), one above the
// other, each as large as fits its third of the area under the title bar without changing its
// aspect, centred in its slot. A picture that cannot be loaded leaves its slot empty. No request,
// no state. Main thread only.

#include "platform/ui/geometry.h"
#include "src/screens/PushedScreenVC.h"

class HelpVC : public PushedScreenVC {
 public:
  std::string screenTitle() const override { return "帮助"; }
  void onCreate() override;
  void initView();

  // Where a picture of `size` goes in slot `i` (0 to 2) of a W x H screen; none without a size.
  static std::optional<ui::Rect> pictureFrame(ui::Size size, int i, double W, double H);
};
