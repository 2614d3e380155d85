#include "tools/wechat_client/wechat_client.h"

#include <cstdlib>

#include "platform/base/collections.h"
#include "platform/base/format.h"
#include "platform/base/plist.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tools/wechat_client/client_records.h"

namespace wechatclient {
namespace {

// URLs with this prefix carry an app id and a command; other "weixin:" or "wechat:" URLs count as
// a bare launch.
constexpr const char* kClientPrefix = "weixin://app/";
constexpr const char* kItemType = "content";
constexpr const char* kRegisterPasteboard = "wechat_register";
constexpr const char* kDataPasteboard = "wechat_data";
constexpr const char* kFilePasteboard = "wechat_file";
constexpr size_t kMaxThumbBytes = 32768;

// The client that installed() returns: install replaces it and uninstall clears it.
constinit base::SharedInstance<WeChatClient> gClient{base::SharedScope::kPlatform};

bool systemSevenOrLater() {
  // The system version is read as a number: "7.0" and "10.3" give true, "6.1" gives false, and an
  // unparsable version gives 0, which picks the older pasteboards.
  return std::strtod(device::Environment::shared().systemVersion().c_str(), nullptr) > 6.9;
}

// The text after "?" split at "&" and "=", values unescaped ("+" as a space).
std::map<std::string, std::string> parseQuery(std::string_view text) {
  // Parts without "=" are skipped, and a repeated key keeps its last value. For example,
  // "scope=a+b&x" gives {"scope": "a b"}.
  std::map<std::string, std::string> out;
  for (const auto& part : base::componentsSeparatedByString(std::string(text), "&")) {
    size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    out[part.substr(0, eq)] = base::percentUnescapeLenient(part.substr(eq + 1), true);
  }
  return out;
}

// The dictionary on a pasteboard's "content" item; the item is cleared once it decodes.
base::Value takeDictionary(const std::shared_ptr<device::Pasteboard>& board) {
  // A missing board, an empty item or bytes that are not a property list give nil, and the item is
  // left in place.
  if (!board) return {};
  auto bytes = board->dataForType(kItemType);
  if (!bytes || bytes->empty()) return {};
  auto decoded = base::plist::read(*bytes);
  if (!decoded) return {};
  // The item is cleared before the kind is checked, so a decoded non-dictionary is consumed too
  // and read as nil.
  board->setData(base::Data(), kItemType);
  return decoded->isDictionary() ? *decoded : base::Value();
}

std::string text(const base::Value& record, const char* key) {
  const base::Value& v = record[key];
  return v.isString() ? v.str() : std::string();
}

size_t dataSize(const base::Value& record, const char* key) {
  const base::Value& v = record[key];
  return v.isData() ? v.data().size() : 0;
}

}  // namespace

std::shared_ptr<WeChatClient> WeChatClient::install() {
  LW_DCHECK_MAIN_THREAD();
  auto client = std::make_shared<WeChatClient>();
  gClient.set(client);
  std::weak_ptr<WeChatClient> weak = client;
  // The handler holds only a weak pointer, so the app entry does not keep the client alive; once
  // the client is released, URLs opened in it are dropped.
  device::InstalledApps::shared().install(
      {kBundleId, {"weixin", "wechat"}, [weak](const std::string& url, const std::string& source) {
         if (auto c = weak.lock()) c->handle(url, source);
       }});
  return client;
}

void WeChatClient::uninstall() {
  LW_DCHECK_MAIN_THREAD();
  device::InstalledApps::shared().uninstall(kBundleId);
  gClient.reset();
}

std::shared_ptr<WeChatClient> WeChatClient::installed() {
  LW_DCHECK_MAIN_THREAD();
  // Gives null once the app has been removed from InstalledApps, even while gClient still holds a
  // client.
  return device::InstalledApps::shared().isInstalled(kBundleId) ? gClient.peek() : nullptr;
}

base::Value WeChatClient::registrationFor(const std::string& appId) {
  LW_DCHECK_MAIN_THREAD();
  // The registration item is one dictionary keyed by app id. It is read but not cleared, and a
  // missing board, item, plist or dictionary entry gives nil, which callers test with isNil.
  auto board = device::Pasteboard::withName(kRegisterPasteboard, false);
  auto bytes = board ? board->dataForType(kItemType) : std::nullopt;
  if (!bytes) return {};
  auto all = base::plist::read(*bytes);
  if (!all || !all->isDictionary()) return {};
  const base::Value& entry = (*all)[appId];
  return entry.isDictionary() ? entry : base::Value();
}

void WeChatClient::handle(const std::string& url, const std::string& source) {
  LW_DCHECK_MAIN_THREAD();
  Received r;
  r.url = url;
  r.source = source;
  r.kind = "unknown";
  // Every path ends in finish, so each opened URL yields one Received.
  auto finish = [&] { received_.push_back(std::move(r)); };
  if (!base::hasPrefix(url, kClientPrefix)) {
    // The bare schemes ("weixin://", "wechat://"): the client comes to the front.
    if (base::hasPrefix(url, "weixin:") || base::hasPrefix(url, "wechat:")) {
      r.kind = "launch";
      r.accepted = true;
      r.pasted = device::Pasteboard::general()->string().value_or("");
    }
    return finish();
  }
  std::string rest = url.substr(std::string_view(kClientPrefix).size());
  size_t slash = rest.find('/');
  if (slash == std::string::npos || slash == 0) {
    r.refusal = "no app id";
    return finish();
  }
  r.appId = rest.substr(0, slash);
  std::string command = rest.substr(slash + 1);
  // "sendreq/?a=1" gives the name "sendreq" and the args "a=1"; without "/?" the whole command is
  // the name and the args are empty.
  size_t mark = command.find("/?");
  std::string name = mark == std::string::npos ? command : command.substr(0, mark);
  std::string args = mark == std::string::npos ? std::string() : command.substr(mark + 2);
  if (command.empty()) {
    r.kind = "launch";
    r.accepted = true;
    return finish();
  }
  // A card-package argument is unescaped whole as JSON text instead of being split as a query, so
  // an "&" or "=" inside it is kept.
  if (name == "cardpackage") {
    r.kind = name;
    handleCards(r, base::percentUnescapeLenient(args));
    return finish();
  }
  r.query = parseQuery(args);
  if (name == "sendreq") {
    r.kind = name;
    handleRecord(r);
  } else if (name == "sendresp") {
    r.kind = name;
    handleAppResponse(r);
  } else if (name == "auth") {
    r.kind = name;
    // operator[] reads a missing scope or state as empty and adds it to the query.
    handleAuth(r, r.query["scope"], r.query["state"]);
  } else if (name == "pay") {
    r.kind = name;
    handlePay(r);
  } else if (name == "openprofile" || name == "jumptobizwebview") {
    r.kind = name;
    r.accepted = true;
  } else {
    r.refusal = "unknown command " + name;
  }
  finish();
}

// ---- The record road

std::string WeChatClient::check(const Received& r, const base::Value& record) const {
  if (r.command == 1020) return r.title.empty() ? "empty text" : "";
  if (r.command != 1010) return base::format("unexpected command %ld", r.command);
  if (r.scene < 0 || r.scene > 2) return base::format("unknown scene %d", r.scene);
  if (r.thumbBytes > kMaxThumbBytes) return base::format("thumbnail of %lu bytes", r.thumbBytes);
  const bool url = !r.mediaUrl.empty(), data = r.fileBytes > 0, ext = !text(record, "extInfo").empty();
  switch (r.objectType) {
    case 2:  // image
      if (!data && !url) return "image without data or address";
      break;
    case 3:  // music
    case 4:  // video
    case 5:  // web page
      if (!url) return base::format("object type %u without an address", r.objectType);
      break;
    case 6:  // file
      if (!data) return "file without data";
      break;
    case 7:  // app extension
      if (!url && !data && !ext) return "app message without content";
      break;
    case 8:  // emoticon
      if (!data) return "emoticon without data";
      break;
    default:
      return base::format("unknown object type %u", r.objectType);
  }
  if (r.scene == 1 && r.objectType >= 6)
    return base::format("moments take no object of type %u", r.objectType);
  return "";
}

void WeChatClient::handleRecord(Received& r) {
  // From system 7 on, the record and its file data come from the general pasteboard. Before that,
  // the record is on "wechat_data" and the file bytes are on "wechat_file", which is cleared even
  // when no record follows.
  const bool seven = systemSevenOrLater();
  base::Value all = takeDictionary(seven ? device::Pasteboard::general()
                                         : device::Pasteboard::withName(kDataPasteboard, false));
  base::Data file;
  if (!seven) {
    if (auto board = device::Pasteboard::withName(kFilePasteboard, false)) {
      file = board->dataForType(kItemType).value_or(base::Data());
      board->setData(base::Data(), kItemType);
    }
  }
  const base::Value& record = all[r.appId];
  if (!record.isDictionary()) {
    r.refusal = "no record for " + r.appId;
    return replyWithRecord(r, kErrCodeSentFail);
  }
  // The record's fields are copied before the registration checks, so a refused record is still
  // described with them.
  r.hadRecord = true;
  r.command = record["command"].longLongValue();
  r.scene = record["scene"].intValue();
  r.objectType = static_cast<unsigned>(record["objectType"].intValue());
  r.title = text(record, "title");
  r.description = text(record, "description");
  r.mediaUrl = text(record, "mediaUrl");
  r.account = text(record, "account");
  r.thumbBytes = dataSize(record, "thumbData");
  r.fileBytes = seven ? dataSize(record, "fileData") : file.size();

  base::Value entry = registrationFor(r.appId);
  if (entry.isNil()) {
    r.refusal = "app " + r.appId + " is not registered";
    return replyWithRecord(r, kErrCodeSentFail);
  }
  // Only an entry that names a bundle identifier, opened by a known source, must match. For
  // example, entry "com.a" with source "com.b" is refused.
  if (entry["appIdentifier"].isString() && !r.source.empty() && entry["appIdentifier"].str() != r.source) {
    r.refusal = "opened by " + r.source + ", registered by " + entry["appIdentifier"].str();
    return replyWithRecord(r, kErrCodeSentFail);
  }
  // Authorisation records skip check and are answered by URL, with the record's scope and state
  // instead of query values.
  if (r.command == 1030) return handleAuth(r, text(record, "scope"), text(record, "state"));
  r.refusal = check(r, record);
  if (!r.refusal.empty()) return replyWithRecord(r, kErrCodeSentFail);
  r.accepted = true;
  // A passing record is answered with the current code (for example -2 after userCancel); every
  // refusal above sends kErrCodeSentFail (-3).
  replyWithRecord(r, answer_.errCode);
}

void WeChatClient::handleAppResponse(Received& r) {
  const bool seven = systemSevenOrLater();
  base::Value all = takeDictionary(seven ? device::Pasteboard::general()
                                         : device::Pasteboard::withName(kDataPasteboard, false));
  // Same pasteboard choice as handleRecord, but without the file pasteboard, checks or answer; any
  // dictionary for the app id is accepted.
  const base::Value& record = all[r.appId];
  if (!record.isDictionary()) {
    r.refusal = "no record for " + r.appId;
    return;
  }
  r.hadRecord = true;
  r.command = record["command"].longLongValue();
  r.title = text(record, "title");
  r.description = text(record, "description");
  r.account = text(record, "account");
  r.objectType = static_cast<unsigned>(record["objectType"].intValue());
  r.accepted = true;
}

void WeChatClient::replyWithRecord(Received& r, int errCode) {
  // When the record cannot be made or stored, the URL is not opened and the note is appended, as
  // in "no record for wx1; the answer could not be stored".
  if (!storeRecord(r.appId, responseRecord(errCode, kLanguage, kCountry))) {
    r.refusal += r.refusal.empty() ? "the answer could not be stored" : "; the answer could not be stored";
    return;
  }
  reply(r, r.appId + "://platformId=wechat");
}

// ---- The direct road

void WeChatClient::handleAuth(Received& r, const std::string& scope, const std::string& state) {
  // The registration is checked first, so an unregistered app with an empty scope reports "not
  // registered".
  if (registrationFor(r.appId).isNil()) {
    r.refusal = "app " + r.appId + " is not registered";
  } else if (scope.empty()) {
    r.refusal = "no scope";
  }
  std::string url = r.appId + "://oauth?";
  // With no refusal, code 0 gives a fresh code ("LOOPBACK-CODE-1", then "-2" ...) and -4 gives
  // "authdeny". Any other code is sent as reason=errStr but still counts as accepted; a refusal is
  // sent as the reason and is not accepted.
  if (r.refusal.empty() && answer_.errCode == 0) {
    r.accepted = true;
    url += "code=" + base::format("LOOPBACK-CODE-%d", ++codes_) + "&";
  } else if (r.refusal.empty() && answer_.errCode == -4) {
    r.accepted = true;
    url += "code=authdeny&";
  } else {
    r.accepted = r.refusal.empty();
    url += "reason=" + base::percentEscapeForQuery(r.refusal.empty() ? answer_.errStr : r.refusal) + "&";
  }
  // The state is always appended, escaped, even when it is empty.
  url += "state=" + base::percentEscapeForQuery(state) + "&lang=" + kLanguage + "&country=" + kCountry;
  reply(r, url);
}

void WeChatClient::handlePay(Received& r) {
  // Each missing field overwrites the refusal, so the last one in this order is reported: missing
  // nonceStr and sign gives "no sign". The sign type is checked only when all fields are present,
  // and the registration check overrides both.
  for (const char* key : {"nonceStr", "package", "partnerId", "prepayId", "timeStamp", "sign"})
    if (r.query[key].empty()) r.refusal = std::string("no ") + key;
  if (r.refusal.empty() && r.query["signType"] != "SHA1") r.refusal = "sign type " + r.query["signType"];
  if (registrationFor(r.appId).isNil()) r.refusal = "app " + r.appId + " is not registered";
  r.accepted = r.refusal.empty();
  // The prepayId is echoed escaped as returnKey, and ret is the current code only when the payment
  // was accepted.
  const int ret = r.accepted ? answer_.errCode : -1;
  reply(r, r.appId + "://pay/?returnKey=" + base::percentEscapeForQuery(r.query["prepayId"]) +
               base::format("&ret=%d", ret));
}

void WeChatClient::handleCards(Received& r, const std::string& json) {
  base::Value cards = JSONCodecDeserializing::objectFromJSONString(json);
  if (!cards.isDictionary()) {
    r.refusal = "no card list";
  } else {
    // Cards are read as id0/ext0, id1/ext1, ... up to the first id that is not a string, so ids 0
    // and 2 give one card; a missing ext gives "".
    for (int i = 0;; ++i) {
      const base::Value& id = cards[base::format("id%d", i)];
      if (!id.isString()) break;
      r.cards.emplace_back(id.str(), text(cards, base::format("ext%d", i).c_str()));
    }
    if (r.cards.empty()) r.refusal = "no cards";
  }
  if (registrationFor(r.appId).isNil()) r.refusal = "app " + r.appId + " is not registered";
  r.accepted = r.refusal.empty();
  const int errCode = r.accepted ? answer_.errCode : -1;
  auto list = base::Array::create();
  for (const auto& [id, ext] : r.cards)
    list->addObject(base::Value::fromDictionary(
        base::Dictionary::create({{"card_id", id}, {"card_ext", ext}, {"is_succ", errCode == 0 ? 1 : 0}})));
  // If serialising fails, "[]" is sent.
  std::string info = JSONCodecSerializing::JSONString(base::Value::fromArray(list)).value_or("[]");
  reply(r, r.appId + "://cardPackage/?" + base::format("errCode=%d", errCode) +
               "&addCardInfo=" + base::percentEscapeForQuery(info));
}

void WeChatClient::reply(Received& r, const std::string& url) {
  r.reply = url;
  // The URL is noted even when it is not opened; replyOpened is held_.open's result.
  r.replyOpened = held_.open(url, kBundleId);
}

// ---- The client asks the app

bool WeChatClient::requestFromClient(const std::string& appId, Request request, const std::string& extInfo) {
  LW_DCHECK_MAIN_THREAD();
  if (!storeRecord(appId, requestRecord(request, extInfo, kClientAccount, kLanguage, kCountry))) return false;
  // The app is opened through InstalledApps directly, not through held_, so holdAnswers does not
  // delay it.
  return device::InstalledApps::shared().openURL(appId + "://platformId=wechat", kBundleId);
}

std::string WeChatClient::describe(const Received& r) {
  LW_DCHECK_MAIN_THREAD();
  std::string line = r.kind;
  if (!r.appId.empty()) line += " " + r.appId;
  if (r.hadRecord) {
    line += base::format(" command %ld", r.command);
    if (r.command == 1010) line += base::format(" scene %d type %u", r.scene, r.objectType);
    if (!r.title.empty()) line += " \"" + r.title + "\"";
    if (r.thumbBytes) line += base::format(" thumb %lu B", r.thumbBytes);
    if (r.fileBytes) line += base::format(" file %lu B", r.fileBytes);
  }
  if (!r.pasted.empty()) line += " pasteboard \"" + r.pasted + "\"";
  if (!r.cards.empty()) line += base::format(" %lu cards", r.cards.size());
  line += r.accepted ? ": accepted" : ": refused";
  if (!r.refusal.empty()) line += " (" + r.refusal + ")";
  if (!r.reply.empty()) line += ", answered " + r.reply + (r.replyOpened ? "" : " (no app took it)");
  return line;
}

}  // namespace wechatclient
