// The credits a share earned until the campaign confirms them: per user, one per task and day, due
// whatever the day until settled (for a week), kept across a restart, bounded, and read back only from
// entries the store can hold.

#include "src/screens/OwedCredits.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/base/user_defaults.h"
#include "tests/support/app_sandbox.h"

namespace {

class OwedCreditsTest : public testing::Test {
 protected:
  base::VirtualClock clock_;
  testsupport::AppSandbox sandbox_;
};

TEST_F(OwedCreditsTest, ACreditIsDueToItsUserUntilSettledAcrossARestart) {
  const int64_t today = OwedCredits::today();
  const OwedCredit a{6, 1001, today}, aWeibo{4, 1001, today}, b{6, 1002, today};
  OwedCredits::owe(a);
  OwedCredits::owe(b);
  OwedCredits::owe(aWeibo);
  OwedCredits::owe(a);  // the same share answered again: still one credit
  sandbox_.restart();
  EXPECT_EQ(OwedCredits::due(1001, today), (std::vector<OwedCredit>{aWeibo, a}));
  EXPECT_EQ(OwedCredits::due(1002, today), std::vector<OwedCredit>{b});
  OwedCredits::settle(a);
  sandbox_.restart();
  EXPECT_EQ(OwedCredits::due(1001, today), std::vector<OwedCredit>{aWeibo});
  EXPECT_EQ(OwedCredits::due(1002, today), std::vector<OwedCredit>{b});
}

// No more than the bound are kept: the newest, whatever their day.
TEST_F(OwedCreditsTest, PastDaysGoAndTheNewestWithinTheBoundStay) {
  OwedCredits::owe({6, 1001, OwedCredits::today()});
  clock_.advance(86400);
  const int64_t today = OwedCredits::today();
  for (int64_t user = 1; user <= static_cast<int64_t>(kOwedCreditsMost) + 2; ++user)
    OwedCredits::owe({5, user, today});
  const auto all = OwedCredits::all();
  ASSERT_EQ(all.size(), kOwedCreditsMost);
  EXPECT_EQ(all.front(), (OwedCredit{5, 3, today}));
  EXPECT_EQ(all.back(), (OwedCredit{5, static_cast<int64_t>(kOwedCreditsMost) + 2, today}));
}

// Over the bound, a credit past its week goes before an older one still due.
TEST_F(OwedCreditsTest, OverTheBoundACreditPastItsWeekGoesBeforeOneStillDue) {
  const int64_t today = OwedCredits::today();
  const OwedCredit due{6, 1001, today}, pastWeek{6, 1002, today - kOwedCreditsDays};
  OwedCredits::owe(due);
  OwedCredits::owe(pastWeek);
  for (int64_t user = 1; user < static_cast<int64_t>(kOwedCreditsMost); ++user)
    OwedCredits::owe({5, user, today});
  const auto all = OwedCredits::all();
  ASSERT_EQ(all.size(), kOwedCreditsMost);
  EXPECT_EQ(all.front(), due);
  EXPECT_EQ(std::count(all.begin(), all.end(), pastWeek), 0);
}

// The clock set a day ahead for a while and put right again: the credit of the real day is still due.
TEST_F(OwedCreditsTest, AClockSetAheadPastMidnightAndBackLosesNoCredit) {
  const int64_t today = OwedCredits::today();
  const OwedCredit credit{6, 1001, today};
  OwedCredits::owe(credit);
  {
    base::VirtualClock ahead(clock_.now() + 86400);
    OwedCredits::owe({5, 1002, OwedCredits::today()});
    EXPECT_EQ(OwedCredits::due(1001, OwedCredits::today()), std::vector<OwedCredit>{credit});
  }
  EXPECT_EQ(OwedCredits::due(1001, today), std::vector<OwedCredit>{credit});
}

// A credit the campaign has not answered for stays due on the days after its own, to its user alone,
// until it is a week old; one owed with the clock ahead is due when the clock is put back. The campaign
// day turns at 08:00 in China (midnight UTC): a credit refused at 07:59 is due at 08:01.
TEST_F(OwedCreditsTest, ACreditStaysDueOnLaterDaysForAWeek) {
  const int64_t day = OwedCredits::today();
  const OwedCredit credit{6, 1001, day};
  OwedCredits::owe(credit);
  const struct {
    int64_t on;
    bool due;
  } cases[] = {{day, true},      {day + 1, true},   {day + 6, true},
               {day + 7, false}, {day + 30, false}, {day - 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on - day);
    EXPECT_EQ(OwedCredits::due(1001, c.on),
              c.due ? std::vector<OwedCredit>{credit} : std::vector<OwedCredit>{});
    EXPECT_TRUE(OwedCredits::due(1002, c.on).empty()) << "only the user who shared claims it";
  }
  // Past the week it is no longer due, and the clock put back makes it due again: only settle() drops it.
  sandbox_.restart();
  EXPECT_EQ(OwedCredits::due(1001, day + 2), std::vector<OwedCredit>{credit});
  {
    base::VirtualClock lastMinute(day * 86400.0 + 86400 - 60);  // 07:59 in China
    OwedCredits::owe({5, 1001, OwedCredits::today()});
  }
  base::VirtualClock nextDay(day * 86400.0 + 86400 + 60);  // 08:01 in China
  EXPECT_EQ(OwedCredits::due(1001, OwedCredits::today()), (std::vector<OwedCredit>{credit, {5, 1001, day}}));
}

// An entry the store cannot hold as a credit (a flag, a text, a fraction, a field missing) is no
// credit; the others are read as written.
TEST_F(OwedCreditsTest, EntriesThatAreNoCreditAreLeftOut) {
  const int64_t today = OwedCredits::today();
  auto entry = [&](base::Value task, base::Value user) {
    return base::Value(base::Dictionary::create({{"task", task}, {"user", user}, {"day", today}}));
  };
  base::UserDefaults::standardUserDefaults()->setObject(
      base::Value(base::Array::create({entry(true, 1001), entry("6", 1001), entry(6, 1001.5),
                                       base::Value(base::Dictionary::create({{"task", 6}, {"day", today}})),
                                       base::Value("6"), entry(6, 1001)})),
      kOwedCreditsDefaultsKey);
  EXPECT_EQ(OwedCredits::all(), (std::vector<OwedCredit>{{6, 1001, today}}));
}

// A credit stays due for a week and a user may owe three tasks a day: six days of one user's credits
// (the campaign down meanwhile) are all still due, and the bound drops none of them.
TEST_F(OwedCreditsTest, EveryCreditStillDueIsKeptWithinItsWeek) {
  std::vector<OwedCredit> owed;
  for (int64_t d = 0; d < kOwedCreditsDays - 1; ++d) {
    if (d) clock_.advance(86400);
    for (int task : {4, 5, 6}) {
      owed.push_back({task, 1001, OwedCredits::today()});
      OwedCredits::owe(owed.back());
    }
  }
  EXPECT_EQ(OwedCredits::due(1001, OwedCredits::today()), owed);
}

}  // namespace
