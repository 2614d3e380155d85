#pragma once
// ui::PageControl: a row of dots, one per page, the current one highlighted. A tap on the left or right
// half moves one page back or on and sends ValueChanged. Main thread only.

#include "platform/ui/control.h"

namespace ui {

class PageControl : public Control {
 public:
  static constexpr double kDotSize = 7, kDotSpacing = 9;

  explicit PageControl(Rect frame = {});
  static std::shared_ptr<PageControl> create(Rect frame = {}) { return std::make_shared<PageControl>(frame); }

  int numberOfPages() const { return pages_; }
  // Negative counts are taken as 0; the current page is kept within the new range.
  void setNumberOfPages(int n);
  int currentPage() const { return current_; }
  // Held within 0 ... numberOfPages - 1.
  void setCurrentPage(int page);
  bool hidesForSinglePage() const { return hidesForSingle_; }
  void setHidesForSinglePage(bool v);
  Color pageIndicatorTintColor() const { return tint_; }
  void setPageIndicatorTintColor(Color c);
  Color currentPageIndicatorTintColor() const { return currentTint_; }
  void setCurrentPageIndicatorTintColor(Color c);
  // The size the dots of `pages` pages take.
  static Size sizeForNumberOfPages(int pages);
  // The rectangles of the dots in bounds coordinates, centred.
  std::vector<Rect> dotRects() const;

  void touchesEnded(const std::vector<Touch>& touches) override;
  void drawContent(Painter& painter) const override;
  std::string debugText() const override;

 private:
  int pages_ = 0, current_ = 0;
  bool hidesForSingle_ = false;
  Color tint_ = Color::colorWithWhite(1, 0.2);
  Color currentTint_ = Color::whiteColor();
};

}  // namespace ui
