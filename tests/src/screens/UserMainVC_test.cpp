// The user and find pages: their rows and tags, the rows that depend on the proxy node, the
// account row across log-in and log-out, and taps reaching the delegate.

#include "src/screens/UserMainVC.h"

#include <gtest/gtest.h>

#include "src/screens/FindMainVC.h"
#include "tests/src/app/base/shell_env.h"

namespace {

// Recorder implements both pages' delegates and keeps every tag in call order. It is shared by all
// tests of the fixture.
class Recorder : public UserMainVCDelegate, public FindMainVCDelegate {
 public:
  void startActivityFormUserMainVC(int tag) override { tags.push_back(tag); }
  void startActivityFromFindMainVC(int tag) override { tags.push_back(tag); }
  std::vector<int> tags;
};

class TabPagesTest : public ShellEnvTest {
 protected:
  // The page's view in a window, as the shell shows it (no appearance callbacks of its own).
  void show(const std::shared_ptr<BaseViewController>& page) {
    // Each call makes a new window with a plain root controller and puts the page's view in it at
    // 320 by 518. The tests call onResume themselves.
    window_ = ui::Window::create();
    auto root = std::make_shared<ui::ViewController>();
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    page->view()->setFrame(ui::Rect(0, 0, 320, 518));
    root->view()->addSubview(page->view());
    driver_.runPending();
  }
  void TearDown() override {
    // The window is released before the base fixture tears down.
    window_.reset();
    ShellEnvTest::TearDown();
  }
  // Tag and y of each row, in order.
  static std::vector<std::pair<int, double>> rows(const ui::ScrollView& sc) {
    // The rows are listed in subview order, as tag and frame y.
    std::vector<std::pair<int, double>> out;
    for (auto& v : sc.subviews()) out.emplace_back(v->tag(), v->frame().y());
    return out;
  }
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(TabPagesTest, UserRowsDependOnTheProxyNode) {
  using Rows = std::vector<std::pair<int, double>>;
  // Heights in these rows are worked from the last row's y plus 60: 200 + 60 = 260 and 380 + 60 =
  // 440. The first row is taller, so the next row starts at 80 or 70.
  const Rows four = {{1000, 0}, {1004, 80}, {1005, 140}, {1006, 200}};
  const Rows all = {{1000, 0}, {1001, 70}, {1002, 130}, {1003, 190}, {1004, 260}, {1005, 320}, {1006, 380}};
  struct Case {
    std::optional<std::string> node;
    Rows rows;
    double height;
  } cases[] = {{std::nullopt, four, 260}, {"default-node", four, 260}, {"node-7", all, 440}};
  auto page = std::make_shared<UserMainVC>();
  show(page);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node.value_or("none"));
    SystemManager::sharedManager()->setProxyNode(c.node);
    page->onResume();
    EXPECT_EQ(rows(*page->scrollView()), c.rows);
    EXPECT_EQ(page->scrollView()->contentSize().height, c.height);
  }
  // The scroll view starts at y 44 and is 568 - 114 = 454 high.
  EXPECT_EQ(page->scrollView()->frame(), ui::Rect(0, 44, 320, 568 - 114));
}

TEST_F(TabPagesTest, AccountRowFollowsLogInAndLogOut) {
  auto page = std::make_shared<UserMainVC>();
  show(page);
  page->onResume();
  EXPECT_EQ(page->accountLabel()->text(), "未登录");
  logIn();
  page->onResume();
  EXPECT_EQ(page->accountLabel()->text(), "13800138000");
  UserManager::sharedManager()->logout();
  page->onResume();
  EXPECT_EQ(page->accountLabel()->text(), "未登录");
  // Rebuilt on each visit: one row per tag, never two.
  EXPECT_EQ(page->scrollView()->subviews().size(), 4u);
}

TEST_F(TabPagesTest, TapsReachTheDelegateOnlyWhenThereIsOne) {
  auto user = std::make_shared<UserMainVC>();
  show(user);
  user->onResume();
  // A tap with no delegate set records nothing.
  ASSERT_TRUE(driver_.tapTag(1005));
  EXPECT_TRUE(recorder_->tags.empty());  // no delegate: nothing
  user->setDelegate(recorder_);
  ASSERT_TRUE(driver_.tapTag(1005));
  ASSERT_TRUE(driver_.tapTag(1000));
  EXPECT_EQ(recorder_->tags, (std::vector<int>{1005, 1000}));

  recorder_->tags.clear();
  auto find = std::make_shared<FindMainVC>();
  find->setDelegate(recorder_);
  // The find page's rows are checked after show alone, without an onResume call. Its height is 250
  // + 60 = 310, and it has no rows 1003 or 1004.
  show(find);
  EXPECT_EQ(rows(*find->scrollView()), (std::vector<std::pair<int, double>>{
                                           {1000, 0}, {1001, 60}, {1002, 120}, {1005, 190}, {1006, 250}}));
  EXPECT_EQ(find->scrollView()->contentSize().height, 310);
  EXPECT_FALSE(driver_.find(1003));
  EXPECT_FALSE(driver_.find(1004));
  ASSERT_TRUE(driver_.tapTag(1006));
  EXPECT_EQ(recorder_->tags, (std::vector<int>{1006}));
}

}  // namespace
