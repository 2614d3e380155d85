// The login facade's head picture road against the world's Open API host over TLS, on a 320 x 480
// phone with the virtual clock: the pixel limit and its refusal, the screen in the kit's window or
// handed to the app (and NO when it cannot show), the nickname looked up for the screen, the cut-out
// reaching the world as PNG or JPEG, the -1 fallback, and the close 0.1 s after the screen is done.
#include <gtest/gtest.h>

#include <random>

#include "platform/base/clock.h"
#include "platform/device/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/test_driver.h"
#include "src/Libs/Reachability/Reachability.h"
#include "src/RavuzozOvirIvu_IOS/headpic/TCUiKit.h"
#include "tests/src/RavuzozOvirIvu_IOS/qq_openapi_env.h"

namespace {

ui::ImagePtr flat(int w, int h) {
  return ui::Image::create(w, h, 1, std::vector<uint32_t>(static_cast<size_t>(w) * h, 0xFF3366CCu), false);
}

ui::ImagePtr noise(int w, int h) {
  std::mt19937 random(11);
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (auto& p : pixels) p = 0xFF000000u | (random() & 0xFFFFFFu);
  return ui::Image::create(w, h, 1, std::move(pixels), false);
}

std::shared_ptr<base::Dictionary> headPic(ui::ImagePtr picture, std::optional<std::string> fileName = {}) {
  auto params = base::Dictionary::create();
  if (picture) params->setObject(ui::imageValue(std::move(picture)), base::Value("pic"));
  if (fileName) params->setObject(base::Value(*fileName), base::Value("filename"));
  return params;
}

class Closer : public OpenApiRecorder {
 public:
  void rezevazOAuthDoCloseViewController(RezevazOAuth&,
                                         const std::shared_ptr<ui::ViewController>& s) override {
    closes.push_back(s);
  }
  std::vector<std::shared_ptr<ui::ViewController>> closes;
};

class RezevazOAuthHeadPicTest : public QQOpenApiTest {
 protected:
  void SetUp() override {
    QQOpenApiTest::SetUp();
    ReachabilityEnvironment::setCurrent(reach_);
    device::Environment::shared().setScreen({320, 480, 2});
    ui::Application::sharedApplication().reset();
    app_ = ui::Window::create();
    app_->makeKeyAndVisible();
    recorder_ = closer_;
    oauth_->setSessionDelegate(closer_);
  }
  void TearDown() override {
    oauth_.reset();
    app_->setHidden(true);
    device::Environment::shared().reset();
    ReachabilityEnvironment::setCurrent(nullptr);
    ui::Application::sharedApplication().reset();
    QQOpenApiTest::TearDown();
  }
  std::shared_ptr<SetHeadImageViewController> windowScreen() const {
    auto kit = oauth_->tcUiKit();
    return kit && kit->window()
               ? std::dynamic_pointer_cast<SetHeadImageViewController>(kit->window()->rootViewController())
               : nullptr;
  }
  bool runUntil(const std::function<bool()>& done) {
    return driver_.runUntil(done, std::chrono::seconds(20));
  }
  std::vector<std::string> replyNames() const {
    std::vector<std::string> names;
    for (const auto& [name, r] : recorder_->replies) names.push_back(name);
    return names;
  }
  // Shows `picture` in the kit's window and waits until the screen holds it and the world's nickname.
  std::shared_ptr<SetHeadImageViewController> show(ui::ImagePtr picture,
                                                   std::optional<std::string> fileName) {
    EXPECT_TRUE(oauth_->setUserHeadpic(headPic(std::move(picture), std::move(fileName))));
    std::shared_ptr<SetHeadImageViewController> screen;
    EXPECT_TRUE(runUntil([&] {
      screen = windowScreen();
      return screen && screen->image() && screen->nick() && !screen->nick()->empty();
    }));
    return screen;
  }
  // Taps select; the upload's answer reaches the screen.
  void choose(SetHeadImageViewController& screen) {
    driver_.tap(*screen.selectBtn());
    driver_.advance(0.02);
    EXPECT_TRUE(runUntil([&] { return !screen.isSetUserPic(); }));
  }

