/*
 * Button keeps separate per-state maps for titles, title colours, shadow colours, images and
 * background images. Each setter stores or erases an entry and then calls refresh, which pushes
 * the current state's values into the title label and image view, hides whichever is empty, lays
 * them out at once and marks the button for redraw. A state with no entry of its own falls back
 * through lookup. Layout places the image and the title side by side inside the content rectangle.
 * drawContent only paints the background image.
 */
#include "platform/ui/button.h"

#include <algorithm>
#include <cmath>

#include "platform/base/sequence_checker.h"
#include "platform/ui/painter.h"

namespace ui {

// The subviews must exist before refresh, because refresh dereferences both of them.
Button::Button(Rect frame, ButtonType type) : Control(frame), type_(type) {
  LW_DCHECK_MAIN_THREAD();
  titleLabel_ = Label::create();
  titleLabel_->setFont(Font::systemFontOfSize(15));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setHidden(true);
  imageView_ = ImageView::create();
  imageView_->setContentMode(ContentMode::Center);
  imageView_->setHidden(true);
  addSubview(imageView_);
  addSubview(titleLabel_);
  refresh();
}

// Tries the exact state, then plain Selected when the selected bit is set, then Normal. For
// example, Highlighted|Selected (5) tries 5, then 4, then 0, while Disabled (2) tries 2 and then
// 0.
template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
  if (auto it = m.find(state); it != m.end()) return it->second;
  if (state & kControlStateSelected)
    if (auto it = m.find(kControlStateSelected); it != m.end()) return it->second;
  if (auto it = m.find(kControlStateNormal); it != m.end()) return it->second;
  return std::nullopt;
}

// A nullopt erases this state's entry so lookup falls back to another state; an empty string is
// stored, and refresh then hides the label.
void Button::setTitle(std::optional<std::string> title, unsigned state) {
  LW_DCHECK_MAIN_THREAD();
  if (title)
    titles_[state] = std::move(*title);
  else
    titles_.erase(state);
  refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
  LW_DCHECK_MAIN_THREAD();
  return lookup(titles_, state);
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
  LW_DCHECK_MAIN_THREAD();
  if (color)
    titleColors_[state] = *color;
  else
    titleColors_.erase(state);
  refresh();
}

void Button::setTitleShadowColor(std::optional<Color> color, unsigned state) {
  LW_DCHECK_MAIN_THREAD();
  if (color)
    titleShadowColors_[state] = *color;
  else
    titleShadowColors_.erase(state);
  refresh();
}

std::optional<Color> Button::titleShadowColorForState(unsigned state) const {
  LW_DCHECK_MAIN_THREAD();
  return lookup(titleShadowColors_, state);
}

Color Button::titleColorForState(unsigned state) const {
  LW_DCHECK_MAIN_THREAD();
  if (auto c = lookup(titleColors_, state)) return *c;
  // Without a stored colour, System buttons get 50% grey when disabled and a fixed blue otherwise;
  // other types get white.
  if (type_ == ButtonType::System)
    return (state & kControlStateDisabled) ? Color::colorWithWhite(0.5, 1)
                                           : Color::colorWithRed(0, 122 / 255.0, 1, 1);
  return Color::whiteColor();
}

void Button::setImage(ImagePtr image, unsigned state) {
  LW_DCHECK_MAIN_THREAD();
  if (image)
    images_[state] = std::move(image);
  else
    images_.erase(state);
  refresh();
}

