#pragma once
// ShareTaskCredit: credits a task of the task list when the answer to its share comes, wherever the app
// is: on the task list, on another screen, or after the app was ended in the background and started
// again by the answer itself (through the app's URL entry).
//
// The task list names the task a share is for, and the user who shares, in the request's userInfo
// (shareUserInfo); each kit keeps that with the share's wait, which a restart keeps, and hands it back
// with the one answer it takes for it (requestUserInfo). An answer is credited when it is a share's, of
// that task's kit, successful, and carries the task and its user: so once, and never for a share another
// screen sent (which replaced the task's wait) or for an answer no wait took.
//
// The credit is kept (OwedCredits) as the answer is taken, before the campaign server is told, and goes
// only when the campaign answers for it (credited, or already done that day). It is told only while the
// user who shared is logged in, and again at each launch, each return to the app and each change of the
// network until it answers: a failed or cut call, or the app ended before the call, is credited later,
// and once. The campaign's reply shows where the app is: the points alert and the toast on the key
// window; a failure is shown only for the answer the user just brought back (a retry fails quietly).
//
// Started once at launch (the app delegate); it listens to the app delegate's "Notif_msg_sharecallback"
// until the process ends. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/notification_center.h"
#include "platform/base/value.h"
#include "src/screens/OwedCredits.h"

class Request;

class ShareTaskCredit {
 public:
  // Listens for the kits' answers (again after a restart; once per process).
  static void start();
  // The userInfo that names the task (a TaskType of the task list) a share is for and the user logged
  // in now, who makes it.
  static std::shared_ptr<base::Dictionary> shareUserInfo(int taskType);
  // The credit an answer earns (today), none when it earns nothing: an answer of another kind, a
  // failure, or one that names no task of its kit or no user.
  static std::optional<OwedCredit> creditFor(const base::Value& answer);

  void receive(const base::Notification& notification);

 private:
  struct Sending {
    OwedCredit credit;
    bool answered;  // sent for the answer the user just brought back: a failure is shown
  };
  // Tells the campaign of the credits the logged-in user is owed (OwedCredits::due: of this day or the
  // week before) that are not on their way; with `answered` (the credit of an answer just taken), of that
  // one alone.
  void sendDue(const std::optional<OwedCredit>& answered);
  std::string completeName(int task) const;

  std::shared_ptr<Request> request_;
  std::string completeName_;        // the campaign server's replies to this credit's completions, by task
  std::map<int, Sending> sending_;  // by task: the credits told and not answered yet
};
