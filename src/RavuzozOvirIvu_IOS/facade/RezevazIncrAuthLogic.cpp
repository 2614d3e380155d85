/*
 * Turns the outcome of an incremental or renewed login into the facade's update callbacks. It
 * reaches the facade through a weak pointer, so nothing is held here beyond the report action.
 */
#include "src/RavuzozOvirIvu_IOS/facade/RezevazIncrAuthLogic.h"

#include "platform/base/sequence_checker.h"
#include "src/QQServices/TCDataReport.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"

std::shared_ptr<RezevazIncrAuthLogic> RezevazIncrAuthLogic::initWithRezevazOAuth(
    std::weak_ptr<RezevazOAuth> oauth) {
  LW_DCHECK_MAIN_THREAD();
  return std::make_shared<RezevazIncrAuthLogic>(std::move(oauth));
}

void RezevazIncrAuthLogic::rezevazDidLogin() {
  LW_DCHECK_MAIN_THREAD();
  auto oauth = oauth_.lock();
  // Once the facade is gone, the outcome is dropped: no report and no callback.
  if (!oauth) return;
  // The report is made only when an action was set. The web road clears the action, so only a
  // client-road success reports it.
  if (reportAction_) TCDataReport::reportData(false, reportAction_, oauth->session().appId(), std::nullopt);
  oauth->loginRoads()->didUpdate();
}

void RezevazIncrAuthLogic::rezevazDidNotLogin(bool cancelled) {
  LW_DCHECK_MAIN_THREAD();
  // Maps the outcome to a reason: cancelled gives 2, any other failure gives 1.
  if (auto oauth = oauth_.lock()) oauth->loginRoads()->failedUpdate(cancelled ? 2 : 1);
}

void RezevazIncrAuthLogic::rezevazDidNotNetWork() {
  LW_DCHECK_MAIN_THREAD();
  if (auto oauth = oauth_.lock()) oauth->loginRoads()->failedUpdate(3);
}
