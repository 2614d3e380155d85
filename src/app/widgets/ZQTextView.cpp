#include "src/app/widgets/ZQTextView.h"

#include <algorithm>

#include "platform/base/sequence_checker.h"

void ZQTextView::adjustTextVerticalCenter() {
  LW_DCHECK_MAIN_THREAD();
  if (_isAdd) return;
  _isAdd = true;
  // The observer lives only as long as this view (its owner), which stores it: `this` stays valid.
  addContentSizeObserver(weak_from_this(), [this](ui::Size size) { contentSizeChanged(size); });
}

void ZQTextView::contentSizeChanged(ui::Size size) {
  double offset = std::max(0.0, (bounds().height() - size.height * zoomScale()) / 2);
  setContentOffset(ui::Point{0, -offset});
}
