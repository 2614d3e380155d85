/*
 * Keeps a page count and a current page held within range, lays out one dot per page in a row
 * centred in the bounds, and draws each dot in the tint for its state. A tap on either half of the
 * control becomes a one-page step that sends ValueChanged.
 */
#include "platform/ui/page_control.h"

#include <algorithm>

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/painter.h"

namespace ui {

PageControl::PageControl(Rect frame) : Control(frame) {
  LW_DCHECK_MAIN_THREAD();
}

void PageControl::setNumberOfPages(int n) {
  LW_DCHECK_MAIN_THREAD();
  pages_ = std::max(0, n);
  // With 0 pages the current page becomes 0. Example: at page 4 of 5, setting 3 pages moves the
  // current page to 2.
  current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
  setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
  LW_DCHECK_MAIN_THREAD();
  current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
  setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool v) {
  LW_DCHECK_MAIN_THREAD();
  hidesForSingle_ = v;
  setNeedsDisplay();
}

void PageControl::setPageIndicatorTintColor(Color c) {
  LW_DCHECK_MAIN_THREAD();
  tint_ = c;
  setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(Color c) {
  LW_DCHECK_MAIN_THREAD();
  currentTint_ = c;
  setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int pages) {
  LW_DCHECK_MAIN_THREAD();
  // The width is the dots plus the gaps between them, with a fixed height of 37: 3 pages give 3 ×
  // 7 + 2 × 9 = 39.
  if (pages <= 0) return {0, 0};
  return {pages * kDotSize + (pages - 1) * kDotSpacing, 37};
}

std::vector<Rect> PageControl::dotRects() const {
  LW_DCHECK_MAIN_THREAD();
  std::vector<Rect> rects;
  // No dots for zero pages, nor for a single page when hidesForSinglePage is set.
  if (pages_ <= 0 || (hidesForSingle_ && pages_ == 1)) return rects;
  Size s = sizeForNumberOfPages(pages_);
  Rect b = bounds();
  // For 3 pages in bounds 100 wide, x = (100 − 39) / 2 = 30.5, and the dots start at 30.5, 46.5
  // and 62.5 (a step of 7 + 9).
  double x = b.x() + (b.width() - s.width) / 2, y = b.y() + (b.height() - kDotSize) / 2;
  for (int i = 0; i < pages_; ++i)
    rects.emplace_back(x + i * (kDotSize + kDotSpacing), y, kDotSize, kDotSize);
  return rects;
}

void PageControl::touchesEnded(const std::vector<Touch>& touches) {
  LW_DCHECK_MAIN_THREAD();
  // The base Control handling runs first, before the checks that may return early.
  Control::touchesEnded(touches);
  if (!isEnabled() || touches.empty() || pages_ == 0) return;
  Point p = touches.front().locationInView(this);
  // A tap exactly on the centre counts as the right half; at the first or last page the clamp
  // leaves the page unchanged, so no event is sent.
  int page = std::clamp(current_ + (p.x < bounds().midX() ? -1 : 1), 0, pages_ - 1);
  if (page == current_) return;
  setCurrentPage(page);
  sendActionsForControlEvents(kControlEventValueChanged);
}

std::string PageControl::debugText() const {
  LW_DCHECK_MAIN_THREAD();
  return base::format("page %d of %d", current_ + 1, pages_);
}

void PageControl::drawContent(Painter& painter) const {
  LW_DCHECK_MAIN_THREAD();
  auto dots = dotRects();
  for (size_t i = 0; i < dots.size(); ++i)
    painter.fillCircle(Point{dots[i].midX(), dots[i].midY()}, dots[i].width() / 2,
                       int(i) == currentPage() ? currentPageIndicatorTintColor() : pageIndicatorTintColor());
}

}  // namespace ui
