#include "src/Libs/AnswerWaits/AnswerWaits.h"

#include <cassert>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/hex.h"
#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/timer.h"
#include "platform/base/user_defaults.h"
#include "platform/security/random.h"
#include "platform/ui/application.h"

namespace {

constexpr const char* kToken = "token";
// When the wait began and how long it lives, both by the app's clock. A record of an older version
// (an absolute "expires" only) is no living wait: its expiry alone cannot tell a clock set back.
constexpr const char* kBegun = "begun";
constexpr const char* kLife = "life";
constexpr const char* kInFront = "inFront";  // true: ends when the user is back without an answer
constexpr const char* kStandsFor = "for";    // what the request was for, handed to its answer

// The observer of the app's becoming active, once per process; its grace timers are queued for it.
struct ReturnWatcher {};
constinit base::SharedInstance<ReturnWatcher> gWatcher{
    [](ReturnWatcher& old) { base::NotificationCenter::defaultCenter().removeObserver(&old); }};

std::shared_ptr<base::UserDefaults> defaults() {
  return base::UserDefaults::standardUserDefaults();
}

// A stored number: a double or an integer, never a flag or a text that reads as one.
std::optional<double> storedNumber(const base::Value& v) {
  if (!v.isNumber() || v.isBool()) return std::nullopt;
  return v.doubleValue();
}

// Whether a stored wait lives at `now`: begun no more than the slack after it (a clock set back
// further ends it), within its life, with a start and a life the store can hold (finite, the life
// above nothing and no longer than the longest; +inf, NaN or 1e300 read from the file end the wait).
bool lives(const base::Dictionary& wait, double now) {
  if (!wait.valueForKey(kToken).isString()) return false;
  const auto begun = storedNumber(wait.valueForKey(kBegun));
  const auto life = storedNumber(wait.valueForKey(kLife));
  if (!begun || !life || !std::isfinite(*begun) || !std::isfinite(*life)) return false;
  if (!(*life > 0) || *life > kAnswerWaitLongestLife) return false;
  return now >= *begun - kAnswerWaitClockSlack && now < *begun + *life;
}

// The stored waits, a copy to change and store again; those that do not live are left out.
std::shared_ptr<base::Dictionary> livingWaits() {
  auto out = base::Dictionary::create();
  auto stored = defaults()->dictionaryForKey(kAnswerWaitsDefaultsKey);
  if (!stored) return out;
  const double now = base::now();
  for (const auto& key : stored->allKeys()) {
    const base::Value* entry = stored->objectForKey(key.str());
    const base::Dictionary* wait = entry ? entry->dictionary() : nullptr;
    if (!wait || !lives(*wait, now)) continue;
    out->setObject(*entry, key);
  }
  return out;
}

void store(const std::shared_ptr<base::Dictionary>& waits) {
  if (waits->count() == 0)
    defaults()->removeObjectForKey(kAnswerWaitsDefaultsKey);
  else
    defaults()->setObject(base::Value(waits), kAnswerWaitsDefaultsKey);
}

}  // namespace

std::string AnswerWaits::begin(std::string_view kind, double lifetime, std::optional<std::string> given,
                               Ends ends, const base::Value& standsFor) {
  LW_DCHECK_MAIN_THREAD();
  // A wait is on file before the request goes out (and before a kit leaves its record on a pasteboard):
  // never begun while the defaults hold their writes for an answer being taken.
  assert(!defaults()->writesHeld() && "AnswerWaits::begin under UserDefaults::Together");
  std::string token = given ? std::move(*given) : base::hexEncode(security::randomBytes(16));
  auto wait = base::Dictionary::create({{kToken, token}, {kBegun, base::now()}, {kLife, lifetime}});
  if (ends == Ends::OnReturnToTheApp) {
    wait->setObject(base::Value(true), base::Value(kInFront));
    watchReturns();
  }
  if (!standsFor.isNil()) wait->setObject(standsFor, base::Value(kStandsFor));
  auto waits = livingWaits();
  waits->setObject(base::Value(wait), base::Value(std::string(kind)));
  store(waits);
  return token;
}

