#include "src/screens/InviteRegisterVC.h"

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/UserManager.h"
#include "src/Config/ZQUtil.h"
#include "src/ZqUtils/ZQImage.h"
#include "src/app/base/AppSettings.h"
#include "src/app/widgets/ZQButton.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQLabel.h"
#include "src/app/widgets/ZQSize.h"
#include "src/models/User.h"
#include "src/screens/ControlTarget.h"
#include "src/screens/SMSInviteVC.h"
#include "src/screens/ShareContent.h"
#include "src/screens/UserLoginVC.h"
#include "src/wechat/WXApi.h"
#include "src/wechat/WXApiObject.h"

namespace {

struct Road {
  const char* frame;
  const char* picture;
  const char* icon;
  const char* title;
  const char* normal;
  const char* highlighted;
  const char* description;
};
constexpr Road kRoads[] = {
    {"find_frame_weixin.png", "find_image_weixin.png", "find_icon_weixin.png", "微信邀请", "8ed400", "79b500",
     "通过微信邀请朋友"},
    {"find_frame_sms.png", "find_image_sms.png", "find_icon_sms.png", "短信邀请", "35cdfe", "2eb3de",
     "短信将由小翎系统发出，您的手机不会产生任何费用"},
};

}  // namespace

InviteRegisterVC::~InviteRegisterVC() {
  if (logoTask_) logoTask_->cancel();
}

double InviteRegisterVC::widthAtHeight(const ui::ImagePtr& picture, double height) {
  LW_DCHECK_MAIN_THREAD();
  if (!picture || picture->size().height <= 0) return 0;
  return height * picture->size().width / picture->size().height;
}

void InviteRegisterVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  initNavBar();
  initView();
}

void InviteRegisterVC::initNavBar() {
  LW_DCHECK_MAIN_THREAD();
  initNavbar();
  _navBar->setLeftTitle(ZQFont::kBackGlyph);
  _navBar->setMiddleTitle("邀请注册");
}

void InviteRegisterVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  _sc = ui::ScrollView::create(ui::Rect(0, 64, W, H - 64));
  _sc->setBackgroundColor(ZQColor::hex("f0f0f0"));
  view()->addSubview(_sc);
  for (int i = 0; i < 2; ++i) {
    const Road& road = kRoads[i];
    const double y = 15 + 150 * i;
    auto strip = ui::View::create(ui::Rect(6, y + 110, W - 12, 20));
    strip->setBackgroundColor(ZQColor::hex("dcdcdc"));
    strip->layer().cornerRadius = 5;
    strip->layer().borderWidth = 1;
    strip->layer().borderColor = ZQColor::hex("c7c7c7");
    _sc->addSubview(strip);

    auto card = ui::ImageView::create(ui::Rect(15, y, W - 30, 120));
    card->setImage(ui::Image::imageNamed(road.frame));
    card->setUserInteractionEnabled(true);
    _sc->addSubview(card);

    auto pictureImage = ui::Image::imageNamed(road.picture);
    const double pw = widthAtHeight(pictureImage, 50);
    auto picture = ui::ImageView::create(ui::Rect(12, 12, pw, 50));
    picture->setImage(pictureImage);
    card->addSubview(picture);

    const ui::Rect buttonFrame(pw + 24, 12, W - 66 - pw, 50);
    auto button = ZQButton::create(buttonFrame);
    button->setTag(kWeChatTag + i);
    button->layer().cornerRadius = 5;
    button->setClipsToBounds(true);
    const ui::Rect bounds(0, 0, buttonFrame.size.width, buttonFrame.size.height);
    button->setBackgroundImage(Compress::createImageWithColor(ZQColor::hex(road.normal), bounds),
                               ui::kControlStateNormal);
    button->setBackgroundImage(Compress::createImageWithColor(ZQColor::hex(road.highlighted), bounds),
                               ui::kControlStateHighlighted);
    addClickTarget(*button, *this, &InviteRegisterVC::onClick);
    const double bw = bounds.size.width, bh = bounds.size.height;
    const ui::Size ts = ZQSize::getFontSize(16, std::string(road.title), 140);
    auto icon = ui::ImageView::create(ui::Rect(bw / 2 - (ts.width + 31) / 2, bh / 2 - 13, 26, 26));
    icon->setImage(ui::Image::imageNamed(road.icon));
    button->addSubview(icon);
    auto label =
        ui::Label::create(ui::Rect(icon->frame().origin.x + 31, bh / 2 - ts.height / 2, ts.width, ts.height));
    label->setText(road.title);
    label->setFont(ui::Font::systemFontOfSize(16));
    label->setTextColor(ZQColor::hex("ffffff"));
    button->addSubview(label);
    card->addSubview(button);

    auto description = ZQLabel::create(ui::Rect(12, 74, W - 54, 46));
    description->setText(road.description);
    description->setFont(ui::Font::systemFontOfSize(14));
    description->setTextColor(ZQColor::hex("444444"));
    description->setLineBreakMode(ui::LineBreakMode::ByWordWrapping);
    description->setNumberOfLines(0);
    description->setLineSpace(5);
    description->setUnderLineHidden(false);
    card->addSubview(description);
  }
}

void InviteRegisterVC::onClick(TitleBar&, int tag) {
  LW_DCHECK_MAIN_THREAD();
  if (tag != 1) return;
  if (auto nav = navigationController()) nav->popViewController(true);
}

void InviteRegisterVC::onClick(ui::Control& sender) {
  LW_DCHECK_MAIN_THREAD();
  auto nav = navigationController();
  if (sender.tag() == kWeChatTag) {
    if (!UserManager::sharedManager()->checkUserIsLogin()) {
      if (nav) nav->pushViewController(std::make_shared<UserLoginVC>(), true);
      return;
    }
    return sendWeChatInvitation();
  }
  if (sender.tag() == kSMSTag && nav) {
    auto sms = std::make_shared<SMSInviteVC>();
    sms->setActId(actId_);
    nav->pushViewController(sms, true);
  }
}

void InviteRegisterVC::sendWeChatInvitation() {
  auto base = AppSettings::registerBaseURL();
  auto user = UserManager::sharedManager()->getCurrentUser();
  if (!base || !user) return;
  const std::string page =
      *base + base::format("/user/register_push?uid=%d&actid=%d", static_cast<int>(user->userId()), actId_);
  if (logoTask_) logoTask_->cancel();
  std::weak_ptr<InviteRegisterVC> self = std::static_pointer_cast<InviteRegisterVC>(shared_from_this());
  logoTask_ = ShareContent::fetchThumbnail([self, page](std::optional<base::Data> thumbnail) {
    auto s = self.lock();
    if (!s) return;
    s->logoTask_.reset();
    auto object = WXWebpageObject::object();
    object->webpageUrl = page;
    auto message = WXMediaMessage::message();
    message->title = ShareContent::kTitle;
    message->description = ShareContent::kDescription;
    message->mediaObject = object;
    if (thumbnail) message->thumbData = *thumbnail;
    auto req = std::make_shared<SendMessageToWXReq>();
    req->bText = false;
    req->scene = kSceneChat;
    req->message = message;
    (void)WXApi::sendReq(req);
  });
}
