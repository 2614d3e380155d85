// The head picture screen on a 320 x 480 phone: the crop square at zoom 1 and 2 (of the shown size)
// and its 640 redraw, pictures of scale 2 cut in their pixels, large pictures redrawn at 2048, the -1
// fallback square, the answers' toasts on the virtual clock with the screen's close and reports, no network,
// the nickname cut, and what the screen looks like.
#include "src/RavuzozOvirIvu_IOS/headpic/SetHeadImageViewController.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/device/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "src/Libs/Reachability/Reachability.h"
#include "tests/src/QQServices/qq_services_env.h"
#include "tests/support/image_tools.h"
#include "tests/support/temp_dir.h"

namespace {

// A picture whose every pixel differs from its neighbours, so a cut-out tells where it came from.
ui::ImagePtr picture(int w, int h) {
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = 0xFF000000u | (y << 12) | x;
  return ui::Image::create(w, h, 1, std::move(pixels), false);
}

struct Owner : SetHeadImageDelegate {
  bool respondsToDidFinishedSetUserLocalPic() const override { return true; }
  int32_t didFinishedSetUserLocalPic(SetHeadImageViewController&, const ui::ImagePtr& image,
                                     const std::string& fileName) override {
    images.push_back(image);
    fileNames.push_back(fileName);
    const int32_t answer = answers.empty() ? 7 : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return answer;
  }
  bool respondsToDidCancelled() const override { return true; }
  bool didCancelled(int32_t seq) override {
    closed.push_back(seq);
    return true;
  }
  std::vector<int32_t> answers;
  std::vector<ui::ImagePtr> images;
  std::vector<std::string> fileNames;
  std::vector<int32_t> closed;
};

std::shared_ptr<APIResponse> reply(int32_t retCode, std::shared_ptr<base::Dictionary> json) {
  auto r = std::make_shared<APIResponse>();
  r->retCode = retCode;
  r->jsonResponse = std::move(json);
  return r;
}

class SetHeadImageTest : public QQServicesTest {
 protected:
  void SetUp() override {
    QQServicesTest::SetUp();
    ReachabilityEnvironment::setCurrent(reach_);
    device::Environment::shared().setScreen({320, 480, 2});
    ui::Application::sharedApplication().reset();
    window_ = ui::Window::create();  // as large as the screen
    window_->setRootViewController(screen_);
    window_->makeKeyAndVisible();
    screen_->setDelegate(owner_);
    screen_->setAppId("1104528960");
    screen_->view();
    driver_.runPending();
  }
  void TearDown() override {
    window_->setRootViewController(nullptr);
    window_->setHidden(true);
    device::Environment::shared().reset();
    ReachabilityEnvironment::setCurrent(nullptr);
    ui::Application::sharedApplication().reset();
    QQServicesTest::TearDown();
  }
  // Taps select and runs the upload step.
  void choose() {
    driver_.tap(*screen_->selectBtn());
    driver_.advance(0.02);
  }
  std::vector<std::string> reports(size_t count) {
    std::vector<std::string> actions;
    for (const auto& call : waitForCalls(hotspot::kQQActionReportPath, count)) {
      actions.push_back(hotspot::field(call.fields, "nValue").value_or(""));
    }
    return actions;
  }

