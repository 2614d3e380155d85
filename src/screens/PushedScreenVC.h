#pragma once
// PushedScreenVC: what the screens pushed onto the navigation stack share until their own content
// comes: the title bar with the screen's title and the back glyph on the left; a tap on the left
// part pops the screen. Main thread only.

#include <string>

#include "src/app/base/BaseViewController.h"

// The icon font's back arrow.
inline constexpr const char* kBackGlyph = "\xEE\x98\x86";  // U+E606

class PushedScreenVC : public BaseViewController {
 public:
  virtual std::string screenTitle() const = 0;

  void onCreate() override;
  void onClick(TitleBar& bar, int tag) override;
};
