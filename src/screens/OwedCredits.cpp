#include "src/screens/OwedCredits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "platform/base/clock.h"
#include "platform/base/collections.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/user_defaults.h"

namespace {

constexpr const char* kTask = "task";
constexpr const char* kUser = "user";
constexpr const char* kDay = "day";

// A stored whole number: an integer, never a flag, a text or a fraction.
std::optional<int64_t> storedInteger(const base::Value& v) {
  if (!v.isInteger()) return std::nullopt;
  return v.longLongValue();
}

// The stored credits in order; entries the store cannot hold as one are left out.
std::vector<OwedCredit> load() {
  std::vector<OwedCredit> out;
  const base::Value stored =
      base::UserDefaults::standardUserDefaults()->objectForKey(kOwedCreditsDefaultsKey);
  const base::Array* list = stored.array();
  if (!list) return out;
  for (size_t i = 0; i < list->count(); ++i) {
    const base::Dictionary* entry = list->objectAtIndex(i).dictionary();
    if (!entry) continue;
    auto task = storedInteger(entry->valueForKey(kTask));
    auto user = storedInteger(entry->valueForKey(kUser));
    auto day = storedInteger(entry->valueForKey(kDay));
    if (!task || !user || !day || *task < INT32_MIN || *task > INT32_MAX) continue;
    out.push_back({static_cast<int>(*task), *user, *day});
  }
  return out;
}

// Whether a credit's week is over on `today`. (Compared so that no stored day can overflow the
// difference.)
bool pastItsWeek(const OwedCredit& credit, int64_t today) {
  return credit.day <= today - kOwedCreditsDays;
}

// Stores `credits`, at most kOwedCreditsMost of them. Those past their week stay until the bound needs
// their room: the day is read off the phone's clock, and a clock set ahead for a while must not take the
// credits still due with it. Over the bound, the oldest past their week go first, then the oldest.
void store(std::vector<OwedCredit> credits) {
  size_t excess = credits.size() > kOwedCreditsMost ? credits.size() - kOwedCreditsMost : 0;
  const int64_t today = OwedCredits::today();
  for (auto it = credits.begin(); excess && it != credits.end();) {
    if (pastItsWeek(*it, today)) {
      it = credits.erase(it);
      --excess;
    } else {
      ++it;
    }
  }
  credits.erase(credits.begin(), credits.begin() + static_cast<ptrdiff_t>(excess));
  auto defaults = base::UserDefaults::standardUserDefaults();
  if (credits.empty()) return defaults->removeObjectForKey(kOwedCreditsDefaultsKey);
  auto list = base::Array::create();
  for (const auto& c : credits)
    list->addObject(base::Value(base::Dictionary::create({{kTask, c.task}, {kUser, c.user}, {kDay, c.day}})));
  defaults->setObject(base::Value(list), kOwedCreditsDefaultsKey);
}

}  // namespace

void OwedCredits::owe(const OwedCredit& credit) {
  LW_DCHECK_MAIN_THREAD();
  auto credits = load();
  std::erase(credits, credit);
  credits.push_back(credit);
  store(std::move(credits));
}

std::vector<OwedCredit> OwedCredits::due(int64_t user, int64_t day) {
  LW_DCHECK_MAIN_THREAD();
  auto credits = load();
  // A credit of a later day (owed while the clock was ahead) is due too: the campaign has not answered.
  std::erase_if(credits, [&](const OwedCredit& c) { return c.user != user || pastItsWeek(c, day); });
  return credits;
}

void OwedCredits::settle(const OwedCredit& credit) {
  LW_DCHECK_MAIN_THREAD();
  auto credits = load();
  if (std::erase(credits, credit) == 0) return;  // nothing changes, so nothing is written
  store(std::move(credits));
}

std::vector<OwedCredit> OwedCredits::all() {
  LW_DCHECK_MAIN_THREAD();
  return load();
}

int64_t OwedCredits::today() {
  LW_DCHECK_MAIN_THREAD();
  return static_cast<int64_t>(std::floor(base::now() / 86400));
}
