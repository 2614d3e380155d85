/*
 * Replaces the navigation bar's title and left button with new subviews. Earlier ones are found by
 * their tags and removed first. Then a centred bold label and a custom button wired to leftAction
 * are added.
 */
#include "src/WeiboSDK/widgets/WBSDKNavigationBar.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace {
constexpr int kTitleTag = 91401;
constexpr int kLeftTag = 91402;
}  // namespace

void wbsdk_setNavigationBarItems(ui::NavigationController& nav, const std::string& title,
                                 const std::string& leftTitle, std::function<void()> leftAction) {
  LW_DCHECK_MAIN_THREAD();
  auto bar = nav.navigationBar();
  for (int tag : {kTitleTag, kLeftTag})
    if (auto old = bar->viewWithTag(tag)) old->removeFromSuperview();
  const ui::Rect b = bar->bounds();
  // The title leaves 70 points on each side: on a 375-wide bar it is 375 - 140 = 235 wide, clear
  // of the button, which spans x 8 to 68.
  auto label = ui::Label::create(ui::Rect(70, 0, b.width() - 140, b.height()));
  label->setTag(kTitleTag);
  label->setText(title);
  label->setFont(ui::Font::boldSystemFontOfSize(17));
  label->setTextAlignment(ui::TextAlignment::Center);
  bar->addSubview(label);
  auto button = ui::Button::create(ui::ButtonType::Custom, ui::Rect(8, 0, 60, b.height()));
  button->setTag(kLeftTag);
  button->setTitle(leftTitle, ui::kControlStateNormal);
  button->setTitleColor(ui::Color::colorWithRed(0, 122 / 255.0, 1, 1), ui::kControlStateNormal);
  button->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
  // The action is moved into the closure and runs on touch-up inside.
  button->addAction([action = std::move(leftAction)](ui::Control&) { action(); },
                    ui::kControlEventTouchUpInside);
  bar->addSubview(button);
}
