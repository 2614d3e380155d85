/*
 * Hex-encodes MD5 and SHA-1 digests. It also gathers the device's interface addresses from
 * DeviceFacts into a dictionary keyed by interface and family, which getIPAddress searches in a
 * fixed preference order.
 */
#include "src/ZqUtils/CommonUtil.h"

#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/security/digest.h"
#include "src/ZqUtils/DeviceFacts.h"

std::string CommonUtil::md5(std::string_view text) {
  return base::hexEncode(security::md5(text));
}

std::string CommonUtil::sha1(std::string_view text) {
  return base::hexEncode(security::sha1(text));
}

std::shared_ptr<base::Dictionary> CommonUtil::getIPAddresses() {
  auto addresses = base::Dictionary::create();
  for (const InterfaceAddress& a : DeviceFacts::current()->interfaceAddresses()) {
    if (!a.up || a.loopback) continue;
    // The address is the value and "name/family" the key, so a repeated key overwrites the earlier
    // address.
    addresses->setObject(a.address, base::format("%@/%@", a.name, a.ipv6 ? "ipv6" : "ipv4"));
  }
  return addresses->count() ? addresses : nullptr;
}

std::string CommonUtil::getIPAddress(bool preferIPv4) {
  static const char* const kIPv4First[] = {"en0/ipv4", "en0/ipv6", "pdp_ip0/ipv4", "pdp_ip0/ipv6"};
  static const char* const kIPv6First[] = {"en0/ipv6", "en0/ipv4", "pdp_ip0/ipv6", "pdp_ip0/ipv4"};
  auto addresses = getIPAddresses();
  if (addresses) {
    // Only en0 and pdp_ip0 are tried, so an address on any other interface is never returned.
    for (const char* key : preferIPv4 ? kIPv4First : kIPv6First) {
      const base::Value* v = addresses->objectForKey(key);
      if (v) return v->str();
    }
  }
  return "0.0.0.0";
}
