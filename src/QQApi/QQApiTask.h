#pragma once
// The QQ messaging kit's background jobs. This build carries the online-status task's calls: it asks
// no server and, as on a phone without a network, answers nothing (a failed query calls no delegate).
// Main thread only.

#include <memory>
#include <string>
#include <vector>

class QQApiInterfaceDelegate;

class QQApiTaskGetQQUinOnlineStatues {
 public:
  QQApiTaskGetQQUinOnlineStatues(std::vector<std::string> uins,
                                 std::weak_ptr<QQApiInterfaceDelegate> delegate);
  // Runs the task on the main run loop's next turn.
  static void postOnMainThread(std::shared_ptr<QQApiTaskGetQQUinOnlineStatues> task);

 private:
  void main();

  std::vector<std::string> uins_;
  std::weak_ptr<QQApiInterfaceDelegate> delegate_;
};
