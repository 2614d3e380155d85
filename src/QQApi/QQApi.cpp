/*
 * Drives the QQ client from the host app. Registration state lives in QQApiDatastore, and
 * capability checks probe whether the client's URL schemes can be opened. sendMessage picks a road
 * for each message: the web share page, a special scheme, an asynchronous preview download, or a
 * message URL opened in the client. URL messages are first checked against length limits; an
 * unsupported data-line message opens an error page kept in a shared instance. Every entry point
 * expects the main thread.
 */
#include "src/QQApi/QQApi.h"

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQApi/QQApiMessageUtil.h"
#include "src/QQApi/QQApiTask.h"
#include "src/QQApi/QQOpenApiUtility.h"
#include "src/QQApi/QQWebViewKit.h"
#include "src/QQServices/ConfigManager.h"
#include "src/QQServices/TCDataReport.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TCWebViewKit.h"
#include "src/QQServices/TcApiTool.h"

namespace {

// True when the platform reports that a URL of this scheme can be opened; each capability check
// below uses this to tell whether the client supports a feature.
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
    // The first key holding a non-empty list wins; the single-icon keys are read only when both
    // lists are absent or empty.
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
    // At most two icons are kept; the check comes before each name, so a third readable name is
    // never read.
    if (icons.size() >= 2) break;
    if (name.empty()) continue;
    // A name such as "Icon-60.png" is looked up as resource "Icon-60" of type "png"; a name with
    // no dot is skipped.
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

bool QQApi::isRegistered() {
  LW_DCHECK_MAIN_THREAD();
  // Registration hinges on the scheme alone, so app id, open id and the other fields may be set
  // without counting as registered.
  return QQApiDatastore::instance()->scheme.has_value();
}

void QQApi::clearRegistration() {
  LW_DCHECK_MAIN_THREAD();
  auto store = QQApiDatastore::instance();
  for (QQText* field :
       {&store->scheme, &store->appId, &store->openId, &store->appName, &store->uin, &store->webviewToken})
    field->reset();
}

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

// Builds the plugin metadata from the main bundle (identifier and version only when present, plus
// the display name and up to two icon files) and registers it. The scheme is stored last, so
// isRegistered turns true only after registerWithMetadata has run.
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
  if (!isRegistered()) return false;
  const QQText& scheme = QQApiDatastore::instance()->scheme;
  // The opener returns 0 on success, so any other code counts as not opened.
  return QQOpenApiUtility::openURL(base::format("mqq://sourceScheme=%@", scheme.value_or(""))) == 0;
}

