/*
 * Builds the about screen and handles its taps. Every button is made through button(), which
 * routes touch-up to onClick(ui::Control&), where the button's tag picks the action. The follow
 * panel lives in _wxView, a full-screen button that buildPanel builds once. Opening adds it to the
 * window and slides it up. Closing slides it down and removes it in the animation's completion,
 * and copying then runs weixinShare after the same 0.3 s.
 */
#include "src/screens/AboutUsVC.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/timer.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "src/Config/ZQUtil.h"
#include "src/app/base/AppSettings.h"
#include "src/app/base/ZQToast.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQSize.h"
#include "src/screens/ControlTarget.h"
#include "src/screens/WebviewVC.h"
#include "src/wechat/WXApi.h"

namespace {

// The URL scheme that is opened once WeChat is known to be installed and to support the API.
constexpr const char* kWeChatScheme = "weixin://";

}  // namespace

void AboutUsVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  initNavBar();
  initView();
}

void AboutUsVC::initNavBar() {
  LW_DCHECK_MAIN_THREAD();
  initNavbar();
  _navBar->setLeftTitle(ZQFont::kBackGlyph);
  _navBar->setMiddleTitle("关于");
}

// Only tag 1 from the title bar pops back; other tags do nothing.
void AboutUsVC::onClick(TitleBar&, int tag) {
  LW_DCHECK_MAIN_THREAD();
  if (tag != 1) return;
  if (auto nav = navigationController()) nav->popViewController(true);
}

std::shared_ptr<ui::Button> AboutUsVC::button(ui::Rect frame, int tag) {
  auto b = ui::Button::create(ui::ButtonType::Custom, frame);
  b->setTag(tag);
  addClickTarget(*b, *this, &AboutUsVC::onClick);
  return b;
}

void AboutUsVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  auto sc = ui::ScrollView::create(ui::Rect(0, 64, W, H - 64));
  sc->setBackgroundColor(ZQColor::hex("f0f0f0"));
  view()->addSubview(sc);

  auto logo = ui::ImageView::create(ui::Rect(W / 2 - 30, 20, 60, 60));
  logo->setImage(ui::Image::imageNamed("logo_57"));
  logo->layer().cornerRadius = 5;
  logo->layer().masksToBounds = true;
  sc->addSubview(logo);

  // nh is the height of the product name at font size 16 within the screen width, and it spaces
  // the two text lines and the rows below them: with nh 20, the name sits at 90, the version at
  // 116 and the rows at 146 and 206.
  const double nh = ZQSize::getFontSize(16, std::string(kProductName), W).height;
  auto centred = [&](ui::Rect frame, const std::string& text) {
    auto l = ui::Label::create(frame);
    l->setText(text);
    l->setFont(ui::Font::systemFontOfSize(16));
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setTextColor(ZQColor::hex("35cdef"));
    sc->addSubview(l);
  };
  centred(ui::Rect(0, 90, W, nh), kProductName);
  centred(ui::Rect(0, 96 + nh, W, nh), "当前版本:" + ZQUtil::appVersion());

  for (int i = 0; i < 2; ++i) {
    // The tags come out as kAboutFeedbackTag and kAboutFeedbackTag + 1, which equals
    // kAboutFollowTag, so onClick can tell the two rows apart.
    auto row = button(ui::Rect(0, 106 + 2 * nh + 60 * i, W, 60), kAboutFeedbackTag + i);
    row->setBackgroundColor(ui::Color::whiteColor());
    auto name = ui::Label::create(ui::Rect(20, 0, 150, 60));
    name->setText(i == 0 ? "意见反馈" : "关注我们");
    row->addSubview(name);
    auto arrow = ui::ImageView::create(ui::Rect(W - 30, 20, 20, 20));
    arrow->setImage(ui::Image::imageNamed("item_arrow.png"));
    row->addSubview(arrow);
    if (i == 1) {
      // Spans the row up to W - 30 and is right-aligned, so the id ends just before the arrow.
      auto id = ui::Label::create(ui::Rect(0, 0, W - 30, 60));
      id->setBackgroundColor(ui::Color::clearColor());
      id->setTextAlignment(ui::TextAlignment::Right);
      id->setTextColor(ZQColor::hex("b5b5b5"));
      id->setFont(ui::Font::systemFontOfSize(14));
      id->setText("微信号：" + AppSettings::weChatPublicAccount().value_or(""));
      row->addSubview(id);
    }
    auto line = ui::View::create(ui::Rect(0, 59.4, W, 0.6));
    line->setBackgroundColor(ZQColor::hex("dedede"));
    row->addSubview(line);
    sc->addSubview(row);
  }
}

// 0 until buildPanel has run.
double AboutUsVC::panelHeight() const {
  auto panel = _wxView ? _wxView->viewWithTag(kAboutPanelTag) : nullptr;
  return panel ? panel->frame().height() : 0;
}

