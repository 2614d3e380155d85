#pragma once
// ZQTextView: a text view that can keep its text vertically centred: after
// adjustTextVerticalCenter(), every change of the content size moves the content so that a short
// text sits in the vertical middle and a long one starts at the top. Main thread only.

#include <memory>

#include "platform/ui/text_field.h"

class ZQTextView : public ui::TextView {
 public:
  explicit ZQTextView(ui::Rect frame = {}) : ui::TextView(frame) {}
  static std::shared_ptr<ZQTextView> create(ui::Rect frame = {}) {
    return std::make_shared<ZQTextView>(frame);
  }

  // Starts observing the content size (once; the view must be owned by a shared_ptr).
  void adjustTextVerticalCenter();

 private:
  void contentSizeChanged(ui::Size size);

  bool _isAdd = false;
};