ImagePtr Button::imageForState(unsigned state) const {
  LW_DCHECK_MAIN_THREAD();
  // Null when neither the state nor its fallbacks have an image.
  return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(ImagePtr image, unsigned state) {
  LW_DCHECK_MAIN_THREAD();
  if (image)
    backgrounds_[state] = std::move(image);
  else
    backgrounds_.erase(state);
  refresh();
}

ImagePtr Button::backgroundImageForState(unsigned state) const {
  LW_DCHECK_MAIN_THREAD();
  return lookup(backgrounds_, state).value_or(nullptr);
}

void Button::setContentEdgeInsets(const EdgeInsets& e) {
  LW_DCHECK_MAIN_THREAD();
  contentInsets_ = e;
  refresh();
}
void Button::setTitleEdgeInsets(const EdgeInsets& e) {
  LW_DCHECK_MAIN_THREAD();
  titleInsets_ = e;
  refresh();
}
void Button::setImageEdgeInsets(const EdgeInsets& e) {
  LW_DCHECK_MAIN_THREAD();
  imageInsets_ = e;
  refresh();
}

void Button::stateDidChange() {
  // Refreshing first puts the new state's content in place before Control schedules layout and
  // display.
  refresh();
  Control::stateDidChange();
}

void Button::boundsSizeDidChange() {
  refresh();
  Control::boundsSizeDidChange();
}

void Button::refresh() {
  auto title = currentTitle();
  titleLabel_->setText(title.value_or(""));
  titleLabel_->setTextColor(currentTitleColor());
  titleLabel_->setShadowColor(titleShadowColorForState(state()));
  // The label is hidden for both a missing and an empty title, so layout gives it no space.
  titleLabel_->setHidden(!title || title->empty());
  auto image = currentImage();
  imageView_->setImage(image);
  imageView_->setHidden(!image);
  layoutSubviews();
  setNeedsDisplay();
}

void Button::layoutSubviews() {
  LW_DCHECK_MAIN_THREAD();
  Rect content = bounds().insetBy(contentInsets_);
  // The image at its point size, shrunk to the content rectangle when it is larger.
  Size img = imageView_->isHidden() ? Size{} : imageView_->image()->size();
  // The max with 0 keeps sizes non-negative when the content insets exceed the bounds.
  img.width = std::min(img.width, std::max(0.0, content.width()));
  img.height = std::min(img.height, std::max(0.0, content.height()));
  Size txt = titleLabel_->isHidden() ? Size{} : titleLabel_->sizeThatFits(Size{0, 0});
  // The title never grows wider than the room the image leaves.
  txt.width = std::max(0.0, std::min(txt.width, content.width() - img.width));
  txt.height = std::min(txt.height, std::max(0.0, content.height()));
  // Example: content 100x40 with a 20x20 image and a 50x18 title, centred, gives total 70 and x
  // 15. The image lands at (15, 10) and the title at (35, 11).
  double total = img.width + txt.width;
  double x;
  switch (contentHorizontalAlignment()) {
    case ControlContentHorizontalAlignment::Left:
      x = content.x();
      break;
    case ControlContentHorizontalAlignment::Right:
      x = content.maxX() - total;
      break;
    default:
      x = content.x() + (content.width() - total) / 2;
      break;
  }
  auto yFor = [&](double h) {
    switch (contentVerticalAlignment()) {
      case ControlContentVerticalAlignment::Top:
        return content.y();
      case ControlContentVerticalAlignment::Bottom:
        return content.maxY() - h;
      default:
        return content.y() + (content.height() - h) / 2;
    }
  };
  // Fill with no image gives the title the whole content rectangle; Fill with an image centres
  // like the default case.
  if (contentHorizontalAlignment() == ControlContentHorizontalAlignment::Fill && img.width == 0) {
    titleLabel_->setFrame(content.insetBy(titleInsets_));
  } else {
    // Image and title insets shrink each computed frame; they do not move the other item.
    imageView_->setFrame(Rect(x, yFor(img.height), img.width, img.height).insetBy(imageInsets_));
    titleLabel_->setFrame(Rect(x + img.width, yFor(txt.height), txt.width, txt.height).insetBy(titleInsets_));
  }
}

// The passed size is ignored. The result uses the unclamped image size and the title's natural
// size; for example, a 20x20 image, a 50x18 title and insets of 5 on every side give 80x30.
Size Button::sizeThatFits(Size) const {
  LW_DCHECK_MAIN_THREAD();
  Size img = currentImage() ? currentImage()->size() : Size{};
  Size txt = titleLabel_->isHidden() ? Size{} : titleLabel_->sizeThatFits(Size{0, 0});
  return {img.width + txt.width + contentInsets_.left + contentInsets_.right,
          std::max(img.height, txt.height) + contentInsets_.top + contentInsets_.bottom};
}

void Button::drawContent(Painter& painter) const {
  LW_DCHECK_MAIN_THREAD();
  // The background is stretched to the bounds; nothing is drawn when no state has one.
  if (auto bg = currentBackgroundImage()) painter.drawImage(*bg, bounds());
}

}  // namespace ui
