#include "src/app/base/TitleBar.h"

ShellNavBar::ShellNavBar(ui::Rect frame) : ui::View(frame) {
  setBackgroundColor(ui::Color::colorWithRed(0x35 / 255.0, 0xcd / 255.0, 0xef / 255.0, 1));
  for (int tag : {0, 2, 1}) {
    auto b = std::make_shared<ui::Button>();
    b->setTag(tag);
    b->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
    b->titleLabel()->setFont(ui::Font::systemFontOfSize(18));
    // The bar owns its buttons, so the action may hold the bar by a plain pointer.
    b->addAction(
        [this, tag](ui::Control&) {
          if (auto d = delegate()) d->onClick(*this, tag);
        },
        ui::kControlEventTouchUpInside);
    addSubview(b);
    (tag == 0 ? mid_ : tag == 1 ? lef_ : rig_) = b;
  }
  // The left part shows the icon font's back glyph when the package has the font.
  if (auto icon = ui::Font::fontWithName("iconfont", 18)) lef_->titleLabel()->setFont(*icon);
  setNeedsLayout();
}

void ShellNavBar::setMiddleTitle(const std::string& title) {
  mid_->setTitle(title, ui::kControlStateNormal);
}

void ShellNavBar::setLeftTitle(const std::string& title) {
  lef_->setTitle(title, ui::kControlStateNormal);
}

void ShellNavBar::setRightTitle(const std::string& title) {
  rig_->setTitle(title, ui::kControlStateNormal);
}

void ShellNavBar::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  lef_->setFrame(ui::Rect(0, 0, 60, h));
  mid_->setFrame(ui::Rect(60, 0, w > 120 ? w - 120 : 0, h));
  rig_->setFrame(ui::Rect(w > 60 ? w - 60 : 0, 0, 60, h));
}
