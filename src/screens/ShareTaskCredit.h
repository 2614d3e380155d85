#pragma once
// ShareTaskCredit: credits a task of the task list when the answer to its share comes, wherever the app
// is: on the task list, on another screen, or after the app was ended in the background and started
// again by the answer itself (through the app's URL entry).
//
// The task list names the task a share is for in the request's userInfo (shareUserInfo); each kit keeps
// that with the share's wait, which a restart keeps, and hands it back with the one answer it takes for
// it (requestUserInfo). An answer is credited when it is a share's, of that task's kit, successful, and
// carries the task: so once, and never for a share another screen sent (which replaced the task's wait)
// or for an answer no wait took. The campaign server is told, and its reply shows where the app is: the
// points alert and the toast on the key window.
//
// Started once at launch (the app delegate); it listens to the app delegate's "Notif_msg_sharecallback"
// until the process ends. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/notification_center.h"
#include "platform/base/value.h"

class Request;

class ShareTaskCredit {
 public:
  // Listens for the kits' answers (again after a restart; once per process).
  static void start();
  // The userInfo that names the task (a TaskType of the task list) a share is for.
  static std::shared_ptr<base::Dictionary> shareUserInfo(int taskType);
  // The task an answer credits, none when it credits nothing: an answer of another kind, a failure, or
  // one that names no task of its kit.
  static std::optional<int> creditedTask(const base::Value& answer);

  void receive(const base::Notification& notification);

 private:
  std::shared_ptr<Request> request_;
  std::string completeName_;  // the campaign server's reply to this credit's completions
};
