/*
 * Draws a row of equal segments, one per title, inside a rounded outline inset by the content
 * offset; the selected segment takes the select colours. Each drawing clears the previous labels
 * and adds a fresh centred label per segment. The offset, colour and selection setters redraw only
 * on a change; a single tap picks the segment under it, redraws and tells the delegate.
 */
#include "src/app/widgets/ZqCategoryView.h"

#include <numbers>

#include "platform/base/sequence_checker.h"
#include "src/app/widgets/ZQColor.h"

namespace {
ui::Color colorOf(const std::string& text) {
  return ZQColor::ColorWithString(text).value_or(ui::Color::clearColor());
}
}  // namespace

ZqCategoryView::ZqCategoryView(ui::Rect frame) : ZQView(frame) {
  LW_DCHECK_MAIN_THREAD();
  initData();
}

void ZqCategoryView::initData() {
  // Defaults: a 10 by 5 inset, a 1-point outline, radius 5, red outline and text on white, and
  // white text on red when selected, with the first item selected.
  _offset = ui::Point{10.0, 5.0};
  _isHasBound = true;
  _isHasRadius = true;
  _width = 1.0;
  _radius = 5.0;
  _lineColor = "fc3d39";
  _selectTextColor = "ffffff";
  _normalTextColor = "fc3d39";
  _selectBgColor = "fc3d39";
  _normalBgColor = "ffffff";
  _index = 0;
}

void ZqCategoryView::setData(const std::vector<std::string>& titles) {
  LW_DCHECK_MAIN_THREAD();
  _titles = titles;
  setNeedsDisplay();
}

void ZqCategoryView::setSelectItem(int index) {
  LW_DCHECK_MAIN_THREAD();
  // An index that matches no segment draws every segment in the normal colours.
  if (index == _index) return;
  _index = index;
  setNeedsDisplay();
}

void ZqCategoryView::setContentOffset(ui::Point offset) {
  LW_DCHECK_MAIN_THREAD();
  if (offset == _offset) return;
  _offset = offset;
  removeSubView();
  setNeedsDisplay();
}

// Shared by the colour setters: an unchanged text does nothing; a changed one drops the labels and
// redraws, which adds them again.
void ZqCategoryView::replaceColor(std::string& slot, const std::string& color) {
  if (slot == color) return;
  slot = color;
  removeSubView();
  setNeedsDisplay();
}

void ZqCategoryView::setSeletTextColor(const std::string& color) {
  LW_DCHECK_MAIN_THREAD();
  replaceColor(_selectTextColor, color);
}
void ZqCategoryView::setNormalTextColor(const std::string& color) {
  LW_DCHECK_MAIN_THREAD();
  replaceColor(_normalTextColor, color);
}
void ZqCategoryView::setSeletBackgroundColor(const std::string& color) {
  LW_DCHECK_MAIN_THREAD();
  replaceColor(_selectBgColor, color);
}
void ZqCategoryView::setNormalBackgroundColor(const std::string& color) {
  LW_DCHECK_MAIN_THREAD();
  replaceColor(_normalBgColor, color);
}

void ZqCategoryView::drawRect(ui::Context& ctx, const ui::Rect& rect) {
  LW_DCHECK_MAIN_THREAD();
  // The previous drawing's labels would only lie under the new ones.
  removeSubView();
  const int n = static_cast<int>(_titles.size());
  // Without titles, or with either the bound or the radius flag off, nothing is drawn beyond
  // clearing the labels.
  if (n == 0 || !_isHasRadius || !_isHasBound) return;
  constexpr double pi = std::numbers::pi;
  const double W = rect.width(), H = rect.height();
  const double ox = _offset.x, oy = _offset.y, r = _radius;
  // W 300, ox 10 and 3 titles give segments 93.33 wide; H 40 and oy 5 give height 30.
  const double s = (W - 2 * ox) / n, h = H - 2 * oy;

  for (int i = 0; i < n; ++i) {
    const bool selected = i == _index;
    ctx.setFillColor(colorOf(selected ? _selectBgColor : _normalBgColor));
    // The first segment is rounded on its left, the last on its right and the middle ones are
    // plain; a single title takes only the first shape.
    if (i == 0) {
      ctx.beginPath();
      ctx.addArc(ox + r, oy + r, r, pi, 3 * pi / 2, false);
      ctx.addLineTo(ox + s, oy);
      ctx.addLineTo(ox + s, H - oy);
      ctx.addLineTo(ox + r, H - oy);
      ctx.addArc(ox + r, H - oy - r, r, pi / 2, pi, false);
      ctx.closePath();
      ctx.fillPath();
    } else if (i == n - 1) {
      ctx.beginPath();
      ctx.moveTo(W - ox - s, oy);
      ctx.addLineTo(W - ox - r, oy);
      ctx.addArc(W - ox - r, oy + r, r, 3 * pi / 2, 2 * pi, false);
      ctx.addLineTo(W - ox, H - oy - r);
      ctx.addArc(W - ox - r, H - oy - r, r, 0, pi / 2, false);
      ctx.addLineTo(W - ox - s, H - oy);
      ctx.closePath();
      ctx.fillPath();
    } else {
      ctx.fillRect(ui::Rect(ox + i * s, oy, s, h));
    }
    addLable(ui::Rect(ox + i * s, oy, s, h), _titles[i], 14, selected ? _selectTextColor : _normalTextColor);
  }

  // The outline is stroked after the fills so it lies over the segment edges.
  ctx.setStrokeColor(colorOf(_lineColor));
  ctx.setLineWidth(_width);
  ctx.beginPath();
  ctx.addArc(ox + r, oy + r, r, pi, 3 * pi / 2, false);
  ctx.addLineTo(W - ox - r, oy);
  ctx.addArc(W - ox - r, oy + r, r, 3 * pi / 2, 2 * pi, false);
  ctx.addLineTo(W - ox, H - oy - r);
  ctx.addArc(W - ox - r, H - oy - r, r, 0, pi / 2, false);
  ctx.addLineTo(ox + r, H - oy);
  ctx.addArc(ox + r, H - oy - r, r, pi / 2, pi, false);
  ctx.closePath();
  ctx.strokePath();
}

void ZqCategoryView::touchesBegan(const std::vector<ui::Touch>& touches) {
  LW_DCHECK_MAIN_THREAD();
  const int n = static_cast<int>(_titles.size());
  // Fewer than two titles, or a multi-tap, does nothing.
  if (n < 2 || touches.empty() || touches.front().tapCount != 1) return;
  const double x = touches.front().locationInView(this).x;
  const double B = bounds().width();
  const double segment = (B - 2 * _offset.x) / n;
  if (segment <= 0) return;
  // x 150 with ox 10 and segment 93.33 gives 1.5, truncated to 1; a tap in the left margin gives a
  // value between -1 and 0, which truncates to 0.
  int index = static_cast<int>((x - _offset.x) / segment);
  // A tap in the right margin belongs to the last segment, as one in the left margin belongs to the
  // first: an index past the segments would name no segment to the delegate.
  if (index >= n) index = n - 1;
  if (index < 0) index = 0;
  // Tapping the selected segment neither redraws nor notifies.
  if (index == _index) return;
  _index = index;
  setNeedsDisplay();
  auto keep = weak_from_this().lock();
  if (auto d = delegate()) d->selectItem(index);
}
