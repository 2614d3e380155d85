/*
 * Guards the fields and cookies with mu_ and hands out copies; the built and cookie-header flags
 * are plain and taken without a lock. applyCookies joins cookies into a "Cookie" header and marks
 * it as the request's own, so dropOwnCookieHeader later takes back only that one.
 */
#include "src/Libs/HCHTTP/request/HCRequestHeaders.h"

HCHeaderMap HCRequestHeaders::fields() const {
  std::lock_guard lock(mu_);
  return fields_;
}
void HCRequestHeaders::setFields(HCHeaderMap fields) {
  std::lock_guard lock(mu_);
  fields_ = std::move(fields);
}
void HCRequestHeaders::add(std::string_view name, std::string_view value) {
  std::lock_guard lock(mu_);
  fields_.set(name, value);
}
bool HCRequestHeaders::contains(std::string_view name) const {
  std::lock_guard lock(mu_);
  return fields_.contains(name);
}

std::vector<net::Cookie> HCRequestHeaders::cookies() const {
  std::lock_guard lock(mu_);
  return cookies_;
}
void HCRequestHeaders::setCookies(std::vector<net::Cookie> cookies) {
  std::lock_guard lock(mu_);
  cookies_ = std::move(cookies);
}
void HCRequestHeaders::appendCookies(const std::vector<net::Cookie>& cookies) {
  std::lock_guard lock(mu_);
  cookies_.insert(cookies_.end(), cookies.begin(), cookies.end());
}

bool HCRequestHeaders::beginBuilding() {
  if (built_) return false;
  built_ = true;
  return true;
}

std::string HCRequestHeaders::cookieHeader(const std::vector<net::Cookie>& cookies) {
  std::string header;
  for (const auto& c : cookies) {
    // The size the header would reach with this cookie: two bytes for "; " when it is not the
    // first, the name, "=", the value. For example, "a=1" (3 bytes) plus b=22 gives 3+2+1+1+2 = 9.
    size_t grown = header.size() + (header.empty() ? 0 : 2) + c.name.size() + 1 + c.value.size();
    // Stops at the first cookie that does not fit, so later ones are left out even when shorter.
    if (grown > kMaxCookieHeaderSize) break;
    if (!header.empty()) header += "; ";
    header += c.name;
    header += '=';
    header += c.value;
  }
  return header;
}

bool HCRequestHeaders::applyCookies(const std::vector<net::Cookie>& cookies) {
  std::string header = cookieHeader(cookies);
  if (header.empty()) return false;
  add("Cookie", header);
  cookieHeaderOurs_ = true;
  return true;
}

bool HCRequestHeaders::dropOwnCookieHeader() {
  if (!cookieHeaderOurs_) return false;
  {
    std::lock_guard lock(mu_);
    // The lock is held only for the removal; the flag stays with the request's thread.
    fields_.remove("Cookie");
  }
  cookieHeaderOurs_ = false;
  return true;
}

void HCRequestHeaders::copyTo(HCRequestHeaders& other) const {
  std::scoped_lock both(mu_, other.mu_);
  other.fields_ = fields_;
  other.cookies_ = cookies_;
}
