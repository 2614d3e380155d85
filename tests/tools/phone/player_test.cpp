// The script player against a world on another clock.
#include "tools/phone/player.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "tools/phone/script.h"

namespace phone {
namespace {

// The phone's virtual clock may not run further ahead of the world's real one than the world's hosts
// accept: every signed call after such a wait would be refused. The action fails before it moves the
// clock; what stays within the window plays, the waits before it counted.
TEST(PlayerTest, AnActionThatWouldTakeTheClockPastTheWorldsWindowFails) {
  base::VirtualClock clock(1000);
  base::RunLoop::setMainThread();
  ui::TestDriver driver;
  Player player{driver, {}, {}};
  player.worldNow = [] { return 1000.0; };  // the world's clock, standing still here
  player.maxLeadSeconds = 300;
  struct Case {
    const char* line;
    bool played;
    double clockAfter;
  } cases[] = {
      {"wait 700", false, 1000},
      {"wait 200", true, 1200},
      {"wait toast never 150", false, 1200},  // its limit would end past the window
      {"wait 100", true, 1300},               // up to the window's edge
      {"wait 1", false, 1300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string parseError, why;
    auto action = parseLine(c.line, 1, &parseError);
    ASSERT_TRUE(action) << parseError;
    EXPECT_EQ(play(*action, player, &why), c.played);
    EXPECT_EQ(base::now(), c.clockAfter);
    if (!c.played) {
      EXPECT_NE(why.find("ahead of the world's"), std::string::npos) << why;
    }
  }
}

// A phone clock left behind the world's (its virtual time stands still while a reply is delayed, the
// real one does not) signs calls the world refuses as old: the next action fails as well, with why.
TEST(PlayerTest, AnActionOnAClockBehindTheWorldsWindowFails) {
  base::VirtualClock clock(1000);
  base::RunLoop::setMainThread();
  ui::TestDriver driver;
  Player player{driver, {}, {}};
  double world = 1200;
  player.worldNow = [&world] { return world; };
  player.maxLeadSeconds = 300;
  std::string parseError, why;
  auto action = parseLine("wait 1", 1, &parseError);
  ASSERT_TRUE(action) << parseError;
  EXPECT_TRUE(play(*action, player, &why)) << why;  // 199 s behind: within the window
  world = 1400;
  EXPECT_FALSE(play(*action, player, &why));  // 399 s behind
  EXPECT_EQ(base::now(), 1001);
  EXPECT_NE(why.find("behind the world's"), std::string::npos) << why;
}

}  // namespace
}  // namespace phone
