#pragma once
// TCLoginViewKit: the web login's window (the vendor's authorisation page in the kit, or in a
// browser). This build carries the calls the login facade makes; until the web login comes it takes
// no URL. Main thread only.

#include <memory>
#include <string>

class TCLoginViewKitDelegate {
 public:
  virtual ~TCLoginViewKitDelegate() = default;
};

class TCLoginViewKit {
 public:
  // Whether the URL is the browser login's reply, which the kit then takes.
  virtual ~TCLoginViewKit() = default;
  virtual bool handleOpenURL(const std::string& url);
  bool canHandleOpenURL(const std::string& url) const;
  void setDelegate(std::weak_ptr<TCLoginViewKitDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<TCLoginViewKitDelegate> delegate() const { return delegate_.lock(); }

 private:
  std::weak_ptr<TCLoginViewKitDelegate> delegate_;
};
