/*
 * Small helpers for the QZone transport, keeping no state. They produce MD5 text and check its
 * form, and read the URL schemes listed under a named URL type in the main bundle's Info
 * dictionary, rereading it on each call. They also build a query URL by handing off to URLTools
 * and split a URL into the scheme, host, path and first-of-each-name query fields that
 * RezevazUrlDecoder holds.
 */
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiUtil.h"

#include "platform/base/bundle.h"
#include "platform/base/hex.h"
#include "platform/base/url.h"
#include "platform/security/digest.h"
#include "src/QQServices/URLTools.h"

std::optional<std::string> RezevazApiUtil::md5(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return base::hexEncode(security::md5(*text));
}

bool RezevazApiUtil::isMd5Text(const std::string& text) {
  // Exactly 32 characters, each 0-9 or a-f, so upper-case hex such as "ABCD…" fails even though it
  // is valid hex.
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<std::vector<std::string>> RezevazApiUtil::scheme(const std::string& name) {
  const base::Array* types =
      base::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleURLTypes").array();
  if (!types) return std::nullopt;
  for (size_t i = 0; i < types->count(); ++i) {
    const base::Dictionary* entry = types->objectAtIndex(i).dictionary();
    if (!entry) continue;
    const base::Value& urlName = entry->valueForKey("CFBundleURLName");
    // Entries are tried in order. The first one whose name matches returns, even when its scheme
    // list is missing, giving an empty vector rather than none.
    if (!urlName.isString() || urlName.str() != name) continue;
    std::vector<std::string> schemes;
    if (const base::Array* list = entry->valueForKey("CFBundleURLSchemes").array()) {
      for (size_t j = 0; j < list->count(); ++j) {
        // Non-string items in the scheme list are skipped rather than failing the lookup.
        if (list->objectAtIndex(j).isString()) schemes.push_back(list->objectAtIndex(j).str());
      }
    }
    return schemes;
  }
  return std::nullopt;
}

std::optional<std::string> RezevazApiUtil::GetURLWithParam(const std::optional<std::string>& base,
                                                           const base::Dictionary* params) {
  return URLTools::GetURLWithParam(base, params);
}

std::shared_ptr<RezevazUrlDecoder> RezevazUrlDecoder::decoderWithUrl(const std::optional<std::string>& url) {
  if (!url) return nullptr;
  auto parsed = base::URL::parse(*url);
  if (!parsed) return nullptr;
  auto d = std::make_shared<RezevazUrlDecoder>();
  d->scheme = parsed->scheme();
  d->host = parsed->host();
  const std::string path = parsed->path();
  // A path of "/" or "" leaves path unset. "/kRezevazReqContent" becomes "kRezevazReqContent", the
  // form isTransportUrl compares against.
  if (path.size() >= 2) d->path = path.substr(1);
  for (const base::URLField& field : base::firstOfEachName(base::fieldsOf(parsed->query().value_or("")))) {
    // Only the first field of each name is kept, with its raw, still-escaped value, so "a=1&a=2"
    // yields a → "1". A field written without "=" is dropped.
    if (field.hasValue) d->queryItem.emplace(field.name, field.rawValue);
  }
  return d;
}
