#include "src/QQApi/QQApiTask.h"

#include "platform/base/runloop.h"

QQApiTaskGetQQUinOnlineStatues::QQApiTaskGetQQUinOnlineStatues(std::vector<std::string> uins,
                                                               std::weak_ptr<QQApiInterfaceDelegate> delegate)
    : uins_(std::move(uins)), delegate_(std::move(delegate)) {}

void QQApiTaskGetQQUinOnlineStatues::postOnMainThread(std::shared_ptr<QQApiTaskGetQQUinOnlineStatues> task) {
  base::RunLoop::main()->perform([task] { task->main(); }, base::kDefaultRunLoopMode);
}

void QQApiTaskGetQQUinOnlineStatues::main() {
  // No presence service is reachable: the query fails, and a failed query answers no one.
}
