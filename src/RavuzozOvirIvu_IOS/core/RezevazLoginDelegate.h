#pragma once
// RezevazLoginDelegate: the receiver of one login's outcome (through the QQ client or the web): the
// facade itself, an incremental authorisation's logic object, or a host object. Exactly one of the
// three outcome calls ends a login that started. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"

class RezevazLoginDelegate {
 public:
  virtual ~RezevazLoginDelegate() = default;
  virtual void rezevazDidLogin() {}
  // `cancelled`: YES when the user cancelled.
  virtual void rezevazDidNotLogin(bool /*cancelled*/) {}
  virtual void rezevazDidNotNetWork() {}
  // Whether it takes rezevazDidNotNetWork (the web login's network alert shows only then).
  virtual bool respondsToDidNotNetWork() const { return true; }
  // The permissions the login asks for in place of `permissions`; none keeps them.
  virtual std::optional<std::vector<std::string>> getAuthorizedPermissions(
      const std::vector<std::string>& /*permissions*/, const base::Dictionary* /*extraParams*/) {
    return std::nullopt;
  }
  // The usage report action sent on success; the facade clears it when a login falls back to the web.
  virtual void setReportAction(const std::optional<std::string>& /*action*/) {}
};

// A login delegate held for one pending login: strongly, unless it is `owner` (the facade, which its
// host keeps; holding it would keep it for ever).
class HeldLoginDelegate {
 public:
  HeldLoginDelegate() = default;
  HeldLoginDelegate(const std::shared_ptr<RezevazLoginDelegate>& delegate, const RezevazLoginDelegate* owner)
      : weak_(delegate), held_(delegate.get() == owner ? nullptr : delegate) {}
  std::shared_ptr<RezevazLoginDelegate> lock() const { return weak_.lock(); }
  void reset() {
    weak_.reset();
    held_.reset();
  }

 private:
  std::weak_ptr<RezevazLoginDelegate> weak_;
  std::shared_ptr<RezevazLoginDelegate> held_;
};
