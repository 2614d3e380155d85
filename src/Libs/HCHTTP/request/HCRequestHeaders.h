#pragma once
// HCRequestHeaders: the header fields and cookies a request sends, whether this run's headers are
// built, and whether the "Cookie" header among them is the request's own (made from its cookies) or
// one the caller set.
//
// Threads. The fields and the cookies may be read and set from any thread (the object's own lock).
// The built and cookie-header flags belong to the request's thread, under the request's
// cancelledLock.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/field_lock.h"
#include "platform/net/cookie_store.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"

class HCRequestHeaders {
 public:
  // The longest "Cookie" header the request makes (what servers accept of a header line).
  static constexpr size_t kMaxCookieHeaderSize = 8190;

  // Room for a usual request's fields is taken here, on the thread that makes the request and as a
  // rule lets go of it. Were it taken on the network thread, which builds the fields, every request
  // would hand the main thread a block to free into the network thread's heap, and the two threads
  // would keep waiting on that heap's lock.
  HCRequestHeaders() { fields_.reserve(HCHeaderMap::kUsualFields); }
  HCHeaderMap fields() const;
  void setFields(HCHeaderMap fields);
  void add(std::string_view name, std::string_view value);
  bool contains(std::string_view name) const;
  // Calls `fn(name, value)` for each field in order, under the object's lock (so `fn` must not come
  // back to this object): the fields without a copy of them.
  template <class Fn>
  void forEachField(Fn&& fn) const {
    std::lock_guard lock(mu_);
    for (const auto& [name, value] : fields_) fn(name, value);
  }

  std::vector<net::Cookie> cookies() const;
  void setCookies(std::vector<net::Cookie> cookies);
  void appendCookies(const std::vector<net::Cookie>& cookies);

  // The headers are built once per run: true the first time (and marks them built), false after.
  bool beginBuilding();
  bool isBuilt() const { return built_; }
  // A run that changes the method builds them again.
  void forgetBuilt() { built_ = false; }

  // `cookies` joined into the "Cookie" header, in order, at most kMaxCookieHeaderSize bytes: a cookie
  // that would go past it is left out with every later one. Nothing is set (and the header stays the
  // caller's) when none fits. Answers whether it set one.
  bool applyCookies(const std::vector<net::Cookie>& cookies);
  static std::string cookieHeader(const std::vector<net::Cookie>& cookies);
  bool cookieHeaderIsOurs() const { return cookieHeaderOurs_; }
  void setCookieHeaderIsOurs(bool ours) { cookieHeaderOurs_ = ours; }
  // Takes back a "Cookie" header the request made (a run to another location makes that one's);
  // a caller's header stays. Answers whether it took one back.
  bool dropOwnCookieHeader();

  // The fields and the cookies (not the flags) into `other`.
  void copyTo(HCRequestHeaders& other) const;

 private:
  mutable base::FieldLock mu_;
  HCHeaderMap fields_;                // under mu_
  std::vector<net::Cookie> cookies_;  // under mu_
  bool built_ = false;
  bool cookieHeaderOurs_ = false;
};
