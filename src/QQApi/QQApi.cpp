#include "src/QQApi/QQApi.h"

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiMessageUtil.h"
#include "src/QQApi/QQApiTask.h"
#include "src/QQApi/QQOpenApiUtility.h"
#include "src/RavuzozOvirIvu_IOS/services/TcApiTool.h"

namespace {

bool probe(const char* url) {
  return QQOpenApiUtility::canOpenURL(std::string(url));
}

// The package's icon names: the first non-empty of the icon-list keys and the single-icon keys.
std::vector<std::string> iconNames(const base::Bundle& bundle) {
  std::vector<std::string> names;
  for (const char* key : {"CFBundleIconFiles", "Icon files"}) {
    const base::Value& list = bundle.objectForInfoDictionaryKey(key);
    const base::Array* a = list.array();
    if (!a || a->count() == 0) continue;
    for (size_t i = 0; i < a->count(); ++i)
      names.push_back(a->objectAtIndex(i).isString() ? a->objectAtIndex(i).str() : std::string());
    return names;
  }
  for (const char* key : {"CFBundleIconFile", "Icon file"}) {
    const base::Value& name = bundle.objectForInfoDictionaryKey(key);
    if (name.isString() && !name.stringView().empty()) return {name.str()};
  }
  return names;
}

std::optional<base::Data> readResource(const base::Bundle& bundle, const std::string& name,
                                       const std::string& type) {
  auto path = bundle.pathForResource(name, type);
  if (!path) return std::nullopt;
  auto data = base::files::read(*path);
  if (!data || data->empty()) return std::nullopt;
  return *data;
}

std::map<std::string, base::Data> iconFiles(const base::Bundle& bundle) {
  std::map<std::string, base::Data> icons;
  for (const std::string& name : iconNames(bundle)) {
    if (icons.size() >= 2) break;
    if (name.empty()) continue;
    auto parts = base::componentsSeparatedByString(name, ".");
    if (parts.size() < 2) continue;
    if (auto bytes = readResource(bundle, parts[0], parts[1])) icons.emplace(name, *bytes);
  }
  if (icons.empty()) {
    if (auto bytes = readResource(bundle, "icon", "png")) icons.emplace("icon.png", *bytes);
  }
  return icons;
}

}  // namespace

void QQApi::registerQQConnectAppId(const QQText& appId) {
  LW_DCHECK_MAIN_THREAD();
  QQApiDatastore::instance()->appId = appId;
}

void QQApi::registerQQConnectOpenId(const QQText& openId) {
  LW_DCHECK_MAIN_THREAD();
  QQApiDatastore::instance()->openId = openId;
}

void QQApi::registerQQUin(const QQText& uin) {
  LW_DCHECK_MAIN_THREAD();
  QQApiDatastore::instance()->uin = uin;
}

void QQApi::registerAccessToken(const QQText& token) {
  LW_DCHECK_MAIN_THREAD();
  QQApiDatastore::instance()->webviewToken = token;
}

void QQApi::registerPluginWithId(const QQText& scheme) {
  LW_DCHECK_MAIN_THREAD();
  auto bundle = base::Bundle::mainBundle();
  auto metadata = std::make_shared<QQPluginMetadata>();
  metadata->scheme = scheme;
  std::string identifier = bundle->bundleIdentifier();
  if (!identifier.empty()) metadata->bundleIdentifier = identifier;
  const base::Value& version = bundle->objectForInfoDictionaryKey("CFBundleVersion");
  if (version.isString()) metadata->version = version.str();
  metadata->displayName = TcApiTool::getAppDisplayName();
  QQApiDatastore::instance()->appName = metadata->displayName;
  metadata->iconFiles = iconFiles(*bundle);
  QQApiDatastore::registerWithMetadata(metadata);
  QQApiDatastore::instance()->scheme = scheme;
}

bool QQApi::isQQInstalled() {
  LW_DCHECK_MAIN_THREAD();
  return probe("mqq://");
}
bool QQApi::isQQSupportApi() {
  LW_DCHECK_MAIN_THREAD();
  return probe("mqqapi://");
}
bool QQApi::isQQSupportQZoneShare() {
  LW_DCHECK_MAIN_THREAD();
  return probe("mqqopensdkapiV2://");
}
bool QQApi::isQQSupportApiForWallet() {
  LW_DCHECK_MAIN_THREAD();
  return probe("mqqapiwallet://");
}
bool QQApi::isQQSupportAddFriend() {
  LW_DCHECK_MAIN_THREAD();
  return probe("mqqopensdkfriend://");
}
bool QQApi::isQQSupportApiForWPA() {
  LW_DCHECK_MAIN_THREAD();
  return probe("mqqwpa://");
}
bool QQApi::isQQSupportApiForGameConsortiumBindingGroup() {
  LW_DCHECK_MAIN_THREAD();
  return probe("mqqgamebindinggroup://");
}
bool QQApi::isQQSupportApiForDataLine() {
  LW_DCHECK_MAIN_THREAD();
  return probe("mqqopensdkdataline://");
}
bool QQApi::isQQSupportQQGroupTribeShare() {
  LW_DCHECK_MAIN_THREAD();
  return probe("mqqopensdkgrouptribeshare://");
}

std::string QQApi::getQQInstallURL() {
  LW_DCHECK_MAIN_THREAD();
  return "http://itunes.apple.com/cn/app/id444934666";
}

bool QQApi::openQQApp() {
  LW_DCHECK_MAIN_THREAD();
  const QQText& scheme = QQApiDatastore::instance()->scheme;
  return QQOpenApiUtility::openURL(base::format("mqq://sourceScheme=%@", scheme.value_or(""))) == 0;
}

bool QQApi::joinGroup(const QQText& groupNumber, const QQText& key) {
  LW_DCHECK_MAIN_THREAD();
  // Both go into the query as arguments: escaped, so that neither can add or change a field.
  const std::string escapedKey = base::percentEscapeForQuery(key.value_or(""));
  std::string url;
  if (groupNumber && !groupNumber->empty()) {
    url = base::format(
        "mqqapi://card/show_pslcard?src_type=internal&version=1&uin=%@&key=%@&card_type=group"
        "&source=external",
        base::percentEscapeForQuery(*groupNumber), escapedKey);
  } else {
    url = base::format(
        "mqqapi://card/show_pslcard?src_type=internal&version=1&key=%@&card_type=group"
        "&source=external",
        escapedKey);
  }
  if (!QQOpenApiUtility::canOpenURL(url)) return false;
  return QQOpenApiUtility::openURL(url) == 0;
}

void QQApi::getQQUinOnlineStatues(const std::vector<std::string>& uins,
                                  const std::shared_ptr<QQApiInterfaceDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  QQApiTask::postOnMainThread(std::make_shared<QQApiTaskGetQQUinOnlineStatues>(uins, delegate));
}

std::optional<std::vector<std::shared_ptr<QQApiAdItem>>> QQApi::getAdItemArray() {
  LW_DCHECK_MAIN_THREAD();
  return QQApiDatastore::getAdItemArray();
}

std::shared_ptr<QQApiMessage> QQApi::handleOpenURL(const QQText& url) {
  LW_DCHECK_MAIN_THREAD();
  return QQApiMessageUtil::messageWithURL(url);
}

std::shared_ptr<QQApiMessage> QQApi::handleOpenURL(const QQText& url, const QQText& /*sourceApplication*/,
                                                   const base::Value& /*annotation*/) {
  return handleOpenURL(url);
}

int32_t QQApi::sendMessage(const std::shared_ptr<QQApiMessage>& /*message*/) {
  LW_DCHECK_MAIN_THREAD();
  return -1;
}