bool QQApi::joinGroup(const QQText& groupNumber, const QQText& key) {
  LW_DCHECK_MAIN_THREAD();
  if (!isRegistered()) return false;
  // Both go into the query as arguments: escaped, so that neither can add or change a field.
  const std::string escapedKey = base::percentEscapeForQuery(key.value_or(""));
  std::string url;
  // With a group number the card names both the group and the key; an absent or empty number
  // leaves only the key.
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
  if (!isRegistered()) return;
  // The work is posted as a task rather than done here; an unregistered app posts nothing, and the
  // delegate hears nothing from this call.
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

// The source application and the annotation are ignored; parsing depends on the URL alone.
std::shared_ptr<QQApiMessage> QQApi::handleOpenURL(const QQText& url, const QQText& /*sourceApplication*/,
                                                   const base::Value& /*annotation*/) {
  LW_DCHECK_MAIN_THREAD();
  return handleOpenURL(url);
}

namespace {

// Matches the class and any subclass, whereas exactly() below matches the class name alone, so a
// subclass of QQApiImageObject passes kindOf but fails exactly.
template <class T>
bool kindOf(const std::shared_ptr<QQApiObject>& object) {
  return dynamic_cast<const T*>(object.get()) != nullptr;
}

bool exactly(const std::shared_ptr<QQApiObject>& object, const char* className) {
  return object && object->className() == className;
}

// Counts UTF-16 code units, the unit of every limit in checkQQApiURLMessage; an absent text has
// length 0.
size_t length(const QQText& text) {
  return text ? base::utf16Length(*text) : 0;
}

// The URL of the message; none (logged) when it cannot be built.
QQText buildURL(const std::shared_ptr<QQApiMessage>& message) {
  QQText url = QQApiMessageUtil::URLWithMessage(message);
  if (!url) QQAPI_LOG("param error: illegal object param");
  return url;
}

// The web share page in a browser app: its result URL answers it, once. The wait is written before the
// browser is opened, as on the other roads (an app ended right after the open still waits), and
// dropped when the page did not go out. (The kit's own share page begins and ends its wait itself.)
int32_t openWebShare(const std::shared_ptr<QQApiMessage>& message) {
  QQApiDatastore::noteAnswerWaiting(QQAnswerRoad::Web, message->userInfo);
  const int32_t code = QQWebViewKit::instance()->openWebQQShare(message);
  if (code != QQApiSendResultSent) QQApiDatastore::endWaitingAnswer(QQAnswerRoad::Web);
  return code;
}

// A URL object the client cannot take goes to the web share page.
int32_t webShare(const std::shared_ptr<QQApiMessage>& message) {
  if (!buildURL(message)) return QQApiSendResultBadObject;
  return openWebShare(message);
}

// The WPA, group-chat and game-binding roads: the client's own scheme opens the chat or the binding.
int32_t openSpecialRoad(const std::shared_ptr<QQApiMessage>& message, const char* scheme, int32_t reportType,
                        bool storeWhenMissing) {
  // A client without the scheme is reported as failure 1 with the road's report type; only roads
  // asking for it also open the install page.
  if (!probe(scheme)) {
    TCDataReport::cgiStatisticReport(1, reportType);
    if (storeWhenMissing) QQOpenApiUtility::openURL(QQApi::getQQInstallURL());
    return QQApiSendResultApiNotSupported;
  }
  QQText url = buildURL(message);
  if (!url) return QQApiSendResultBadObject;
  // Once the client was probed, a failed open both opens the install page and reports failure,
  // whatever storeWhenMissing says.
  if (QQOpenApiUtility::openURL(url) != 0) {
    QQOpenApiUtility::openURL(QQApi::getQQInstallURL());
    TCDataReport::cgiStatisticReport(1, reportType);
    return QQApiSendResultFailed;
  }
  TCDataReport::cgiStatisticReport(0, reportType);
  return QQApiSendResultSent;
}

// Server value 1 forces the web share on, 0 leaves it to the third-app setting, and any other
// server value turns it off. For example, server 0 with third-app 1 gives true, while server 2
// gives false.
bool webShareSwitchOn() {
  auto config = ConfigManager::GetInstance();
  const int32_t server = config->getServerSDKWebQQShare();
  return server == 1 || (server == 0 && config->getThirdAppSDKWebQQShare() == 1);
}

}  // namespace

int32_t QQApi::sendMessage(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  if (!isRegistered()) return QQApiSendResultAppNotRegistered;
  // A null message yields a null object; the checks below treat it as no object and as message
  // type 0.
  const std::shared_ptr<QQApiObject> object = message ? message->object : nullptr;

  // With the switch on, the client is never opened: every supported object goes to the SDK web
  // share page, and an image object goes there only when it carries no imageDataArray.
  if (webShareSwitchOn()) {
    if (!buildURL(message)) return QQApiSendResultBadObject;
    const auto* image = dynamic_cast<const QQApiImageObject*>(object.get());
    if (kindOf<QQApiTextObject>(object) || kindOf<QQApiNewsObject>(object) ||
        (image && !image->imageDataArray) || kindOf<QQApiWebImageObject>(object) ||
        kindOf<QQApiAudioObject>(object) || kindOf<QQApiVideoObject>(object))
      return QQWebViewKit::instance()->openSDKWebQQShare(message);
    return QQApiSendResultApiNotSupported;
  }

  if (kindOf<QQApiWebImageObject>(object)) return QQApiSendResultApiNotSupported;
  const uint64_t cflag = object ? object->cflag : 0;
  // cflag 8 and 16 need the data-line scheme; without it the error page opens before returning.
  // The same values also pick the share report at the end.
  if ((cflag == 8 || cflag == 16) && !isQQSupportApiForDataLine()) {
    showErrorWithWebView(message);
    return QQApiSendResultDataLineNotSupported;
  }
  if (kindOf<QQApiWPAObject>(object) || kindOf<QQApiGroupChatObject>(object))
    return openSpecialRoad(message, "mqqwpa://", 16, true);
  if (kindOf<QQApiGameConsortiumBindingGroupObject>(object))
    return openSpecialRoad(message, "mqqgamebindinggroup://", 18, false);

  const bool urlObject = kindOf<QQApiURLObject>(object);
  // Without the client, only URL objects have a road left: the web share page.
  if (!isQQInstalled()) return urlObject ? webShare(message) : QQApiSendResultQQNotInstalled;
  // Pay and add-friend objects, matched by exact class name, are gated by their own schemes
  // instead of the general API scheme.
  if (exactly(object, "QQApiPayObject")) {
    if (!isQQSupportApiForWallet()) return QQApiSendResultApiNotSupported;
  } else if (exactly(object, "QQApiAddFriendObject")) {
    if (!isQQSupportAddFriend()) return QQApiSendResultApiNotSupported;
  } else if (!isQQSupportApi()) {
    return urlObject ? webShare(message) : QQApiSendResultApiNotSupported;
  }

  // Only message types 2, 4, 5, 7 and 8 go on; a null message reads as type 0 and is rejected
  // here.
  switch (message ? message->type : 0) {
    case 2:
    case 4:
    case 5:
    case 7:
    case 8:
      break;
    default:
      QQAPI_LOG("parame error: illegal message type");
      return QQApiSendResultBadMessageType;
  }
  if (!object) {
    QQAPI_LOG("param error: nil object");
    return QQApiSendResultNilObject;
  }

  // QZone takes only URL objects; a client without the QZone scheme gets the web share page,
  // reported with act type 3, report type 11 and call source 2.
  if (message->type == QQApiMessageTypeSendMessageToQQQZoneRequest) {
    if (!urlObject) {
      QQAPI_LOG("param error:qzone not support type");
      if (exactly(object, "QQApiTextObject")) return QQApiSendResultQZoneNoText;
      if (exactly(object, "QQApiImageObject")) return QQApiSendResultQZoneNoImage;
      return QQApiSendResultApiNotSupported;
    }
    if (!isQQSupportQZoneShare()) {
      if (!buildURL(message)) return QQApiSendResultBadObject;
      cgiShareReportWithMessage(message, 3, 11, 2);
      return openWebShare(message);
    }
  }
  if (message->type == QQApiMessageTypeSendMessageToQQGroupTribeRequest && !isQQSupportQQGroupTribeShare())
    return QQApiSendResultApiNotSupported;

  // Most accepted kinds need the exact class name, but URL objects, common content objects and pay
  // objects are accepted along with their subclasses.
  const bool accepted = exactly(object, "QQApiTextObject") || exactly(object, "QQApiExtendObject") ||
                        exactly(object, "QQApiImageObject") || exactly(object, "QQApiAddFriendObject") ||
                        exactly(object, "QQApiFileObject") || exactly(object, "QQApiGroupTribeImageObject") ||
                        urlObject || kindOf<QQApiCommonContentObject>(object) ||
                        kindOf<QQApiPayObject>(object);
  if (!accepted) {
    QQAPI_LOG("param error: illegal object type");
    return QQApiSendResultBadObject;
  }

  if (urlObject) {
    if (!checkQQApiURLMessage(message)) return QQApiSendResultBadObject;
    const auto& url = static_cast<const QQApiURLObject&>(*object);
    // A preview image given only by URL, on a message not associated with a task, is fetched
    // first, and the call answers SentAsync instead of opening the client now.
    if (!isAssociatedWithTask(*message) && url.previewImageURL && !url.previewImageData) {
      // The task sends the completed message again through this engine.
      QQApiTask::setSendMessageFunction(&QQApi::sendMessage);
      QQApiTask::postOnMainThread(std::make_shared<QQApiTaskDownloadURLObjectPreviewData>(message));
      return QQApiSendResultSentAsync;
    }
  }

  // The object stays attached only while its URL is built and is detached before the result is
  // checked, so a failed build leaves nothing attached.
  QQApiThreadObject::attach(object);
  QQText url = QQApiMessageUtil::URLWithMessage(message);
  QQApiThreadObject::detach();
  if (!url) {
    QQAPI_LOG("param error: illegal object param");
    return QQApiSendResultBadObject;
  }
  // The client answers on the callback scheme, through the run loop, never inside the open: the wait
  // begins before it (an open that fails ends it again).
  QQApiDatastore::noteAnswerWaiting(QQAnswerRoad::Client, message->userInfo);
  if (QQOpenApiUtility::openURL(url) != 0) {
    QQApiDatastore::endWaitingAnswer(QQAnswerRoad::Client);
    return QQApiSendResultFailed;
  }

  // The report follows cflag: data-line values 8 and 16 get act type 28 with report types 21 and
  // 22, and every other message gets act type 3 with report type 10.
  switch (cflag) {
    case 8:
      cgiShareReportWithMessage(message, 28, 21, 1);
      break;
    case 16:
      cgiShareReportWithMessage(message, 28, 22, 1);
      break;
    default:
      cgiShareReportWithMessage(message, 3, 10, 1);
      break;
  }
  return QQApiSendResultSent;
}

// Checks a URL object against size limits counted in UTF-16 units. Group tribe messages need both
// a title and a description, the title 4 to 25 units and the description 10 to 700; other messages
// allow titles up to 128 and descriptions up to 512. All need a preview of at most 1048576 bytes,
// a non-empty title unless cflag is 8, and a URL of 1 to 1024 units. For example, a 3-unit title
// on a group tribe message returns false without a log line.
bool QQApi::checkQQApiURLMessage(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  if (!message) return false;
  const auto* object = dynamic_cast<const QQApiURLObject*>(message->object.get());
  if (!message->object) {
    QQAPI_LOG("param error: object is nil");
    return false;
  }
  if (!object) return false;
  if (message->type == QQApiMessageTypeSendMessageToQQGroupTribeRequest) {
    if (!object->title || !object->description) return false;
    const size_t title = length(object->title), description = length(object->description);
    if (title > 25 || title < 4 || description > 700 || description < 10) return false;
  } else {
    if (length(object->title) >= 129) {
      QQAPI_LOG("param error: title is too long");
      return false;
    }
    if (length(object->description) > 512) {
      QQAPI_LOG("param error: description is too long");
      return false;
    }
  }
  if (object->previewImageData && object->previewImageData->size() > 1048576) {
    QQAPI_LOG("param error: preview image data is too big");
    return false;
  }
  if (length(object->title) == 0 && object->cflag != 8) {
    QQAPI_LOG("param error: title is nil");
    return false;
  }
  const size_t url = length(object->url);
  if (url == 0) {
    QQAPI_LOG("param error: url is nil");
    return false;
  }
  if (url >= 1025) {
    QQAPI_LOG("param error: url is too long");
    return false;
  }
  return true;
}

namespace {
// Holds the error page last opened, keeping it alive between calls.
constinit base::SharedInstance<TCWebViewKit> gErrorPage;
}  // namespace

std::string QQApi::errorPageURL(uint64_t cflag) {
  LW_DCHECK_MAIN_THREAD();
  // The host comes from the web host setting, falling back to its default; cflag 8 selects the
  // favorite error page, and every other value selects the share error page.
  return base::format("https://%@/favorite/%@", qqSetting(kQQWebHostSetting, kQQWebHostDefault),
                      cflag == 8 ? "favorite_error.html" : "share_error.html");
}

void QQApi::showErrorWithWebView(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  if (!isRegistered()) return;
  const uint64_t cflag = message && message->object ? message->object->cflag : 0;
  // The kit owns its window: it is kept until the next error page replaces it.
  auto page = TCWebViewKit::create(errorPageURL(cflag), "出错提示");
  gErrorPage.set(page);
  page->open();
}

std::shared_ptr<TCWebViewKit> QQApi::errorPage() {
  LW_DCHECK_MAIN_THREAD();
  // The page last stored by showErrorWithWebView; none before the first one or after
  // resetErrorPageForTesting.
  return gErrorPage.peek();
}

void QQApi::resetErrorPageForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gErrorPage.reset();
}

void QQApi::cgiShareReportWithMessage(const std::shared_ptr<QQApiMessage>& message, int32_t actType,
                                      int32_t reportType, int32_t callSource) {
  LW_DCHECK_MAIN_THREAD();
  if (!isRegistered() || !message || !message->object) return;
  const std::string kind = message->object->className();
  // Only the exact news, image, audio and text classes are reported, as types 1, 2, 3 and 5; any
  // other class, subclasses included, returns without a report.
  int32_t type = 0;
  if (kind == "QQApiNewsObject")
    type = 1;
  else if (kind == "QQApiImageObject")
    type = 2;
  else if (kind == "QQApiAudioObject")
    type = 3;
  else if (kind == "QQApiTextObject")
    type = 5;
  else
    return;
  TCDataReport::cgiShareReport(0, type, 0, actType, 0, reportType, callSource);
}
