// The security test's five steps on the virtual clock, and the help screen's picture slots.

#include "src/screens/SecurityVC.h"

#include <gtest/gtest.h>

#include "platform/base/bundle.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "src/screens/HelpVC.h"
#include "tests/src/app/base/shell_env.h"

namespace {

class SecurityTest : public ShellEnvTest {
 protected:
  void SetUp() override {
    ShellEnvTest::SetUp();
    // The app package: the repository's resources, with the screens' images.
    base::Bundle::setMainBundle(nullptr);
    ui::Image::clearNamedImageCache();
  }
  void TearDown() override {
    window_.reset();
    base::Bundle::setMainBundle(nullptr);
    ui::Image::clearNamedImageCache();
    ShellEnvTest::TearDown();
  }
  std::shared_ptr<SecurityVC> open() {
    vc_ = std::make_shared<SecurityVC>();
    window_ = ui::Window::create();
    window_->setRootViewController(vc_);
    window_->makeKeyAndVisible();
    driver_.runPending();
    return vc_;
  }
  // Per step: "done", "spin" or "" (no image), by the icon's image and transform.
  std::vector<std::string> steps() {
    std::vector<std::string> out;
    for (int i = 0; i < SecurityVC::kSteps; ++i) {
      auto v = std::dynamic_pointer_cast<ui::ImageView>(vc_->scrollView()->viewWithTag(kSecurityStepTag + i));
      auto image = v ? v->image() : nullptr;
      out.push_back(!image ? "" : image == ui::Image::imageNamed("home_safe_right") ? "done" : "spin");
    }
    return out;
  }
  std::string verdict() {
    auto l = std::dynamic_pointer_cast<ui::Label>(vc_->scrollView()->viewWithTag(kSecurityVerdictTag));
    return l ? l->text() : "(none)";
  }
  std::shared_ptr<SecurityVC> vc_;
  std::shared_ptr<ui::Window> window_;
};

TEST_F(SecurityTest, FiveStepsThenSafe) {
  open();
  EXPECT_EQ(vc_->index(), 0);
  EXPECT_EQ(verdict(), "");
  driver_.advance(1.5);
  EXPECT_EQ(vc_->index(), 1);
  EXPECT_EQ(steps(), (std::vector<std::string>{"done", "spin", "", "", ""}));
  EXPECT_EQ(verdict(), "");
  // The spin keeps its angle from step to step: 10 degrees per pass, one pass per 0.01 s.
  EXPECT_NEAR(vc_->angle(), 1500, 20);
  driver_.advance(2);
  EXPECT_EQ(steps(), (std::vector<std::string>{"done", "done", "done", "spin", ""}));
  driver_.advance(2);
  EXPECT_EQ(vc_->index(), 5);
  EXPECT_EQ(verdict(), "安全");
  EXPECT_EQ(steps(), (std::vector<std::string>(5, "done")));
  const float angle = vc_->angle();
  driver_.advance(5);
  EXPECT_EQ(vc_->angle(), angle);  // nothing runs any more
  EXPECT_EQ(vc_->index(), 5);
}

TEST(HelpVCLayout, PicturesFitTheirSlots) {
  const double S = (480.0 - 64) / 3;
  struct Case {
    ui::Size size;
    int slot;
    std::optional<ui::Rect> frame;
  } cases[] = {
      {{600, 200}, 0, ui::Rect(10, (S - 100) / 2, 300, 100)},
      {{600, 200}, 1, ui::Rect(10, S + (S - 100) / 2, 300, 100)},
      // Taller than the slot: as high as the slot, centred across.
      {{100, 200}, 2, ui::Rect(10 + (300 - S / 2) / 2, 2 * S, S / 2, S)},
      // No picture: no ratio, an empty slot.
      {{0, 0}, 0, std::nullopt},
      {{100, 0}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    auto frame = HelpVC::pictureFrame(c.size, c.slot, 320, 480);
    ASSERT_EQ(frame.has_value(), c.frame.has_value());
    if (!frame) continue;
    EXPECT_NEAR(frame->x(), c.frame->x(), 1e-9);
    EXPECT_NEAR(frame->y(), c.frame->y(), 1e-9);
    EXPECT_NEAR(frame->width(), c.frame->width(), 1e-9);
    EXPECT_NEAR(frame->height(), c.frame->height(), 1e-9);
  }
}

TEST_F(SecurityTest, HelpScreenShowsThePackagePicturesAndLeavesMissingOnesOut) {
  auto pictures = [](HelpVC& help) {
    size_t n = 0;
    for (auto& v : help.view()->subviews())
      if (dynamic_cast<ui::ScrollView*>(v.get()))
        for (auto& p : v->subviews()) n += dynamic_cast<ui::ImageView*>(p.get()) != nullptr;
    return n;
  };
  auto shown = std::make_shared<HelpVC>();
  EXPECT_EQ(pictures(*shown), 3u);

  // A package without the pictures: three empty slots, no division by zero.
  std::filesystem::create_directories(root_ / "empty");
  base::Bundle::setMainBundle(std::make_shared<base::Bundle>((root_ / "empty").string()));
  ui::Image::clearNamedImageCache();
  auto help = std::make_shared<HelpVC>();
  window_ = ui::Window::create();
  window_->setRootViewController(help);
  window_->makeKeyAndVisible();
  driver_.runPending();
  EXPECT_EQ(pictures(*help), 0u);
}

}  // namespace
