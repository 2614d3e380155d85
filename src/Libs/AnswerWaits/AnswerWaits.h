#pragma once
// AnswerWaits: the requests the app's kits sent to another app (a client, a browser, the kit's own
// page) and still wait for an answer to. Every kit asks this one place whether an answer may end a
// wait, so every wait has the same life:
//
//   begin(kind)   a request of that kind went out; it replaces the wait of the same kind there was
//                 (whose answer is then refused), and lives for `lifetime` seconds
//   take(kind)    an answer came: true once, while the wait lives; with a token, only when it is the
//                 wait's own (128 random bits made by begin, which only the road it was sent on
//                 carries back); a wrong token leaves the wait as it is
//   end(kind)     the road reported its end (the kit's page closed, the request failed to go out)
//
// A road on which the client answers only while it is in front (the clients' own roads; not a web
// page, which the user may leave and come back to) ends its wait when the user comes back to the app
// (the application's did-become-active notification) and no answer came within kAnswerReturnGrace:
// the waits living when the app became active end then, unless taken or replaced meanwhile, and
// kAnswerWaitsEndedAtReturnNotification says so when any did.
//
// A wait lives from its start for its life: it is gone once the clock is past its expiry, or more than
// kAnswerWaitClockSlack before its start (the clock was set back: begun with the clock a year ahead, it
// would otherwise live a year; a correction of a second while the user is in the client keeps it).
// A stored start or life the store cannot hold (not finite, a life of nothing or longer than
// kAnswerWaitLongestLife) ends the wait, as does a record of an older version, which kept its expiry
// only. What a request stands for (the task a share was for) is kept with its wait and handed to the
// road that takes the answer, so it lives exactly as long as the wait. The waits are kept in the app's user
// defaults (the sandbox's preferences file, written whole at every change), so an answer that comes after the
// app was ended in the background and started again is taken as before, and once.
//
// Kinds are short texts the kits choose ("qq.share.client", "wechat.pay", ...). Main thread only.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

inline constexpr const char* kAnswerWaitsDefaultsKey = "com.lw.answerWaits";
// How long a request waits for its answer unless its kit says otherwise: the user is in the other
// app for a while, but an answer an hour later belongs to no request the user still sees.
inline constexpr double kAnswerWaitLifetime = 600;
// No wait lives longer (the longest a kit asks for is the WeChat kit's own record, a year): a stored
// life beyond it is no wait of this app.
inline constexpr double kAnswerWaitLongestLife = 366 * 86400.0;
// How far the clock may be set back behind a wait's start and keep it: the phone's automatic time
// corrections, and the skew a server's window accepts; a clock set back further ends the wait.
inline constexpr double kAnswerWaitClockSlack = 300;
// How long after the user came back to the app an answer on a client's road is still taken: the
// client's answer opens the app and reaches the kit through the run loop, around its becoming active.
inline constexpr double kAnswerReturnGrace = 3;
// Posted on the main loop when waits of the clients' roads ended at the user's return, after the grace,
// without their answer: what a kit left lying for them (PasteboardSecrets) is no longer taken.
inline constexpr const char* kAnswerWaitsEndedAtReturnNotification = "AnswerWaitsEndedAtReturn";

class AnswerWaits {
 public:
  enum class Ends {
    ByItsRoad,         // an answer, the road's end, a newer request or the expiry
    OnReturnToTheApp,  // that, or the user back in the app with no answer after the grace
  };
  // Begins the wait of `kind` (replacing the one there was); returns its token: 32 lower-case hex
  // digits of random bits, or `token` when the request already carries an id the kit made for it.
  // `standsFor` (a property-list value; nil for nothing) is what the request was for.
  static std::string begin(std::string_view kind, double lifetime = kAnswerWaitLifetime,
                           std::optional<std::string> token = std::nullopt, Ends ends = Ends::ByItsRoad,
                           const base::Value& standsFor = base::Value());
  // Ends the wait of `kind` when it lives and, when `token` is given, carries that token; once.
  static bool take(std::string_view kind, std::optional<std::string_view> token = std::nullopt);
  // As take; what the wait stood for when it was taken (nil when it was begun with nothing), none
  // when no wait was taken.
  static std::optional<base::Value> takeStandingFor(std::string_view kind,
                                                    std::optional<std::string_view> token = std::nullopt);
  // Whether a wait of `kind` lives (with that token, when one is given).
  static bool isWaiting(std::string_view kind, std::optional<std::string_view> token = std::nullopt);
  // What the living wait of `kind` stands for (nil for nothing), none when no wait of it lives; the
  // wait goes on.
  static std::optional<base::Value> standingFor(std::string_view kind);
  // Ends the wait of `kind`, if any; its answer will not be taken.
  static void end(std::string_view kind);
  // Ends every wait whose kind starts with `prefix` (a kit's log-out or reset).
  static void endAll(std::string_view prefix);
  // Listens for the user coming back to the app (begin does it for a wait that ends so); the app
  // calls it at launch, for the waits a restart kept.
  static void watchReturns();
};
