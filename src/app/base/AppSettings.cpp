/*
 * Reads each deployment value from the shared settings at the moment it is asked for, and checks
 * or reshapes the few that feed other code: the QQ id becomes a reply scheme, the service hosts
 * become origin texts, and the phone must be digits. A value refused here is logged with its key.
 */
#include "src/app/base/AppSettings.h"

#include <cstdint>

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/settings.h"
#include "src/Config/ZQUtil.h"

namespace {

// Every single-value accessor goes through this lookup; whatever it answers for an absent key is
// passed on unchanged.
std::optional<std::string> read(const char* key) {
  return base::Settings::shared()->required(key);
}

}  // namespace

std::optional<std::string> AppSettings::weChatAppId() {
  return read(kWeChatAppIdSetting);
}

std::optional<std::string> AppSettings::weiboAppKey() {
  return read(kWeiboAppKeySetting);
}

std::optional<std::string> AppSettings::qqReplyScheme() {
  auto id = read(kQQAppIdSetting);
  if (!id) return std::nullopt;
  // The scheme spells the id in 8 hex digits, so only ids of at most 32 bits have one.
  if (id->size() > 10 || id->find_first_not_of("0123456789") != std::string::npos) {
    base::logf(base::LogLevel::Error, "the setting %s is no app id: %@", kQQAppIdSetting, *id);
    return std::nullopt;
  }
  uint64_t n = std::stoull(*id);
  // For example, "4294967296" has ten digits but exceeds 32 bits, so it is refused.
  if (n > UINT32_MAX) {
    base::logf(base::LogLevel::Error, "the setting %s is no app id: %@", kQQAppIdSetting, *id);
    return std::nullopt;
  }
  // For example, "255" gives "QQ000000FF".
  return base::format("QQ%08X", static_cast<unsigned>(n));
}

std::optional<std::string> AppSettings::weiboReplyScheme() {
  auto key = weiboAppKey();
  // A missing key gives no scheme.
  if (!key) return std::nullopt;
  return ZQUtil::Connect("wb", *key);
}

std::optional<std::string> AppSettings::weChatMerchantId() {
  return read(kWeChatMerchantIdSetting);
}

std::optional<std::string> AppSettings::weChatPrepayId() {
  return read(kWeChatPrepayIdSetting);
}

std::optional<std::string> AppSettings::campaignBaseURL() {
  return read(kCampaignBaseURLSetting);
}

std::optional<std::string> AppSettings::memberBaseURL() {
  return read(kMemberBaseURLSetting);
}

std::optional<std::string> AppSettings::mobileSiteURL() {
  return read(kMobileSiteURLSetting);
}

std::vector<std::string> AppSettings::serviceOrigins() {
  std::vector<std::string> origins;
  // Spaces, but no other white space, are trimmed, and entries left empty are dropped.
  auto add = [&](std::string_view entry) {
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (entry.empty()) return;
    // A bare "host" or "host:port" names the service's plain http pages, on that port only.
    origins.push_back(entry.find("://") == std::string_view::npos ? "http://" + std::string(entry)
                                                                  : std::string(entry));
  };
  const base::Value& v = base::Settings::shared()->value(kServiceHostsSetting);
  if (v.isArray()) {
    // Array entries that are not texts are skipped.
    for (size_t i = 0; i < v.array()->count(); ++i)
      if (v[i].isString()) add(v[i].str());
  } else if (v.isString()) {
    const std::string text = v.str();
    for (size_t at = 0; at <= text.size();) {
      size_t comma = text.find(',', at);
      if (comma == std::string_view::npos) comma = text.size();
      add(text.substr(at, comma - at));
      at = comma + 1;
    }
  }
  return origins;
}

std::optional<std::string> AppSettings::customerServicePhone() {
  auto phone = read(kCustomerServicePhoneSetting);
  // An empty value has no non-digit and passes; an absent one skips this check and stays none.
  if (phone && phone->find_first_not_of("0123456789") != std::string::npos) {
    base::logf(base::LogLevel::Error, "the setting %s is no phone number", kCustomerServicePhoneSetting);
    return std::nullopt;
  }
  return phone;
}

std::optional<std::string> AppSettings::weChatPublicAccount() {
  return read(kWeChatPublicAccountSetting);
}

std::optional<std::string> AppSettings::shareDownloadURL() {
  return read(kShareDownloadURLSetting);
}

std::optional<std::string> AppSettings::shareLogoURL() {
  return read(kShareLogoURLSetting);
}

std::optional<std::string> AppSettings::weiboRedirectURI() {
  return read(kWeiboRedirectURISetting);
}

std::optional<std::string> AppSettings::registerBaseURL() {
  return read(kRegisterBaseURLSetting);
}
