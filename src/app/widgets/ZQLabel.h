#pragma once
// ZQLabel: a label that can take a line spacing. It draws as a plain label; the underline flag is
// kept (it starts hidden) but draws nothing. Main thread only.

#include <memory>

#include "platform/ui/label.h"

class ZQLabel : public ui::Label {
 public:
  explicit ZQLabel(ui::Rect frame = {}) : ui::Label(frame) {}
  static std::shared_ptr<ZQLabel> create(ui::Rect frame = {}) { return std::make_shared<ZQLabel>(frame); }

  bool underLineHidden() const { return isUnderLineHidden; }
  // Stores the flag and redraws.
  void setUnderLineHidden(bool hidden);
  // Sets the current text as an attributed text with that line spacing over its whole length; set
  // the text first.
  void setLineSpace(double spacing);

 private:
  bool isUnderLineHidden = true;
};
