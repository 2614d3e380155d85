#pragma once
// STAWXOPasteboard: small text values on a persistent named pasteboard shared by the apps whose
// bundle identifiers differ only in their last component (a.b.c and a.b.d share "a.b"). The
// analytics module keeps its device token there under "xgDeviceToken". Class methods; any thread.

#include <string>

class STAWXOPasteboard {
 public:
  // The bundle identifier without its last component. A component equal to the last one removes
  // the "." written before it, and an identifier of one component gives "" (no character is
  // removed from an empty text).
  static std::string getCompanyDomain();
  static std::string companyDomainFor(const std::string& bundleIdentifier);
  static void set(const std::string& key, const std::string& value);
  // The value's text; "" when there is none.
  static std::string get(const std::string& key);
};
