/*
 * Builds the three part buttons once, then lays each out by its text or image against the screen
 * width. Every per-part operation goes through part(), which hands back references to that part's
 * stored title, image name and button, plus a copy of its font size, so writes through the result
 * change the bar. The title and image setters expect the buttons the constructor creates. A tap is
 * mapped from the sender's identity to a tag and passed to the delegate.
 */
#include "src/app/widgets/ZQNavBar.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/image.h"
#include "src/Config/ZQUtil.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQSize.h"

ZQNavBar::ZQNavBar(ui::Rect frame) : ui::View(frame) {
  LW_DCHECK_MAIN_THREAD();
  initMidView();
  initRigView();
  initLefView();
  if (auto c = ZQColor::ColorWithString("35cdef")) setBackgroundColor(*c);
  // The button already exists here, so this only sets the white title colour.
  setMidTitleColor("ffffff");
}

ZQNavBar::PartRefs ZQNavBar::part(Part p) {
  switch (p) {
    case Part::Middle:
      return {_midTitle, _midImage, _midView, midSize};
    case Part::Left:
      return {_lefTitle, _lefImage, _lefView, lefSize};
    case Part::Right:
      break;
  }
  return {_rigTitle, _rigImage, _rigView, rigSize};
}

void ZQNavBar::initMidView() {
  initPart(Part::Middle);
}
void ZQNavBar::initRigView() {
  initPart(Part::Right);
}
void ZQNavBar::initLefView() {
  initPart(Part::Left);
}

void ZQNavBar::initPart(Part p) {
  auto refs = part(p);
  // A part whose button already exists is left as it is, so repeated calls are harmless.
  if (refs.button) return;
  auto button = ui::Button::create();
  // Only the left part uses the icon font, so its title can hold the back glyph.
  button->titleLabel()->setFont(p == Part::Left ? ZQFont::fontByIcon(refs.size) : ZQFont::font(refs.size));
  // The bar owns its buttons, so their actions may hold the bar.
  button->addAction([this](ui::Control& sender) { onClick(sender); }, ui::kControlEventTouchUpInside);
  addSubview(button);
  refs.button = std::move(button);
}

ui::Rect ZQNavBar::frameFor(Part p, double width) const {
  const double W = ZQUtil::getWidth();
  // With topNap 4 the part is 36 points high.
  const double h = 44 - 2 * topNap;
  switch (p) {
    case Part::Middle:
      // Centred on the screen width: W 375 and width 100 give x 137.5.
      return ui::Rect(W / 2 - width / 2, topNap, width, h);
    case Part::Left:
      return ui::Rect(10, topNap, width, h);
    case Part::Right:
      break;
  }
  // Right-aligned 10 points in: W 375 and width 100 give x 265.
  return ui::Rect(W - 10 - width, topNap, width, h);
}

void ZQNavBar::setTitle(Part p, const std::optional<std::string>& title) {
  auto refs = part(p);
  refs.title = title.value_or("");
  const double W = ZQUtil::getWidth();
  // The part's size is truncated to an int for measuring, and the text wraps within W - 120 (255
  // on a 375-point screen).
  const double tw = ZQSize::getFontSize(static_cast<int>(refs.size), refs.title, W - 120).width;
  // The middle text gets 4 points of air on each side.
  ui::Rect frame = p == Part::Middle ? frameFor(p, tw + 8) : frameFor(p, tw);
  refs.button->setFrame(frame);
  refs.button->setTitle(refs.title, ui::kControlStateNormal);
}

void ZQNavBar::setImage(Part p, const std::optional<std::string>& name) {
  auto refs = part(p);
  // The stored name is cleared first, so a missing name, or one naming no image, leaves no
  // recorded image.
  refs.image.reset();
  if (!name) return;
  refs.image = name;
  ui::ImagePtr image = ui::Image::imageNamed(*name);
  if (!image) {
    refs.button->setBackgroundColor(ui::Color::clearColor());
    return;
  }
  // Only a textless part is resized: a 60 x 30 image at height 36 gives width 72; a zero-height
  // image gives width 0.
  if (!refs.title || refs.title->empty()) {
    const double h = 44 - 2 * topNap;
    const ui::Size s = image->size();
    refs.button->setFrame(frameFor(p, s.height > 0 ? s.width / s.height * h : 0));
  }
  refs.button->setBackgroundImage(image, ui::kControlStateNormal);
}

void ZQNavBar::setTitleColor(Part p, const std::optional<std::string>& color) {
  initPart(p);
  if (!color) return;
  // A colour text that names no colour is passed on as none.
  part(p).button->setTitleColor(ZQColor::ColorWithString(*color), ui::kControlStateNormal);
}

void ZQNavBar::setMiddleTitle(const std::optional<std::string>& title) {
  LW_DCHECK_MAIN_THREAD();
  setTitle(Part::Middle, title);
}
void ZQNavBar::setLeftTitle(const std::optional<std::string>& title) {
  LW_DCHECK_MAIN_THREAD();
  setTitle(Part::Left, title);
}
void ZQNavBar::setRightTitle(const std::optional<std::string>& title) {
  LW_DCHECK_MAIN_THREAD();
  setTitle(Part::Right, title);
}
void ZQNavBar::setMiddleImage(const std::optional<std::string>& name) {
  LW_DCHECK_MAIN_THREAD();
  setImage(Part::Middle, name);
}
void ZQNavBar::setLeftImage(const std::optional<std::string>& name) {
  LW_DCHECK_MAIN_THREAD();
  setImage(Part::Left, name);
}
void ZQNavBar::setRightImage(const std::optional<std::string>& name) {
  LW_DCHECK_MAIN_THREAD();
  setImage(Part::Right, name);
}
void ZQNavBar::setMidTitleColor(const std::optional<std::string>& color) {
  LW_DCHECK_MAIN_THREAD();
  setTitleColor(Part::Middle, color);
}
void ZQNavBar::setLefTitleColor(const std::optional<std::string>& color) {
  LW_DCHECK_MAIN_THREAD();
  setTitleColor(Part::Left, color);
}
void ZQNavBar::setRigTitleColor(const std::optional<std::string>& color) {
  LW_DCHECK_MAIN_THREAD();
  setTitleColor(Part::Right, color);
}

void ZQNavBar::setMiddleTitle(const std::optional<std::string>& title, const std::optional<std::string>& bg) {
  LW_DCHECK_MAIN_THREAD();
  setMiddleTitle(title);
  setMiddleImage(bg);
}
void ZQNavBar::setLeftTitle(const std::optional<std::string>& title, const std::optional<std::string>& bg) {
  LW_DCHECK_MAIN_THREAD();
  setLeftTitle(title);
  setLeftImage(bg);
}
void ZQNavBar::setRightTitle(const std::optional<std::string>& title, const std::optional<std::string>& bg) {
  LW_DCHECK_MAIN_THREAD();
  setRightTitle(title);
  setRightImage(bg);
}

void ZQNavBar::onClick(ui::Control& sender) {
  int tag;
  // The sender is matched by address against the three buttons; any other control is ignored.
  if (&sender == _midView.get())
    tag = kMiddleTag;
  else if (&sender == _lefView.get())
    tag = kLeftTag;
  else if (&sender == _rigView.get())
    tag = kRightTag;
  else
    return;
  // The delegate may drop the screen (and so this bar) while it handles the tap.
  auto keep = weak_from_this().lock();
  if (auto d = delegate()) d->onClick(*this, tag);
}