  base::VirtualClock clock_;
  ui::TestDriver driver_;
  std::shared_ptr<StaticReachabilityEnvironment> reach_ = std::make_shared<StaticReachabilityEnvironment>();
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<SetHeadImageViewController> screen_ = std::make_shared<SetHeadImageViewController>();
  std::shared_ptr<Owner> owner_ = std::make_shared<Owner>();
};

TEST_F(SetHeadImageTest, CropSquareFollowsZoomAndOffset) {
  // A square picture shows at 320 x 320; at zoom 0.5 exactly the most is 1.0.
  screen_->setImage(picture(640, 640));
  auto scroll = screen_->scrollView();
  EXPECT_EQ(scroll->contentSize(), (ui::Size{320, 320}));
  EXPECT_DOUBLE_EQ(scroll->maximumZoomScale(), 1.0);

  // Shown at its own size: zoom 1 up to 2, the frame over the middle.
  auto pic = picture(480, 320);
  screen_->setImage(pic);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1);
  EXPECT_DOUBLE_EQ(scroll->maximumZoomScale(), 2);
  EXPECT_EQ(scroll->contentOffset(), (ui::Point{80, -80}));  // the top band is 80 high
  struct Case {
    double zoom;
    ui::Point offset;
    ui::Rect crop;  // in the picture's pixels: ((x + 1) / z, (y + 80 + 1) / z, 318 / z)
    int side;       // whole pixels covered
  } cases[] = {
      {1, {80, -80}, ui::Rect(81, 1, 318, 318), 318},
      {2, {300, 100}, ui::Rect(150.5, 90.5, 159, 159), 160},
      // A frame past the picture's edge (dragged beyond it): the square moves back inside.
      {1, {200, -80}, ui::Rect(162, 1, 318, 318), 318},
      {1, {-50, -100}, ui::Rect(0, 0, 318, 318), 318},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    scroll->setZoomScale(c.zoom);
    scroll->setContentOffset(c.offset);
    owner_->images.clear();
    choose();
    ASSERT_EQ(owner_->images.size(), 1u);
    EXPECT_EQ(owner_->images[0]->pixelWidth(), c.side);
    EXPECT_EQ(owner_->images[0]->pixelHeight(), c.side);
    EXPECT_EQ(owner_->images[0]->pixels(), SetHeadImageViewController::getSubImage(pic, c.crop)->pixels());
    EXPECT_EQ(owner_->images[0]->colorAtPixel(0, 0), pic->colorAtPixel(int(c.crop.x()), int(c.crop.y())));
    EXPECT_EQ(owner_->fileNames[0], "qqPic");
    screen_->setViewControllerResponse(reply(1, nullptr));  // back to idle for the next tap
  }
}

// A picture of scale 2 is framed and cut in its pixels: the square handed over is the one shown in
// the frame, not a quarter of it.
TEST_F(SetHeadImageTest, AScaleTwoPictureIsCutInItsPixels) {
  auto pixels = picture(640, 480);
  screen_->setImage(ui::Image::imageWithImage(pixels, 2, ui::ImageOrientation::Up));  // 320 x 240 points
  auto scroll = screen_->scrollView();
  EXPECT_NEAR(scroll->contentSize().width, 640.0 * 320 / 480, 1e-9);
  EXPECT_NEAR(scroll->contentSize().height, 320, 1e-9);
  choose();
  ASSERT_EQ(owner_->images.size(), 1u);
  // Shown at 2/3 of its pixels, the 318 points of the frame cover 477 pixels from (81.5, 1.5).
  const ui::Rect crop(81.5, 1.5, 477, 477);
  EXPECT_EQ(owner_->images[0]->pixelWidth(), 478);
  EXPECT_EQ(owner_->images[0]->pixels(), SetHeadImageViewController::getSubImage(pixels, crop)->pixels());
}

