#pragma once
// RezevazIncrAuthLogic: the login delegate of a login for more permissions (incremental
// authorisation) or a new login (re-authorisation): it turns the outcome into the facade's update
// callbacks: rezevazDidUpdate after a login (with the usage report of its action, when set),
// rezevazFailedUpdate 2 when the user cancelled, 1 when the login failed, 3 without network. The
// facade is not owned; the login that runs holds this object until its outcome. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "src/RavuzozOvirIvu_IOS/core/RezevazLoginDelegate.h"

class RezevazOAuth;

class RezevazIncrAuthLogic : public RezevazLoginDelegate {
 public:
  static std::shared_ptr<RezevazIncrAuthLogic> initWithRezevazOAuth(std::weak_ptr<RezevazOAuth> oauth);
  explicit RezevazIncrAuthLogic(std::weak_ptr<RezevazOAuth> oauth) : oauth_(std::move(oauth)) {}

  std::shared_ptr<RezevazOAuth> rezevazOAuth() const { return oauth_.lock(); }
  const std::optional<std::string>& reportAction() const { return reportAction_; }
  void setReportAction(const std::optional<std::string>& action) override { reportAction_ = action; }

  void rezevazDidLogin() override;
  void rezevazDidNotLogin(bool cancelled) override;
  void rezevazDidNotNetWork() override;

 private:
  std::weak_ptr<RezevazOAuth> oauth_;
  std::optional<std::string> reportAction_;
};
