#include "platform/net/cookie_store.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/clock.h"
#include "platform/base/date.h"
#include "platform/base/number_text.h"
#include "platform/base/strings.h"
#include "platform/net/http_date.h"
#include "platform/net/http_message.h"

namespace net {

namespace {

constexpr size_t kMaxCookieLine = 8192;
// Browsers' limit: a name and value of at most 4096 bytes together.
constexpr size_t kMaxCookieSize = 4096;

// The registrable part a domain counts toward: the cookie's domain without its leading dot.
std::string_view domainKey(const std::string& domain) {
  return !domain.empty() && domain[0] == '.' ? std::string_view(domain).substr(1) : std::string_view(domain);
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The URL's path up to its last "/" (the default path of a cookie).
std::string defaultPath(const base::URL& url) {
  std::string path = url.rawPath();
  if (path.empty() || path[0] != '/') return "/";
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool domainMatches(std::string_view host, std::string_view domain) {
  if (!domain.empty() && domain[0] == '.') {
    domain.remove_prefix(1);
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
  }
  return host == domain;
}

// The public suffix list: the newer of the one built into the library and the system's file. Loaded
// once and kept for the life of the process (lookups only read it, from any thread).
const psl_ctx_t* publicSuffixList() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

// Whether no site may set cookies for all of `domain` ("com", "co.uk", "github.io"). Names under no
// listed suffix ("localhost", a private network's own names) are no suffix. Without a list every
// domain counts as one, so only host-only cookies are kept.
bool isPublicSuffix(const std::string& domain) {
  const psl_ctx_t* list = publicSuffixList();
  return !list || psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

bool isIPAddress(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string text(host);
  unsigned char address[16];
  return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

// The domain a Domain attribute gives a cookie from `host`: ".<domain>" (it and its sub-domains), the
// host alone when the attribute names the host and is a public suffix, or none when the host may not
// set it (another site, a public suffix, a wider part of an IP address).
std::optional<std::string> cookieDomain(std::string_view attribute, const std::string& host) {
  std::string d = base::asciiLower(attribute);
  if (d[0] != '.') d.insert(d.begin(), '.');
  if (d.size() == 1 || !domainMatches(host, d)) return std::nullopt;
  std::string bare = d.substr(1);
  if (bare == host) return isPublicSuffix(bare) ? host : d;
  if (isIPAddress(host) || isPublicSuffix(bare)) return std::nullopt;
  return d;
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
  if (requestPath == cookiePath) return true;
  if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::optional<double> parseExpires(std::string_view text) {
  // The HTTP date forms, and the preferred one with dashes as many servers write it ("Sun,
  // 06-Nov-1994 08:49:37 GMT"), read without a formatter. Anything else (other cases or spacing,
  // two-digit years in another form, another zone) is left to the formatters below.
  if (auto d = parseHTTPDate(text)) return d->timeIntervalSince1970();
  if (text.size() == 29 && text[3] == ',' && text[7] == '-' && text[11] == '-') {
    char spaced[29];
    std::copy(text.begin(), text.end(), spaced);
    spaced[7] = spaced[11] = ' ';
    if (auto d = parseHTTPDate(std::string_view(spaced, sizeof spaced))) return d->timeIntervalSince1970();
  }
  // Opening a formatter costs far more than a parse, and a reply may carry many cookies: each
  // thread keeps its own (a formatter is not shared between threads). "yy" reads a four-digit year
  // as it is and a two-digit one in the century around today ("94" is 1994, "37" is 2037); "yyyy"
  // would take "94" for the year 94 and drop the cookie as long expired.
  thread_local const base::DateFormatter formatters[] = {
      base::DateFormatter("EEE, dd MMM yy HH:mm:ss zzz", base::TimeZone::utc()),
      base::DateFormatter("EEE, dd-MMM-yy HH:mm:ss zzz", base::TimeZone::utc()),
      base::DateFormatter("EEEE, dd-MMM-yy HH:mm:ss zzz", base::TimeZone::utc()),
      base::DateFormatter("EEE MMM d HH:mm:ss yyyy", base::TimeZone::utc()),
  };
  for (const base::DateFormatter& formatter : formatters) {
    if (auto d = formatter.dateFromString(text)) return d->timeIntervalSince1970();
  }
  return std::nullopt;
}

std::optional<Cookie> parseLine(std::string_view line, const base::URL& url, const std::string& host) {
  if (line.size() > kMaxCookieLine) return std::nullopt;
  size_t semi = line.find(';');
  std::string_view pair = line.substr(0, semi);
  size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  Cookie c;
  c.name = std::string(trimSpaces(pair.substr(0, eq)));
  c.value = std::string(trimSpaces(pair.substr(eq + 1)));
  if (c.name.empty() || c.name.size() + c.value.size() > kMaxCookieSize) return std::nullopt;
  c.domain = host;
  c.path = defaultPath(url);
  std::optional<double> maxAge;
  while (semi != std::string_view::npos) {
    line.remove_prefix(semi + 1);
    semi = line.find(';');
    std::string_view attr = trimSpaces(line.substr(0, semi));
    size_t aeq = attr.find('=');
    std::string key = base::asciiLower(trimSpaces(attr.substr(0, aeq)));
    std::string_view value =
        aeq == std::string_view::npos ? std::string_view() : trimSpaces(attr.substr(aeq + 1));
    if (key == "domain" && !value.empty()) {
      auto domain = cookieDomain(value, host);
      if (!domain) return std::nullopt;
      c.domain = std::move(*domain);
    } else if (key == "path" && !value.empty() && value[0] == '/') {
      c.path = std::string(value);
    } else if (key == "expires" && !maxAge) {
      if (auto e = parseExpires(value)) c.expiresDate = e;
    } else if (key == "max-age" && !value.empty()) {
      long long seconds = base::parseLeadingInteger(value, -(1LL << 40), 1LL << 40);
      maxAge = base::now() + static_cast<double>(seconds);
      c.expiresDate = maxAge;
    } else if (key == "secure") {
      c.secure = true;
    } else if (key == "httponly") {
      c.httpOnly = true;
    }
  }
  return c;
}

}  // namespace

std::optional<double> CookieStore::expiresDateFromText(std::string_view text) {
  return parseExpires(text);
}

bool Cookie::sameIdentity(const Cookie& other) const {
  return name == other.name && path == other.path && domain == other.domain;
}

CookieStore& CookieStore::shared() {
  static CookieStore& store = *new CookieStore;
  return store;
}

std::vector<Cookie> CookieStore::cookiesWithResponseHeaderFields(
    const std::vector<std::pair<std::string, std::string>>& fields, const base::URL& url) {
  std::vector<Cookie> out;
  std::string host = base::asciiLower(url.host());
  if (host.empty()) return out;
  for (const auto& [name, value] : fields) {
    if (!base::equalsIgnoringASCIICase(name, "Set-Cookie")) continue;
    if (auto c = parseLine(value, url, host)) out.push_back(std::move(*c));
  }
  return out;
}

void CookieStore::setCookies(const std::vector<Cookie>& cookies) {
  for (const auto& c : cookies) setCookie(c);
}

void CookieStore::setCookie(const Cookie& cookie) {
  std::lock_guard lock(mu_);
  if (cookie.expiresDate && *cookie.expiresDate <= base::now()) {
    cookies_.remove(cookie);
    return;
  }
  cookies_.set(cookie);
}

void CookieStore::deleteCookie(const Cookie& cookie) {
  std::lock_guard lock(mu_);
  cookies_.remove(cookie);
}

std::vector<Cookie> CookieStore::cookiesForURL(const base::URL& url) const {
  std::string host = base::asciiLower(url.host());
  std::string path = url.rawPath().empty() ? "/" : url.rawPath();
  bool https = base::equalsIgnoringASCIICase(url.scheme(), "https");
  double now = base::now();
  std::vector<Cookie> out;
  std::lock_guard lock(mu_);
  cookies_.forEach([&](const Cookie& c) {
    if (c.expiresDate && *c.expiresDate <= now) return;
    if (c.secure && !https) return;
    if (!domainMatches(host, c.domain) || !pathMatches(path, c.path)) return;
    out.push_back(c);
  });
  std::stable_sort(out.begin(), out.end(),
                   [](const Cookie& a, const Cookie& b) { return a.path.size() > b.path.size(); });
  return out;
}

std::vector<Cookie> CookieStore::cookies() const {
  std::lock_guard lock(mu_);
  return cookies_.cookies();
}

void CookieStore::removeAll() {
  std::lock_guard lock(mu_);
  cookies_.clear();
}

// ---- CookieList

void CookieList::erase(uint64_t seq) {
  auto it = bySeq_.find(seq);
  if (it == bySeq_.end()) return;
  const Cookie& c = it->second;
  if (auto key = byKey_.find(keyViewOf(c)); key != byKey_.end()) byKey_.erase(key);
  if (auto domain = byDomain_.find(domainKey(c.domain)); domain != byDomain_.end()) {
    domain->second.erase(seq);
    if (domain->second.empty()) byDomain_.erase(domain);
  }
  bySeq_.erase(it);
}

void CookieList::set(Cookie cookie) {
  if (auto same = byKey_.find(keyViewOf(cookie)); same != byKey_.end()) {
    // The same identity: the new cookie takes the old one's place as the newest of the list, its
    // domain's count unchanged (so nothing is pushed out), and the old entries' nodes are reused.
    uint64_t old = same->second, seq = nextSeq_++;
    auto entry = bySeq_.extract(old);
    entry.key() = seq;
    entry.mapped() = std::move(cookie);
    same->second = seq;
    auto& ofDomain = byDomain_.find(domainKey(entry.mapped().domain))->second;
    auto mark = ofDomain.extract(old);
    mark.value() = seq;
    ofDomain.insert(ofDomain.end(), std::move(mark));
    bySeq_.insert(bySeq_.end(), std::move(entry));
    return;
  }
  Key key = keyOf(cookie);
  std::string domain(domainKey(cookie.domain));
  if (auto own = byDomain_.find(domain);
      own != byDomain_.end() && own->second.size() >= kMaxCookiesPerDomain) {
    erase(*own->second.begin());
  }
  if (bySeq_.size() >= kMaxCookies) erase(bySeq_.begin()->first);
  uint64_t seq = nextSeq_++;
  byKey_.emplace(std::move(key), seq);
  byDomain_[std::move(domain)].insert(seq);
  bySeq_.emplace(seq, std::move(cookie));
}

bool CookieList::remove(const Cookie& cookie) {
  auto it = byKey_.find(keyViewOf(cookie));
  if (it == byKey_.end()) return false;
  erase(it->second);
  return true;
}

void CookieList::clear() {
  bySeq_.clear();
  byKey_.clear();
  byDomain_.clear();
}

std::vector<Cookie> CookieList::cookies() const {
  std::vector<Cookie> out;
  out.reserve(bySeq_.size());
  for (const auto& entry : bySeq_) out.push_back(entry.second);
  return out;
}

}  // namespace net