// A turned or mirrored picture (a camera's 640 x 480 held upright shows 480 x 640) is framed and cut
// as the user sees it: the square under the frame, from the shown picture's place.
TEST_F(SetHeadImageTest, ATurnedPictureIsCutAsItIsShown) {
  const auto stored = picture(640, 480);
  struct Case {
    ui::ImageOrientation orientation;
    double scale;
    ui::Rect cut;          // in the shown pixels
    int storedX, storedY;  // the stored pixel at the cut's top left corner
  } cases[] = {
      // Shown 480 x 640 at zoom 2/3: the frame covers (1.5, 81.5) to (478.5, 558.5).
      {ui::ImageOrientation::Right, 1, ui::Rect(1, 81, 478, 478), 81, 478},
      {ui::ImageOrientation::Left, 1, ui::Rect(1, 81, 478, 478), 558, 1},
      {ui::ImageOrientation::RightMirrored, 1, ui::Rect(1, 81, 478, 478), 558, 478},
      {ui::ImageOrientation::LeftMirrored, 1, ui::Rect(1, 81, 478, 478), 81, 1},
      {ui::ImageOrientation::Right, 2, ui::Rect(1, 81, 478, 478), 81, 478},
      // Shown 640 x 480.
      {ui::ImageOrientation::Down, 1, ui::Rect(81, 1, 478, 478), 558, 478},
      {ui::ImageOrientation::UpMirrored, 1, ui::Rect(81, 1, 478, 478), 558, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.orientation) << "@" << c.scale);
    auto shown = ui::Image::imageWithImage(stored, c.scale, c.orientation);
    screen_->setImage(shown);
    ASSERT_TRUE(screen_->image());
    EXPECT_EQ(screen_->image()->imageOrientation(), ui::ImageOrientation::Up);
    EXPECT_EQ(screen_->image()->size(),
              (ui::Size{shown->size().width * c.scale, shown->size().height * c.scale}));
    owner_->images.clear();
    choose();
    ASSERT_EQ(owner_->images.size(), 1u);
    const auto& cut = owner_->images[0];
    EXPECT_EQ(cut->pixelWidth(), 478);
    EXPECT_EQ(cut->pixelHeight(), 478);
    EXPECT_EQ(cut->pixels()[0], stored->pixels()[static_cast<size_t>(c.storedY) * 640 + c.storedX]);
    EXPECT_EQ(cut->pixels(),
              SetHeadImageViewController::getSubImage(ui::Image::uprightImage(shown), c.cut)->pixels());
    screen_->setViewControllerResponse(reply(1, nullptr));
  }
}

TEST_F(SetHeadImageTest, LargePicturesAreRedrawn) {
  struct Case {
    int w, h;  // pixels
    double scale;
    double shownW, shownH;  // pixels, after the 2048 redraw
    int square;             // the side handed over at the smallest zoom
  } cases[] = {
      {2048, 2048, 1, 2048, 2048, 640},  // exactly 2048 squared: kept; the 2036 cut-out becomes 640
      {2049, 2048, 1, 2048, 2047, 640}, {1500, 1000, 1, 1500, 1000, 640},  // side 993.75
      {900, 640, 1, 900, 640, 636},                                        // side 636: not redrawn
      {4096, 2048, 2, 2048, 1024, 640},  // 2048 x 1024 points, but 8 million pixels
      {1280, 960, 2, 1280, 960, 640},    // side 954 pixels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.scale);
    screen_->setImage(ui::Image::imageWithImage(picture(c.w, c.h), c.scale, ui::ImageOrientation::Up));
    EXPECT_EQ(screen_->image()->pixelWidth(), c.shownW);
    EXPECT_EQ(screen_->image()->pixelHeight(), c.shownH);
    EXPECT_EQ(screen_->image()->size(), (ui::Size{c.shownW, c.shownH}));
    owner_->images.clear();
    choose();
    ASSERT_EQ(owner_->images.size(), 1u);
    EXPECT_EQ(owner_->images[0]->pixelWidth(), c.square);
    EXPECT_EQ(owner_->images[0]->pixelHeight(), c.square);
    screen_->setViewControllerResponse(reply(1, nullptr));
  }
}

TEST_F(SetHeadImageTest, RefusedCutOutFallsBackToTheMiddleOnce) {
  auto pic = picture(640, 480);
  screen_->setImage(pic);
  owner_->answers = {-1, 9};
  choose();
  ASSERT_EQ(owner_->images.size(), 2u);
  EXPECT_EQ(owner_->images[1]->pixels(),
            SetHeadImageViewController::getSubImage(pic, ui::Rect(160, 120, 240, 240))->pixels());
  EXPECT_EQ(screen_->seq(), 9);
  EXPECT_TRUE(screen_->isSetUserPic());
  EXPECT_FALSE(screen_->selectBtn()->isEnabled());
  ASSERT_TRUE(screen_->activityView());
  EXPECT_TRUE(screen_->activityView()->isAnimating());

  // Refused twice: select again, no toast, idle.
  screen_->setViewControllerResponse(reply(1, nullptr));
  driver_.advance(2);
  owner_->answers = {-1, -1};
  choose();
  EXPECT_EQ(owner_->images.size(), 4u);
  EXPECT_TRUE(screen_->selectBtn()->isEnabled());
  EXPECT_FALSE(screen_->isSetUserPic());
  EXPECT_TRUE(driver_.toasts().empty());
}

