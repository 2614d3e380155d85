#pragma once
// ZQView: the base view of the app's self-drawn widgets, with helpers to add centred labels, measure
// a line of text and clear the subviews. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view.h"

class ZQView : public ui::View {
 public:
  explicit ZQView(ui::Rect frame = {}) : ui::View(frame) {}
  static std::shared_ptr<ZQView> create(ui::Rect frame = {}) { return std::make_shared<ZQView>(frame); }

  // Adds a label at the frame: system font of `size`, clear background, centred text, the colour of
  // the hex text when one is given (else the label's default). The view keeps no reference to it.
  void addLable(const ui::Rect& frame, const std::string& text, int size,
                const std::optional<std::string>& color = std::nullopt);
  // The one-line size of the text in the system font of `size`; a missing text is measured as "测试".
  ui::Size getFontSize(int size, const std::optional<std::string>& text) const;
  // Removes every subview, from the last to the first.
  void removeSubView();
};
