/*
 * Keeps small text values on a persistent pasteboard named after the app's company domain, which
 * companyDomainFor derives from the bundle identifier. set and get each open that pasteboard
 * afresh.
 */
#include "src/Analytics/STAWXOPasteboard.h"

#include <vector>

#include "platform/base/bundle.h"
#include "platform/device/pasteboard.h"

std::string STAWXOPasteboard::companyDomainFor(const std::string& identifier) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = identifier.find('.', start);
    // Every component is kept, empty ones included: "com.acme.game" gives com, acme and game, and
    // the loop below yields "com.acme".
    parts.push_back(identifier.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  std::string out;
  for (const auto& part : parts) {
    if (part != parts.back())
      out += part + ".";
    else if (!out.empty())
      out.pop_back();
  }
  return out;
}

std::string STAWXOPasteboard::getCompanyDomain() {
  auto bundle = base::Bundle::mainBundle();
  // Without a main bundle, the domain comes from an empty identifier and is "".
  return companyDomainFor(bundle ? bundle->bundleIdentifier() : std::string());
}

void STAWXOPasteboard::set(const std::string& key, const std::string& value) {
  auto pasteboard = device::Pasteboard::withName(getCompanyDomain(), true);
  pasteboard->setPersistent(true);
  pasteboard->setData(base::Data(value), key);
}

std::string STAWXOPasteboard::get(const std::string& key) {
  auto pasteboard = device::Pasteboard::withName(getCompanyDomain(), true);
  auto data = pasteboard->dataForType(key);
  return data ? data->str() : std::string();
}