  base::VirtualClock clock_;
  ui::TestDriver driver_;
  std::shared_ptr<StaticReachabilityEnvironment> reach_ = std::make_shared<StaticReachabilityEnvironment>();
  std::shared_ptr<ui::Window> app_;
  std::shared_ptr<Closer> closer_ = std::make_shared<Closer>();
};

TEST_F(RezevazOAuthHeadPicTest, PixelLimitAndRefusal) {
  struct Case {
    int w, h;  // 0: no picture
    bool shown;
  } cases[] = {{3264, 2448, true}, {3265, 2448, false}, {3264, 2449, false}, {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    recorder_->replies.clear();
    std::shared_ptr<ui::ViewController> screen;
    ASSERT_TRUE(oauth_->setUserHeadpic(headPic(c.w ? flat(c.w, c.h) : nullptr), &screen));
    EXPECT_EQ(screen != nullptr, c.shown);
    if (c.shown) {
      EXPECT_EQ(screen, oauth_->tcUiKit()->headImageViewController());
      EXPECT_TRUE(recorder_->replies.empty());
    } else {
      // Heard at once, before anything is sent.
      ASSERT_EQ(replyNames(), std::vector<std::string>{"setUserHeadpicResponse"});
      const auto& refused = recorder_->replies[0].second;
      EXPECT_EQ(refused->retCode, 1);
      EXPECT_EQ(refused->detailRetCode, 65536);
      EXPECT_EQ(refused->errorMsg, "设置头像图片过大, 需要小于(3264 * 2448)");
    }
  }
  EXPECT_FALSE(oauth_->setUserHeadpic(headPic(flat(64, 64)), nullptr)) << "nowhere to hand the screen";
  recorder_->replies.clear();
  oauth_->session().setExpirationDate(base::now() - 1);
  std::shared_ptr<ui::ViewController> screen;
  EXPECT_FALSE(oauth_->setUserHeadpic(headPic(flat(64, 64)), &screen));
  EXPECT_FALSE(oauth_->setUserHeadpic(headPic(flat(4000, 4000))));
  EXPECT_FALSE(screen);
  EXPECT_TRUE(recorder_->replies.empty());
}

TEST_F(RezevazOAuthHeadPicTest, ScreenThatCannotShowAnswersNo) {
  ASSERT_TRUE(oauth_->setUserHeadpic(headPic(flat(640, 640))));
  auto window = oauth_->tcUiKit()->window();
  ASSERT_TRUE(window);
  // The kit's window shows one already: no second screen, and the host app is told so.
  EXPECT_FALSE(oauth_->setUserHeadpic(headPic(flat(640, 640))));
  EXPECT_EQ(oauth_->tcUiKit()->window(), window);
}

TEST_F(RezevazOAuthHeadPicTest, NicknameLookedUpForTheScreenAndCutOutUploaded) {
  struct Case {
    std::function<ui::ImagePtr()> picture;
    std::optional<std::string> fileName;
    std::string magic;  // the first bytes the world gets
    std::string sentName;
  } cases[] = {
      {[] { return flat(640, 640); }, "me.png", "\x89PNG", "me.png"},
      {[] { return noise(640, 640); }, std::nullopt, "\xFF\xD8", "qqPic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentName);
    oauth_->session().setUserNick(std::nullopt);
    recorder_->replies.clear();
    closer_->closes.clear();
    const size_t before = api_.calls("/user/set_user_face").size();
    auto screen = show(c.picture(), c.fileName);
    ASSERT_TRUE(screen);
    // The world's nickname reached the screen, not the session delegate.
    EXPECT_EQ(screen->nick(), "小翎<测试>");
    EXPECT_EQ(screen->nickLabel()->text(), "小翎<测试>");
    EXPECT_EQ(oauth_->session().userNick(), "小翎<测试>");
    EXPECT_TRUE(recorder_->replies.empty());

    choose(*screen);
    auto calls = api_.calls("/user/set_user_face");
    ASSERT_EQ(calls.size(), before + 1);
    const std::string& bytes = calls.back().files.at("picture");
    EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
    EXPECT_EQ(api_.userFace(hotspot::kQQLoopbackOpenId), bytes) << "kept as the user's head picture";
    EXPECT_NE(calls.back().body.find("filename=\"" + c.sentName + "\""), std::string::npos);
    // 640 x 640 shown at 320: the crop frame's 318 points are 636 pixels.
    auto sent = ui::Image::imageWithData(base::Data(bytes));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->pixelWidth(), 636);
    EXPECT_EQ(sent->pixelHeight(), 636);
    // The answer: the screen's success toast and the session delegate's reply.
    ASSERT_TRUE(screen->notify());
    EXPECT_EQ(screen->notify()->text(), SetHeadImageViewController::kSuccessText);
    ASSERT_EQ(replyNames(), std::vector<std::string>{"setUserHeadpicResponse"});
    EXPECT_EQ(recorder_->replies[0].second->retCode, 0);

    // The toast goes after 1.1 s, the screen asks to close, and 0.1 s later the window closes.
    driver_.advance(1.15);
    EXPECT_TRUE(oauth_->tcUiKit()->window()) << "the close waits for its timer";
    EXPECT_TRUE(closer_->closes.empty());
    driver_.advance(0.1);
    EXPECT_FALSE(oauth_->tcUiKit()->window());
    ASSERT_EQ(closer_->closes.size(), 1u);
    EXPECT_EQ(closer_->closes[0], nullptr) << "the kit's own window";
  }
  // A known nickname is not asked for again.
  const size_t lookups = api_.calls("/user/get_simple_userinfo").size();
  auto screen = show(flat(64, 64), std::nullopt);
  ASSERT_TRUE(screen);
  EXPECT_EQ(api_.calls("/user/get_simple_userinfo").size(), lookups);
}

TEST_F(RezevazOAuthHeadPicTest, EmptyCutOutFallsBackToTheMiddleSquare) {
  auto screen = show(flat(640, 480), std::nullopt);
  ASSERT_TRUE(screen);
  // The frame pushed off the picture: the first cut-out is empty, the facade answers -1 and the
  // screen sends the middle square (half the shorter side) instead.
  screen->scrollView()->setContentOffset({5000, 5000});
  choose(*screen);
  auto calls = api_.calls("/user/set_user_face");
  ASSERT_EQ(calls.size(), 1u);
  auto sent = ui::Image::imageWithData(base::Data(calls[0].files.at("picture")));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->pixelWidth(), 240);
  EXPECT_EQ(sent->pixelHeight(), 240);

  // Without a session nothing is sent either time: select is enabled again, no toast.
  EXPECT_EQ(oauth_->headPicture()->didFinishedSetUserLocalPic(*screen, nullptr, "x"), -1);
  driver_.advance(1.3);  // the success toast gone, the window closed
  ASSERT_FALSE(oauth_->tcUiKit()->window());
  screen = show(flat(640, 480), std::nullopt);
  ASSERT_TRUE(screen);
  oauth_->session().setExpirationDate(base::now() - 1);
  EXPECT_EQ(oauth_->headPicture()->didFinishedSetUserLocalPic(*screen, flat(64, 64), "x"), -1);
  driver_.tap(*screen->selectBtn());
  driver_.advance(0.02);
  EXPECT_TRUE(screen->selectBtn()->isEnabled());
  EXPECT_FALSE(screen->isSetUserPic());
  EXPECT_FALSE(screen->notify());
  EXPECT_EQ(api_.calls("/user/set_user_face").size(), 1u);
}

TEST_F(RezevazOAuthHeadPicTest, CancelClosesOnceAfterTheTimer) {
  // The app's own screen: its cancel closes it 0.1 s later, the delegate handed that screen.
  std::shared_ptr<ui::ViewController> handed;
  ASSERT_TRUE(oauth_->setUserHeadpic(headPic(flat(640, 640)), &handed));
  ASSERT_TRUE(handed);
  app_->setRootViewController(handed);
  driver_.runPending();
  auto screen = std::dynamic_pointer_cast<SetHeadImageViewController>(handed);
  driver_.tap(*screen->cancelBtn());
  driver_.advance(0.09);
  EXPECT_TRUE(closer_->closes.empty());
  driver_.advance(0.02);
  ASSERT_EQ(closer_->closes.size(), 1u);
  EXPECT_EQ(closer_->closes[0], handed);
  EXPECT_FALSE(oauth_->tcUiKit()->headImageViewController()) << "the kit let go of it";
  app_->setRootViewController(nullptr);

  // A second call while the timer runs starts it again: one close, 0.1 s after the later call.
  std::shared_ptr<ui::ViewController> again;
  ASSERT_TRUE(oauth_->setUserHeadpic(headPic(flat(640, 640)), &again));
  EXPECT_TRUE(oauth_->headPicture()->didCancelled(-1));
  driver_.advance(0.05);
  EXPECT_TRUE(oauth_->headPicture()->didCancelled(-1));
  driver_.advance(0.09);
  EXPECT_EQ(closer_->closes.size(), 1u);
  driver_.advance(0.02);
  ASSERT_EQ(closer_->closes.size(), 2u);
  EXPECT_EQ(closer_->closes[1], again);
  driver_.advance(1);
  EXPECT_EQ(closer_->closes.size(), 2u) << "one shot";
}

TEST_F(RezevazOAuthHeadPicTest, NicknameWithAnEmojiAtTheLimit) {
  // 22 narrow units, then an emoji whose first half would just fit the 24 units: it goes whole.
  const std::string nickname = std::string(22, 'a') + "\xF0\x9F\x98\x80";
  api_.addUser({"0A1B2C3D4E5F60718293A4B5C6D7E8F9", "AA00BB11CC22DD33EE44FF5566778899", "", "", nickname});
  oauth_->session().setAccessToken("AA00BB11CC22DD33EE44FF5566778899");
  oauth_->session().setOpenId("0A1B2C3D4E5F60718293A4B5C6D7E8F9");
  oauth_->session().setUserNick(std::nullopt);
  auto screen = show(flat(640, 640), std::nullopt);
  ASSERT_TRUE(screen);
  EXPECT_EQ(oauth_->session().userNick(), nickname);
  EXPECT_EQ(screen->nick(), std::string(22, 'a') + "…");
  EXPECT_EQ(screen->nickLabel()->text(), std::string(22, 'a') + "…");
}

}  // namespace