void AboutUsVC::buildPanel() {
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  ++panelsBuilt_;
  // The full-screen layer is itself a close button, so a tap on the layer around the panel closes
  // it as well.
  _wxView = button(ui::Rect(0, 0, W, H), kAboutCloseTag);
  _wxView->setBackgroundColor(ZQColor::hex("00000000"));
  auto panel = ui::View::create();
  panel->setTag(kAboutPanelTag);
  panel->setBackgroundColor(ZQColor::hex("a0000000"));
  auto close = button(ui::Rect(W - 40, 10, 30, 30), kAboutCloseTag);
  close->setImage(ui::Image::imageNamed("icon_delete3.png"), ui::kControlStateNormal);
  close->setImageEdgeInsets({0, 8, 8, 0});
  panel->addSubview(close);
  auto picture = ui::Image::imageNamed("aboutus_wx.png");
  const ui::Size size = picture ? picture->size() : ui::Size{};
  // Scales the picture to 240 points wide and keeps its aspect: a 300 by 360 picture gives ph 288
  // and a panel 418 tall; a missing picture gives 0.
  const double ph = size.width > 0 ? 240 * size.height / size.width : 0;
  auto qr = ui::ImageView::create(ui::Rect(W / 2 - 120, 40, 240, ph));
  qr->setImage(picture);
  panel->addSubview(qr);
  auto copy = button(ui::Rect(W / 2 - 100, ph + 70, 200, 40), kAboutCopyTag);
  copy->layer().cornerRadius = 20;
  copy->setBackgroundColor(ZQColor::hex("35cdef"));
  copy->setTitle(std::string("复制公众号"), ui::kControlStateNormal);
  copy->setTitleColor(ZQColor::hex("ffffff"), ui::kControlStateNormal);
  panel->addSubview(copy);
  // Anchored to the screen bottom, at H - (ph + 130) inside the layer.
  panel->setFrame(ui::Rect(0, H - (ph + 130), W, ph + 130));
  _wxView->addSubview(panel);
}

void AboutUsVC::onClick(ui::Control& sender) {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  auto window = view()->window();
  switch (sender.tag()) {
    case kAboutFeedbackTag: {
      auto base = AppSettings::memberBaseURL();
      if (!base) return;
      auto web = std::make_shared<WebviewVC>();
      web->setUrl(ZQUtil::Connect(*base, "/app/user/fadeback"));
      web->setTitle("意见反馈");
      if (auto nav = navigationController()) nav->pushViewController(web, true);
      return;
    }
    case kAboutFollowTag: {
      // Starting the layer p lower puts the panel's top exactly at H, just off screen, so the
      // panel slides up into place.
      if (!_wxView) buildPanel();
      if (window) window->addSubview(_wxView);
      const double p = panelHeight();
      startAnimation(_wxView, ui::Rect(0, p, W, H), ui::Rect(0, 0, W, H), 0.3f, nullptr);
      return;
    }
    case kAboutCloseTag:
    case kAboutCopyTag: {
      // There is nothing to close before the panel has been built.
      if (!_wxView) return;
      if (window) window->addSubview(_wxView);
      const double p = panelHeight();
      std::weak_ptr<AboutUsVC> self = std::static_pointer_cast<AboutUsVC>(shared_from_this());
      // The completion holds the screen weakly, so a screen that is gone before the animation ends
      // is not touched; removal waits until the slide has finished.
      startAnimation(_wxView, ui::Rect(0, 0, W, H), ui::Rect(0, p, W, H), 0.3f, [self] {
        if (auto s = self.lock()) s->onRemove();
      });
      // The 0.3 s delay matches the closing animation, so WeChat opens after the panel has gone.
      if (sender.tag() == kAboutCopyTag)
        base::performAfterDelay(std::weak_ptr<void>(shared_from_this()), 0.3, [self] {
          if (auto s = self.lock()) s->weixinShare();
        });
      return;
    }
  }
}

void AboutUsVC::onRemove() {
  LW_DCHECK_MAIN_THREAD();
  if (_wxView) _wxView->removeFromSuperview();
}

void AboutUsVC::weixinShare() {
  LW_DCHECK_MAIN_THREAD();
  // The id is copied before the checks, so it reaches the pasteboard even when a toast follows.
  device::Pasteboard::general()->setString(AppSettings::weChatPublicAccount().value_or(""));
  auto& app = ui::Application::sharedApplication();
  auto window = view()->window();
  if (!WXApi::isWXAppInstalled()) {
    ZQToast::showText("您还没有安装微信客户端！", window);
    return;
  }
  if (!WXApi::isWXAppSupportApi()) {
    ZQToast::showText("您当前的微信版本过低，不支持分享！", window);
    return;
  }
  // When the scheme cannot be opened, nothing more happens.
  if (app.canOpenURL(kWeChatScheme)) app.openURL(kWeChatScheme);
}