void AnswerWaits::watchReturns() {
  LW_DCHECK_MAIN_THREAD();
  bool made = false;
  auto watcher = gWatcher.get([&] {
    made = true;
    return std::make_shared<ReturnWatcher>();
  });
  if (!made) return;
  std::weak_ptr<ReturnWatcher> weak = watcher;
  base::NotificationCenter::defaultCenter().addObserver(
      watcher, ui::kApplicationDidBecomeActiveNotification, base::Value(), [weak](const base::Notification&) {
        // The waits of the clients' roads living now, each by its token: after the grace, those still
        // waiting had no answer.
        std::vector<std::pair<std::string, std::string>> back;
        auto waits = livingWaits();
        for (const auto& key : waits->allKeys()) {
          const base::Dictionary* wait = waits->objectForKey(key.str())->dictionary();
          if (wait->valueForKey(kInFront).isBool() && wait->valueForKey(kInFront).boolValue())
            back.emplace_back(key.str(), wait->valueForKey(kToken).str());
        }
        if (back.empty()) return;
        base::performAfterDelay(weak, kAnswerReturnGrace, [back] {
          bool ended = false;
          for (const auto& [kind, token] : back) ended |= take(kind, token);
          if (ended) base::NotificationCenter::defaultCenter().post(kAnswerWaitsEndedAtReturnNotification);
        });
      });
}

bool AnswerWaits::take(std::string_view kind, std::optional<std::string_view> token) {
  LW_DCHECK_MAIN_THREAD();
  return takeStandingFor(kind, token).has_value();
}

std::optional<base::Value> AnswerWaits::takeStandingFor(std::string_view kind,
                                                        std::optional<std::string_view> token) {
  LW_DCHECK_MAIN_THREAD();
  auto waits = livingWaits();
  const base::Value* entry = waits->objectForKey(kind);
  // No wait of that kind: nothing changes, so nothing is written (an answer no request waits for,
  // which any app may send, costs no write of the defaults).
  if (!entry) return std::nullopt;
  const base::Dictionary& wait = *entry->dictionary();
  if (token && wait.valueForKey(kToken).str() != *token) return std::nullopt;
  base::Value standsFor = wait.valueForKey(kStandsFor);
  waits->removeObjectForKey(base::Value(std::string(kind)));
  store(waits);
  return standsFor;
}

bool AnswerWaits::isWaiting(std::string_view kind, std::optional<std::string_view> token) {
  LW_DCHECK_MAIN_THREAD();
  const auto waits = livingWaits();
  const base::Value* entry = waits->objectForKey(kind);
  return entry && (!token || entry->dictionary()->valueForKey(kToken).str() == *token);
}

std::optional<base::Value> AnswerWaits::standingFor(std::string_view kind) {
  LW_DCHECK_MAIN_THREAD();
  const auto waits = livingWaits();
  const base::Value* entry = waits->objectForKey(kind);
  if (!entry) return std::nullopt;
  return entry->dictionary()->valueForKey(kStandsFor);
}

void AnswerWaits::end(std::string_view kind) {
  LW_DCHECK_MAIN_THREAD();
  auto waits = livingWaits();
  if (!waits->objectForKey(kind)) return;  // nothing changes, so nothing is written
  waits->removeObjectForKey(base::Value(std::string(kind)));
  store(waits);
}

void AnswerWaits::endAll(std::string_view prefix) {
  LW_DCHECK_MAIN_THREAD();
  auto waits = livingWaits();
  std::vector<std::string> gone;
  for (const auto& key : waits->allKeys())
    if (key.str().starts_with(prefix)) gone.push_back(key.str());
  if (gone.empty()) return;
  for (const auto& key : gone) waits->removeObjectForKey(base::Value(key));
  store(waits);
}
