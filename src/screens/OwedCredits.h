#pragma once
// OwedCredits: the task points a share earned that the campaign server has not confirmed yet. A credit
// is kept from the moment the share's answer is taken until the campaign answers for it, so a failed
// call, a call the network cuts or the app's end between the answer and the call loses nothing:
//
//   owe(credit)       the answer was taken: the credit is kept (one per user, task and day; the same
//                     again replaces it)
//   due(user, day)    the credits to send now: those of that user not older than kOwedCreditsDays on
//                     that day, oldest first
//   settle(credit)    the campaign answered for it (credited, or already done that day): it goes
//
// Who shared is kept with the credit: only that user's session may claim it, so another user logged in
// meanwhile is never credited and the credit waits for its user. A credit stays due whatever the day
// until the campaign answers for it: one refused just before the campaign's day turns (08:00 in China),
// on a day the user did not come back, or while the campaign was down past the turn is told on a later
// day. Telling it then takes nothing from the user: the campaign counts a task once per day, so at worst
// that day's own share of the task is answered "already done", and the user has the points of one of the
// two days instead of none. A credit older than kOwedCreditsDays is no longer due; it stays until newer
// ones need its room, so a clock set ahead for a while and put back drops nothing. At most
// kOwedCreditsMost are kept: past that, the oldest no longer due go first, then the oldest.
//
// Kept in the app's user defaults (the sandbox's preferences file, written whole at every change), so a
// crash leaves the list as it was before or after a change. The app's URL entry, through which every
// kit's answer comes, writes the answer's wait ended and its credit owed in one write, so a crash between
// the two loses no credit. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr const char* kOwedCreditsDefaultsKey = "com.lw.owedCredits";
// A week of three share tasks a day for the few users who share on one phone.
inline constexpr size_t kOwedCreditsMost = 96;
// How many days, its own first, a credit stays due.
inline constexpr int64_t kOwedCreditsDays = 7;

struct OwedCredit {
  int task = 0;      // the campaign's task type
  int64_t user = 0;  // the user who shared
  int64_t day = 0;   // OwedCredits::today() when the answer was taken
  bool operator==(const OwedCredit&) const = default;
};

class OwedCredits {
 public:
  static void owe(const OwedCredit& credit);
  static std::vector<OwedCredit> due(int64_t user, int64_t day);
  static void settle(const OwedCredit& credit);
  // Every credit kept, oldest first (for the log and tests).
  static std::vector<OwedCredit> all();
  // The campaign's day: whole days since 1970 by the app's clock.
  static int64_t today();
};