TEST_F(SetHeadImageTest, AnswersShowTheirToastAndOnlySuccessCloses) {
  screen_->setImage(picture(640, 480));
  struct Case {
    const char* what;
    std::shared_ptr<APIResponse> answer;
    std::vector<std::string> toast;
    bool closes;
    const char* title;
  } cases[] = {
      {"server error",
       reply(0, base::Dictionary::create({{"ret", base::Value(100030LL)}})),
       {SetHeadImageViewController::kServerErrorText},
       false,
       "重试"},
      {"transport error", reply(1, nullptr), {SetHeadImageViewController::kNetworkErrorText}, false, "重试"},
      {"ret not a number", reply(0, base::Dictionary::create({{"ret", base::Value("0")}})), {}, true, "重试"},
      {"success",
       reply(0, base::Dictionary::create({{"ret", base::Value(0LL)}})),
       {SetHeadImageViewController::kSuccessText},
       true,
       "重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    owner_->closed.clear();
    choose();
    EXPECT_EQ(screen_->seq(), 7);
    EXPECT_TRUE(screen_->setViewControllerResponse(c.answer));
    driver_.advance(0.5);  // faded in
    EXPECT_EQ(driver_.toasts(), c.toast);
    ASSERT_TRUE(screen_->notify());
    EXPECT_DOUBLE_EQ(screen_->notify()->currentOpacity(), 0.75);
    EXPECT_EQ(screen_->selectBtn()->titleForState(ui::kControlStateNormal), c.title);
    EXPECT_TRUE(owner_->closed.empty());
    driver_.advance(0.7);  // the screen's 1.1 s timer takes it off
    EXPECT_FALSE(screen_->notify());
    EXPECT_EQ(owner_->closed, c.closes ? std::vector<int32_t>{-1} : std::vector<int32_t>{});
  }
  EXPECT_FALSE(screen_->setViewControllerResponse(nullptr));
  // Select while titled "选取", then retries; the failures and the success (a "ret" that is no
  // number reports nothing).
  EXPECT_EQ(reports(7),
            (std::vector<std::string>{"10655", "10660", "10657", "10660", "10657", "10657", "10658"}));
}

// Back in the app while an upload is under way, the screen starts the step again; with a toast
// fading it shows the toast again and closes the screen when it has gone.
TEST_F(SetHeadImageTest, BecomingActiveRepeatsTheUploadOrTheToast) {
  screen_->setImage(picture(640, 480));
  choose();
  ASSERT_EQ(owner_->images.size(), 1u);
  ui::Application::sharedApplication().becomeActive();
  driver_.advance(0.02);
  EXPECT_EQ(owner_->images.size(), 2u);

  screen_->setViewControllerResponse(reply(0, base::Dictionary::create({{"ret", base::Value(0LL)}})));
  driver_.advance(1.15);  // the screen's timer took the toast off
  EXPECT_EQ(owner_->closed, std::vector<int32_t>{-1});
  screen_->showNotify(nullptr, std::string("again"));
  ui::Application::sharedApplication().becomeActive();
  driver_.advance(3);
  EXPECT_FALSE(screen_->notify());
  // Each removal asks again, the timer's and the replayed toast's (the owner's close takes repeats).
  EXPECT_EQ(owner_->closed, (std::vector<int32_t>{-1, -1, -1}));
}

TEST_F(SetHeadImageTest, WithoutNetworkTheErrorToastShowsAtOnce) {
  screen_->setImage(picture(640, 480));
  reach_->setFlags(0);
  choose();
  EXPECT_TRUE(owner_->images.empty());
  EXPECT_FALSE(screen_->isSetUserPic());
  EXPECT_TRUE(screen_->selectBtn()->isEnabled());
  EXPECT_EQ(screen_->selectBtn()->titleForState(ui::kControlStateNormal), "重试");
  EXPECT_EQ(driver_.toasts(), std::vector<std::string>{SetHeadImageViewController::kNetworkErrorText});
  driver_.advance(1.2);
  EXPECT_TRUE(driver_.toasts().empty());
  EXPECT_TRUE(owner_->closed.empty());
}

// The shaded bands over the picture, the white crop frame between them, the nickname line with its
// icon in the top band and the bar with both buttons in the bottom one.
TEST_F(SetHeadImageTest, Screenshot) {
  // Taller than wide: it reaches into both bands.
  std::vector<uint32_t> grey(480u * 640u, 0xFFC8C8C8u);
  screen_->setImage(ui::Image::create(480, 640, 1, std::move(grey), false));
  screen_->setNick("小翎WiFi的用户");
  driver_.runPending();
  auto shot = ui::snapshotView(*window_, 1);
  ASSERT_TRUE(shot);
  testsupport::TempDir dir{"lw-head-image-shot"};
  ASSERT_TRUE(ui::writeScreenshotPNG(*window_, dir / "head_image.png", nullptr, 1));
  if (const char* keep = getenv("LW_KEEP_SHOT")) ui::writeScreenshotPNG(*window_, keep, nullptr, 1);

  auto lum = [&](double x, double y) { return shot->colorAtPixel(int(x), int(y)).red; };
  EXPECT_NEAR(lum(160, 240), 200.0 / 255, 0.02) << "the picture under the frame";
  EXPECT_NEAR(lum(5, 60), 200.0 / 255 * 0.4, 0.03) << "the top band shades it";
  EXPECT_NEAR(lum(160, 410), 200.0 / 255 * 0.4, 0.03) << "so does the bottom band";
  EXPECT_EQ(shot->size(), (ui::Size{320, 480}));
  EXPECT_GT(lum(100, 80), lum(100, 100) + 0.05) << "the crop frame's top edge";
  EXPECT_GT(lum(100, 399), lum(100, 380) + 0.05) << "its bottom edge";
  const ui::Rect nick =
      screen_->nickLabel()->convertRectToView(screen_->nickLabel()->bounds(), window_.get());
  const ui::Rect icon = screen_->qqImage()->convertRectToView(screen_->qqImage()->bounds(), window_.get());
  EXPECT_LT(icon.x() + icon.width(), nick.x()) << "the icon before the name";
  EXPECT_NEAR((icon.x() + nick.x() + nick.width()) / 2, 160, 2) << "the pair centred";
  int white = 0;
  for (int y = int(nick.y()); y < int(nick.y() + nick.height()); ++y)
    for (int x = int(nick.x()); x < int(nick.x() + nick.width()); ++x) white += lum(x, y) > 0.9;
  EXPECT_GT(white, 20) << "the name is drawn";
  const ui::Rect select =
      screen_->selectBtn()->convertRectToView(screen_->selectBtn()->bounds(), window_.get());
  EXPECT_GT(select.x(), 240);
  EXPECT_GT(select.y(), 400);
  EXPECT_LT(select.y() + select.height(), 480);
  EXPECT_TRUE(ui::Application::sharedApplication().isStatusBarHidden());
}

// Portrait only: no orientation is one to turn to, portrait included.
TEST(SetHeadImageOrientationTest, TheScreenNeverTurns) {
  SetHeadImageViewController screen;
  EXPECT_EQ(screen.supportedInterfaceOrientations(), 2u);
  EXPECT_FALSE(screen.shouldAutorotate());
  for (int orientation = 1; orientation <= 4; ++orientation)
    EXPECT_FALSE(screen.shouldAutorotateToInterfaceOrientation(orientation)) << orientation;
}

TEST(SetHeadImageNickTest, CutAtTwentyFourUnitsNeverInsideACharacter) {
  auto times = [](const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string nick, shown;
  } cases[] = {
      {times("a", 24), times("a", 24)},
      {times("a", 25), times("a", 23) + "…"},
      {times("翎", 12), times("翎", 12)},
      {times("翎", 13), times("翎", 11) + "…"},
      {times("😀", 6), times("😀", 6)},                // 12 units of 2
      {times("😀", 7), times("😀", 5) + "…"},          // the step back would land between the halves
      {times("a", 20) + "😀", times("a", 20) + "😀"},  // 24 exactly
      {times("a", 22) + "😀", times("a", 22) + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nick);
    EXPECT_EQ(SetHeadImageViewController::stringByTCOSDKTruncateWithDotAtLimit(24, c.nick), c.shown);
  }
}

}  // namespace
