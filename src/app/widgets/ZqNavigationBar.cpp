/*
 * Draws a navigation bar by hand and turns taps into delegate tags. The setters only store a value
 * and ask for a redraw. drawRect lays everything out again from the current bounds on each call,
 * measuring texts with the 18-point app font. touchesBegan works out the tag from the tap's x
 * alone, using the same right-text measurement so the hit area matches what was drawn.
 */
#include "src/app/widgets/ZqNavigationBar.h"

#include <algorithm>

#include "platform/ui/image.h"
#include "platform/ui/text_measurer.h"
#include "src/Config/ZQUtil.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"

namespace {

// Colour from a hex text; a text that ZQColor cannot parse gives black.
ui::Color hex(const char* text) {
  return ZQColor::ColorWithString(text).value_or(ui::Color::blackColor());
}

ui::Size measure(const std::string& text) {
  return ui::TextMeasurer::current()->measure(text, ZQFont::font(18));
}

// Callers check that name holds a value first; an image that does not load draws nothing.
void drawIcon(ui::Context& ctx, const std::optional<std::string>& name, const ui::Rect& r) {
  if (auto image = ui::Image::imageNamed(*name)) ctx.drawImage(r, image);
}

}  // namespace

ZqNavigationBar::ZqNavigationBar(ui::Rect frame)
    : ZQView(frame), _bgColor(hex("#ffffff")), _titleColor(hex("#000000")), _rightTextColor(hex("#fc3d39")) {}

void ZqNavigationBar::setBackgroundWithColor(ui::Color color) {
  _bgColor = color;
  setNeedsDisplay();
}
void ZqNavigationBar::setTitle(const std::optional<std::string>& title) {
  _title = title;
  setNeedsDisplay();
}
void ZqNavigationBar::setImage(const std::optional<std::string>& name) {
  _imageStr = name;
  setNeedsDisplay();
}
void ZqNavigationBar::setTitleColor(ui::Color color) {
  _titleColor = color;
  setNeedsDisplay();
}
void ZqNavigationBar::setLeftButton(const std::optional<std::string>& text) {
  _leftText = text;
  setNeedsDisplay();
}
void ZqNavigationBar::setLeftButtonColor(std::optional<ui::Color> color) {
  _leftTextColor = color;
  setNeedsDisplay();
}
void ZqNavigationBar::setLeftButtonImage(const std::optional<std::string>& name) {
  _leftImageStr = name;
  setNeedsDisplay();
}
void ZqNavigationBar::setRightButton(const std::optional<std::string>& text) {
  _rightText = text;
  setNeedsDisplay();
}
void ZqNavigationBar::setRightButtonColor(ui::Color color) {
  _rightTextColor = color;
  setNeedsDisplay();
}
void ZqNavigationBar::setRightButtonImage(const std::optional<std::string>& name) {
  _rigImageStr = name;
  setNeedsDisplay();
}
void ZqNavigationBar::setBackButtonColor(ui::Color color) {
  _backColor = color;
  setNeedsDisplay();
}
void ZqNavigationBar::setBackVisible(bool visible) {
  bool redraw = _isVisible || visible;
  _isVisible = visible;
  if (redraw) setNeedsDisplay();
}
void ZqNavigationBar::setLineVisible(bool visible) {
  bool redraw = _isLineVisible || visible;
  _isLineVisible = visible;
  if (redraw) setNeedsDisplay();
}

void ZqNavigationBar::drawRect(ui::Context& ctx, const ui::Rect& rect) {
  const double W = rect.width(), H = rect.height();
  if (_bgImage) {
    drawIcon(ctx, _bgImage, ui::Rect(0, 0, W, H));
  } else {
    ctx.setFillColor(_bgColor);
    ctx.fillRect(ui::Rect(0, 0, W, H));
  }
  if (_isVisible) {
    ctx.setStrokeColor(_backColor);
    ctx.setLineWidth(3.0);
    ctx.beginPath();
    ctx.moveTo(21, 13);
    ctx.addLineTo(13, 22);
    ctx.addLineTo(21, 31);
    ctx.strokePath();
  }
  const ui::Font font = ZQFont::font(18);
  if (_title) {
    ui::Size t = measure(*_title);
    if (_imageStr) {
      // The title and its 20-point icon are centred as one group: with W 375 and a title 80 wide,
      // x is 187.5 - 50 = 137.5 and the icon spans 217.5 to 237.5.
      const double x = W / 2 - (t.width + 20) / 2;
      ctx.drawText(*_title, ui::Rect(x, H / 2 - t.height / 2, t.width, t.height), font, _titleColor);
      drawIcon(ctx, _imageStr, ui::Rect(x + t.width, H / 2 - 10, 20, 20));
    } else {
      // Without an icon the title box is capped at W - 100, which leaves at least 50 points on
      // each side.
      const double tw = std::min(t.width, W - 100);
      ctx.drawText(*_title, ui::Rect(W / 2 - tw / 2, H / 2 - t.height / 2, tw, t.height), font, _titleColor);
    }
  }
  // Left content moves to x 50 when the back chevron, drawn between x 13 and 21, is shown; the
  // left text and the left image both start at this x.
  const double leftX = _isVisible ? 50 : 10;
  if (_leftText) {
    ui::Size t = measure(*_leftText);
    ctx.drawText(*_leftText, ui::Rect(leftX, H / 2 - t.height / 2, t.width, t.height), font,
                 _leftTextColor.value_or(ui::Color::blackColor()));
  }
  if (_leftImageStr) drawIcon(ctx, _leftImageStr, ui::Rect(leftX, H / 2 - 10, 20, 20));
  if (_rightText) {
    ui::Size t = measure(*_rightText);
    ctx.drawText(*_rightText, ui::Rect(W - t.width - 10, H / 2 - t.height / 2, t.width, t.height), font,
                 _rightTextColor);
  }
  if (_rigImageStr) drawIcon(ctx, _rigImageStr, ui::Rect(W - 40, H / 2 - 10, 20, 20));
  // The line is stroked 0.6 above the bottom edge so that the 0.6-wide stroke stays within the
  // bar.
  if (_isLineVisible) {
    ctx.setStrokeColor(hex("#d4d4d4"));
    ctx.setLineWidth(0.6);
    ctx.beginPath();
    ctx.moveTo(0, H - 0.6);
    ctx.addLineTo(W, H - 0.6);
    ctx.strokePath();
  }
}

void ZqNavigationBar::touchesBegan(const std::vector<ui::Touch>& touches) {
  // Only the first touch of a single tap counts; double taps and empty lists are ignored.
  if (touches.empty() || touches.front().tapCount != 1) return;
  const double x = touches.front().locationInView(this).x;
  const double B = bounds().width();
  const double W = ZQUtil::getWidth();
  int tag = -1;
  // Branches are tried in order, so the first range that holds wins; a tap between 44 and 50, or
  // one that matches no range, gives no callback.
  if (x < 44) {
    tag = 0;
  } else if (x > 50 && x < 80) {
    tag = 3;
  } else if (_rightText && x >= B - measure(*_rightText).width - 10 && x <= B - 10) {
    tag = 1;
  } else if (_rigImageStr && x >= B - 40 && x <= B - 10) {
    tag = 1;
  } else if (x > 100 && x < W - 100) {
    tag = 2;
  }
  if (tag < 0) return;
  // Holds a strong reference while the delegate runs, so a delegate that drops the bar does not
  // free it during the call.
  auto keep = weak_from_this().lock();
  if (auto d = delegate()) d->onClick(*this, tag);
}
