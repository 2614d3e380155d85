/*
 * Draws a white one-point rectangle along the view's bounds, on top of whatever the base view
 * draws. Main thread only.
 */
#include "src/RavuzozOvirIvu_IOS/headpic/DestRectView.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/context.h"

void DestRectView::drawRect(ui::Context& ctx, const ui::Rect& rect) {
  LW_DCHECK_MAIN_THREAD();
  ui::View::drawRect(ctx, rect);
  ctx.setStrokeColor(ui::Color::colorWithRed(1, 1, 1, 1));
  ctx.setLineWidth(1);
  ctx.strokeRect(ui::Rect(0, 0, bounds().width(), bounds().height()));
}
