/*
 * Plays the QQ client app on the phone. install() puts it on the phone under kBundleId with the
 * chosen URL schemes and a handler that passes each URL opened in it to handle(). handle() records
 * every URL, leaves logins to handleLogin, and treats an mqqapi share URL as a share. For a share,
 * check() takes the large data off its pasteboard and finds the first rule the query breaks, and
 * handleShare() answers through the app's callback scheme with the configured answer or a refusal.
 * read() and the two describe() methods turn what apps left on the pasteboards, and each share,
 * into text lines.
 */
#include "tools/qq_client/qq_client.h"

#include <algorithm>

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/device/installed_apps.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiURLCoder.h"
#include "src/QQApi/QQOpenApiUtility.h"

namespace qqclient {

namespace {

// Held in the platform scope rather than the app scope that QQHost::resetKits() clears, so an
// installed client outlives an app restart.
constinit base::SharedInstance<QQClient> gClient{base::SharedScope::kPlatform};

std::string text(const std::optional<std::string>& t) {
  return t.value_or("");
}

std::vector<std::string> keysOf(const base::Dictionary& d) {
  std::vector<std::string> keys;
  d.enumerate([&](const base::Value& key, const base::Value&) {
    // Keys that are not strings are shown by their description so they still sort among the
    // others.
    keys.push_back(key.isString() ? key.str() : key.description());
    return true;
  });
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The query's Base64 texts the client reads.
constexpr const char* kBase64Keys[] = {
    "title",           "description", "thirdAppDisplayName", "url",
    "previewimageUrl", "flashurl",    "groupTribe_bid",      "groupTribe_name"};

bool isLinkKind(const std::string& fileType) {
  return fileType == "url" || fileType == "audio" || fileType == "video" || fileType == "news";
}

// "QQ" and eight upper-case hexadecimal digits: the form of an app's callback scheme.
bool isCallbackScheme(const std::string& s) {
  // Example: "QQ0000ABCD" passes, while lower-case hex, other letters or any length but ten fail.
  if (s.size() != 10 || s.compare(0, 2, "QQ") != 0) return false;
  return std::all_of(s.begin() + 2, s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

size_t dataSize(const base::Dictionary& d, const char* key) {
  const base::Value& v = d.valueForKey(key);
  // A missing key, or a value that is not data, counts as 0 bytes, which check() treats as no
  // data.
  return v.isData() ? v.data().size() : 0;
}

std::string item(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

}  // namespace

std::vector<std::string> schemesFor(Preset preset) {
  switch (preset) {
    case Preset::None:
      return {};
    case Preset::Old:
      return {"mqq", "mqqapi"};
    case Preset::Current:
      return {"mqq",
              "mqqapi",
              "mqqopensdkapiV2",
              "mqqapiwallet",
              "mqqopensdkfriend",
              "mqqwpa",
              "mqqgamebindinggroup",
              "mqqopensdkdataline",
              "mqqopensdkgrouptribeshare"};
  }
  // Reached only for a value outside the enum.
  return {};
}

std::optional<Preset> presetNamed(const std::string& name) {
  if (name == "none") return Preset::None;
  if (name == "old") return Preset::Old;
  if (name == "current") return Preset::Current;
  return std::nullopt;
}

std::shared_ptr<QQClient> QQClient::install(std::vector<std::string> schemes) {
  LW_DCHECK_MAIN_THREAD();
  auto client = std::make_shared<QQClient>();
  // Copied before the move below hands the vector to the phone.
  client->schemes_ = schemes;
  std::weak_ptr<QQClient> weak = client;
  device::InstalledApps::shared().install(
      {kBundleId, std::move(schemes), [weak](const std::string& url, const std::string& source) {
         // Held weakly: once the client is released, URLs opened in it are dropped.
         if (auto c = weak.lock()) c->handle(url, source);
       }});
  // The shared instance is what keeps the client alive, and installed() returns it.
  gClient.set(client);
  return client;
}

std::shared_ptr<QQClient> QQClient::install(Preset preset) {
  LW_DCHECK_MAIN_THREAD();
  // None means removing the client, so the result is null.
  if (preset == Preset::None) {
    uninstall();
    return nullptr;
  }
  return install(schemesFor(preset));
}

void QQClient::uninstall() {
  LW_DCHECK_MAIN_THREAD();
  device::InstalledApps::shared().uninstall(kBundleId);
  gClient.reset();
}

std::shared_ptr<QQClient> QQClient::installed() {
  LW_DCHECK_MAIN_THREAD();
  return gClient.peek();
}

Found QQClient::read() {
  LW_DCHECK_MAIN_THREAD();
  Found found;
  QQArrayPasteboard plugins(kQQRegisterAppPluginPasteboard);
  // Entries that are not plugin metadata are skipped, and each icon is recorded only by its size
  // in bytes.
  for (const auto& v : plugins.objectArray().value_or(std::vector<base::Value>{})) {
    auto record = v.as<QQPluginMetadata>();
    if (!record) continue;
    Registration r{record->ApiVersion,        text(record->scheme),
                   text(record->displayName), text(record->bundleIdentifier),
                   text(record->version),     {}};
    for (const auto& [name, bytes] : record->iconFiles) r.iconSizes[name] = bytes.size();
    found.registrations.push_back(std::move(r));
  }
  QQObjectPasteboard message(kQQApiMessagePasteboard);
  if (auto m = message.object().as<QQApiMessage>()) {
    found.hasMessage = true;
    found.messageType = m->type;
    if (m->object) found.messageObjectClass = m->object->className();
  }
  QQArrayPasteboard ads(kQQAdItemsPasteboard);
  for (const auto& v : ads.objectArray().value_or(std::vector<base::Value>{}))
    if (auto item = v.as<QQApiAdItem>()) found.adItemTitles.push_back(text(item->title));
  QQObjectPasteboard large(kQQApiLargeDataPasteboard);
  base::Value onGeneral = large.objectFromGeneralPastboard();
  // The general pasteboard wins when it holds a dictionary; otherwise the named one is read.
  // Unlike check(), reading leaves the data in place.
  base::Value data = onGeneral.isDictionary() ? onGeneral : large.object();
  if (const base::Dictionary* d = data.dictionary()) {
    found.largeDataOnGeneral = onGeneral.isDictionary();
    found.largeDataKeys = keysOf(*d);
  }
  return found;
}

std::vector<std::string> QQClient::describe(const Found& found) {
  LW_DCHECK_MAIN_THREAD();
  std::vector<std::string> lines;
  for (const auto& r : found.registrations) {
    std::string icons;
    for (const auto& [name, size] : r.iconSizes)
      icons += base::format(" %@(%d)", name, static_cast<int>(size));
    lines.push_back(base::format("registration %@ scheme=%@ name=%@ version=%@ icons:%@", r.bundleIdentifier,
                                 r.scheme, r.displayName, r.version, icons.empty() ? " none" : icons));
  }
  if (found.hasMessage)
    lines.push_back(base::format("message type=%d object=%@", static_cast<int>(found.messageType),
                                 found.messageObjectClass.empty() ? "none" : found.messageObjectClass));
  for (const auto& title : found.adItemTitles) lines.push_back("ad item " + title);
  if (!found.largeDataKeys.empty()) {
    std::string keys;
    for (const auto& k : found.largeDataKeys) keys += " " + k;
    lines.push_back(std::string("large data on the ") + (found.largeDataOnGeneral ? "general" : "named") +
                    " pasteboard:" + keys);
  }
  // An empty result still gives one line, so a caller always has something to print.
  if (lines.empty()) lines.push_back("nothing for the client");
  return lines;
}

void QQClient::handle(const std::string& url, const std::string& source) {
  LW_DCHECK_MAIN_THREAD();
  // Every URL is recorded, logins and URLs that are no share included.
  received_.push_back(url);
  if (handleLogin(url, source)) return;
  auto decoder = QQApiURLDecoder::decoderWithUrl(url);
  // The scheme is compared without regard to case, the host and path exactly; any other URL ends
  // here, only recorded.
  if (!decoder || !decoder->scheme || base::compareCaseInsensitive(*decoder->scheme, "mqqapi") != 0 ||
      decoder->host != "share" || decoder->path != "/to_fri")
    return;
  Share share;
  share.url = url;
  share.source = source;
  decoder->queryItem->forEach(
      [&](const base::Value& k, const base::Value& v) { share.query[k.str()] = v.str(); });
  handleShare(share);
  shares_.push_back(std::move(share));
}

void QQClient::handleShare(Share& share) {
  LW_DCHECK_MAIN_THREAD();
  // check() fills the share's file type, sizes and texts even when it refuses, so describe() can
  // show them.
  share.refusal = check(share);
  share.accepted = share.refusal.empty();
  const std::string callback = item(share.query, "callback_name");
  // Without a valid callback scheme no reply can be sent: an otherwise good share is refused as
  // "no callback", and a share already refused keeps its first reason.
  if (item(share.query, "callback_type") != "scheme" || !isCallbackScheme(callback)) {
    if (share.accepted) share.refusal = "no callback";
    share.accepted = false;
    return;
  }
  // A taken share gets the answer set on the client, and a refused one gets kRefused with the
  // reason as its description.
  const Answer answer = share.accepted ? answer_ : Answer::failure(kRefused, share.refusal);
  auto query = base::Dictionary::create(
      {{"source", "qq"}, {"source_scheme", "mqqapi"}, {"version", "1"}, {"error", answer.error}});
  // The description is sent Base64-encoded and is left out when empty.
  if (!answer.description.empty())
    query->setObject(base::Value(*QQOpenApiUtility::base64EncodedStringWithUTF8String(answer.description)),
                     base::Value("error_description"));
  auto reply = QQApiURLEncoder::urlWithScheme(callback, std::string("response_from_qq"), std::nullopt, query);
  // If the URL cannot be built, reply stays empty and describe() says "not answered".
  if (!reply) return;
  share.reply = *reply;
  // replyOpened records whether opening the callback through held_ reached the app.
  share.replyOpened = held_.open(*reply, kBundleId);
}

std::string QQClient::check(Share& share) {
  LW_DCHECK_MAIN_THREAD();
  const auto& q = share.query;
  share.fileType = item(q, "file_type");
  share.qzone = item(q, "shareType") == "1";
  // The large data comes first: the client takes it off the pasteboard whatever it makes of the rest.
  if (item(q, "objectlocation") == "pasteboard") {
    QQObjectPasteboard board(kQQApiLargeDataPasteboard);
    share.largeDataOnGeneral = item(q, "generalpastboard") == "1";
    base::Value large = share.largeDataOnGeneral ? board.objectFromGeneralPastboard() : board.object();
    board.clear();
    if (const base::Dictionary* d = large.dictionary()) {
      share.previewBytes = dataSize(*d, "previewimagedata");
      share.fileBytes = dataSize(*d, "file_data");
      const base::Array* list = d->valueForKey("image_data_list").array();
      share.imageCount = list ? list->count() : 0;
    }
  }
  // The rules below are tried in order, and the first broken one becomes the refusal.
  if (item(q, "src_type") != "app" || item(q, "version") != "1") return "not from an app";
  const std::string shareType = item(q, "shareType");
  if (shareType != "0" && shareType != "1" && shareType != "2") return "unknown share type";
  std::vector<std::string> keys(std::begin(kBase64Keys), std::end(kBase64Keys));
  if (share.fileType == "text") keys.push_back("file_data");
  for (const std::string& key : keys) {
    auto it = q.find(key);
    if (it == q.end()) continue;
    // An empty value is kept as empty text rather than decoded, so it counts as present but empty.
    if (it->second.empty()) {
      share.texts[key] = "";
      continue;
    }
    auto text = QQOpenApiUtility::UTF8StringWithBase64String(it->second);
    if (!text) return "bad Base64 in " + key;
    share.texts[key] = *text;
  }
  const std::string& kind = share.fileType;
  if (kind == "text") {
    // Example: text needs a decoded, non-empty file_data, an img share with no file_data on the
    // pasteboard gives "no data", and a link kind needs a decoded url.
    if (item(share.texts, "file_data").empty()) return "no text";
  } else if (kind == "img" || kind == "file" || kind == "localFile" || kind == "common") {
    if (share.fileBytes == 0) return "no data";
  } else if (isLinkKind(kind)) {
    if (item(share.texts, "url").empty()) return "no link";
  } else {
    return "unknown file type " + kind;
  }
  // shareType 1 is QZone, which takes only url, audio, video and news.
  if (share.qzone && !isLinkKind(kind)) return "QZone takes links only";
  if (share.previewBytes > kMaxPreviewBytes) return "preview too large";
  if (share.fileBytes > kMaxDataBytes) return "data too large";
  return "";
}

bool QQClient::requestView(const std::string& appScheme, const std::string& title, const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  // Title and text are Base64-encoded the same way the app's share texts are.
  auto query = base::Dictionary::create({{"src_type", "qq"}, {"version", "1"}, {"file_type", "text"}});
  query->setObject(base::Value(*QQOpenApiUtility::base64EncodedStringWithUTF8String(title)),
                   base::Value("title"));
  query->setObject(base::Value(*QQOpenApiUtility::base64EncodedStringWithUTF8String(text)),
                   base::Value("file_data"));
  auto url =
      QQApiURLEncoder::urlWithScheme(appScheme, std::string("request_from_qq"), std::string("/view"), query);
  // False when the URL cannot be built or the phone does not open it.
  return url && device::InstalledApps::shared().openURL(*url, kBundleId);
}

bool QQClient::requestPick(const std::string& appScheme, bool withQuery) {
  LW_DCHECK_MAIN_THREAD();
  // With withQuery false, an empty query is sent.
  auto query = withQuery ? base::Dictionary::create({{"src_type", "qq"}}) : base::Dictionary::create();
  auto url =
      QQApiURLEncoder::urlWithScheme(appScheme, std::string("request_from_qq"), std::string("/pick"), query);
  return url && device::InstalledApps::shared().openURL(*url, kBundleId);
}

std::string QQClient::describe(const Share& share) {
  LW_DCHECK_MAIN_THREAD();
  // shareType 1 is QZone, 2 is a group tribe, and anything else is a friend.
  const char* to = share.qzone                             ? "QZone"
                   : item(share.query, "shareType") == "2" ? "a group tribe"
                                                           : "a friend";
  std::string line = base::format("share to %@: %@ \"%@\"", to, share.fileType.empty() ? "?" : share.fileType,
                                  item(share.texts, "title"));
  if (share.previewBytes)
    line += base::format(" preview %lu bytes", static_cast<unsigned long>(share.previewBytes));
  line += share.accepted ? ", taken" : ", refused (" + share.refusal + ")";
  if (share.reply.empty()) return line + ", not answered";
  auto reply = QQApiURLDecoder::decoderWithUrl(share.reply);
  // Example: a refused url share without a callback reads `share to a friend: url "Hi", refused
  // (no callback), not answered`; an answered share adds the reply's error item, plus a note when
  // the app did not open.
  return line + ", answered error=" + (reply ? reply->item("error").value_or("") : "") +
         (share.replyOpened ? "" : " (the app did not open)");
}

}  // namespace qqclient
