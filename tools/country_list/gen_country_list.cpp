// Writes the Weibo kit's country list (a JSON object: display name -> {"code": "00" + calling code,
// "rule": {"mcc": [SIM country codes]}}) from Debian's data: the ISO 3166 countries and their
// Chinese names (iso-codes), the calling codes (libphonenumber) and the SIM country codes of each
// country's carriers (mobile-broadband-provider-info). Built and run by the build.
//
//   gen_country_list ISO_JSON ZH_MO PROVIDERS_XML OUTPUT

#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/ascii.h"

namespace {

// Throws when the file cannot be opened; main turns any exception into exit code 1.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The translations of a gettext catalogue (little-endian .mo file).
std::map<std::string, std::string> readCatalogue(const std::string& bytes) {
  // Reads a 32-bit little-endian word, and throws rather than reading past the end.
  auto word = [&](size_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error("truncated catalogue");
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  // A big-endian or foreign file fails the magic check here.
  if (word(0) != 0x950412de) throw std::runtime_error("not a little-endian catalogue");
  // Header words at offsets 8, 12 and 16: the entry count and the offsets of the original and
  // translation tables.
  const uint32_t count = word(8), originals = word(12), translations = word(16);
  std::map<std::string, std::string> out;
  for (uint32_t i = 0; i < count; ++i) {
    // Each table entry is 8 bytes: a length followed by an offset.
    const uint32_t ol = word(originals + 8 * i), oo = word(originals + 8 * i + 4);
    const uint32_t tl = word(translations + 8 * i), to = word(translations + 8 * i + 4);
    // Computed in size_t, so a large offset plus length cannot wrap past the file size.
    if (size_t(oo) + ol > bytes.size() || size_t(to) + tl > bytes.size())
      throw std::runtime_error("bad entry");
    out[bytes.substr(oo, ol)] = bytes.substr(to, tl);
  }
  return out;
}

std::string attribute(const std::string& tag, const std::string& name) {
  const std::string key = name + "=\"";
  size_t at = tag.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  size_t end = tag.find('"', at);
  // A missing attribute or an unterminated value gives "".
  return end == std::string::npos ? std::string() : tag.substr(at, end - at);
}

// Upper-case ISO code -> the SIM country codes its carriers use, in file order.
std::map<std::string, std::vector<int>> readProviders(const std::string& xml) {
  std::map<std::string, std::vector<int>> out;
  std::string country;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    size_t end = xml.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = xml.substr(at, end - at + 1);
    // network-id tags belong to the most recent country tag; the code is upper-cased to match ISO
    // alpha_2.
    if (tag.rfind("<country ", 0) == 0) {
      country = attribute(tag, "code");
      country = base::asciiUpper(country);
    } else if (tag.rfind("<network-id ", 0) == 0 && !country.empty()) {
      const std::string mcc = attribute(tag, "mcc");
      // Only all-digit values are kept. Duplicates are dropped after conversion, so "460" twice,
      // or "460" and "0460", yield a single 460.
      if (mcc.empty() || mcc.find_first_not_of("0123456789") != std::string::npos) continue;
      auto& list = out[country];
      const int value = std::stoi(mcc);
      if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s ISO_JSON ZH_MO PROVIDERS_XML OUTPUT\n", argv[0]);
    return 2;
  }
  try {
    const auto iso = nlohmann::json::parse(readFile(argv[1]));
    const auto names = readCatalogue(readFile(argv[2]));
    const auto providers = readProviders(readFile(argv[3]));
    // The kit's own names for the regions its common section shows.
    const std::map<std::string, std::string> kitNames = {
        {"CN", "中国"}, {"HK", "香港地区"}, {"MO", "澳门地区"}, {"TW", "台湾地区"}};
    auto* util = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& country : iso.at("3166-1")) {
      const std::string alpha2 = country.at("alpha_2");
      // Regions libphonenumber has no calling code for answer 0 and are left out.
      const int callingCode = util->GetCountryCodeForRegion(alpha2);
      if (callingCode == 0) continue;
      std::string name = country.at("name");
      // Name order: the kit's own name, then the catalogue's translation of the English name, then
      // the English name.
      if (auto k = kitNames.find(alpha2); k != kitNames.end())
        name = k->second;
      else if (auto t = names.find(name); t != names.end() && !t->second.empty())
        name = t->second;
      // The first country to take a name keeps it; ordered_json keeps the ISO file's order.
      if (out.contains(name)) continue;
      nlohmann::ordered_json mcc = nlohmann::ordered_json::array();
      if (auto p = providers.find(alpha2); p != providers.end())
        for (int v : p->second) mcc.push_back(v);
      // For example, calling code 86 gives "0086"; a country with no carriers gets an empty mcc
      // list.
      out[name] = {{"code", "00" + std::to_string(callingCode)}, {"rule", {{"mcc", mcc}}}};
    }
    std::ofstream file(argv[4], std::ios::binary | std::ios::trunc);
    file << out.dump(1) << "\n";
    // A stream that failed to open is also caught here, because its failbit is already set.
    if (!file.flush()) throw std::runtime_error(std::string("cannot write ") + argv[4]);
    std::printf("country list: %zu entries\n", out.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_country_list: %s\n", e.what());
    return 1;
  }
  return 0;
}
