/*
 * Converts the kit's request, response and media objects to and from a flat string-keyed
 * dictionary tagged with a numeric command. To write, ReqToData or RespToData first calls
 * MakeCommand, which builds a fresh dictionary from the record's own fields. One Make* method then
 * checks size limits and stores the payload keys. To read, the dictionary constructor caches the
 * command and the common fields, and DataToReq, DataToResp and the typed readers build objects
 * from them and the stored keys. File bytes go either into the dictionary or into fileData_, as
 * fileDataInDictionary_ chooses.
 */
#include "src/wechat/AppCommunicateData.h"

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "src/wechat/WeChatApiUtil.h"

namespace {

using L = AppCommunicateLimits;

// An absent text always passes. A present one passes when its UTF-16 length is at most the limit,
// so with kTitle 512 a 512-unit title passes and a 513-unit one fails.
bool within(const WXText& text, size_t limit) {
  return !text || base::utf16Length(*text) <= limit;
}

// The record keys and values one media object class fills.
struct LinkFields {
  uint32_t objectType = 0;
  // Members a media class does not use stay absent or empty, and the setters skip those, so they
  // never reach the dictionary.
  WXText mediaUrl, mediaLowBandUrl, mediaDataUrl, mediaLowBandDataUrl, extInfo, fileExt;
  base::Data fileData;
};

// Tries each media class in turn and takes the first that matches, copying its fields into the
// shared slots. A music object fills all four URL slots, a file object only fileExt and fileData.
// Any other class gives no value, which makes MakeLinkObject fail.
std::optional<LinkFields> linkFieldsOf(const WXMediaObject& object) {
  LinkFields f;
  if (auto* o = dynamic_cast<const WXImageObject*>(&object)) {
    f.objectType = kObjTypeImage;
    f.mediaUrl = o->imageUrl;
    f.fileData = o->imageData;
  } else if (auto* o = dynamic_cast<const WXMusicObject*>(&object)) {
    f.objectType = kObjTypeMusic;
    f.mediaUrl = o->musicUrl;
    f.mediaLowBandUrl = o->musicLowBandUrl;
    f.mediaDataUrl = o->musicDataUrl;
    f.mediaLowBandDataUrl = o->musicLowBandDataUrl;
  } else if (auto* o = dynamic_cast<const WXVideoObject*>(&object)) {
    f.objectType = kObjTypeVideo;
    f.mediaUrl = o->videoUrl;
    f.mediaLowBandUrl = o->videoLowBandUrl;
  } else if (auto* o = dynamic_cast<const WXWebpageObject*>(&object)) {
    f.objectType = kObjTypeWebpage;
    f.mediaUrl = o->webpageUrl;
  } else if (auto* o = dynamic_cast<const WXFileObject*>(&object)) {
    f.objectType = kObjTypeFile;
    f.fileExt = o->fileExtension;
    f.fileData = o->fileData;
  } else if (auto* o = dynamic_cast<const WXAppExtendObject*>(&object)) {
    f.objectType = kObjTypeAppExtend;
    f.mediaUrl = o->url;
    f.extInfo = o->extInfo;
    f.fileData = o->fileData;
  } else if (auto* o = dynamic_cast<const WXEmoticonObject*>(&object)) {
    f.objectType = kObjTypeEmoticon;
    f.fileData = o->emoticonData;
  } else {
    return std::nullopt;
  }
  return f;
}

}  // namespace

// The file-bytes layout follows the running system at construction; every other field keeps its
// class default, so result starts at 1.
AppCommunicateData::AppCommunicateData() : fileDataInDictionary_(WeChatApiUtil::isiOS7plus()) {}

// Delegates first so the layout flag is set. result is zeroed before the command check, so a
// dictionary without "command" still yields result 0 rather than 1, and no dictionary is kept.
AppCommunicateData::AppCommunicateData(const base::Dictionary& dict) : AppCommunicateData() {
  result_ = 0;
  const base::Value* command = dict.objectForKey("command");
  if (!command) return;
  command_ = static_cast<uint32_t>(command->longLongValue());
  // The copy must come before the stringForKey calls below, which read dictionaryData_ and would
  // give none while it is still null.
  dictionaryData_ = dict.mutableCopy();
  conversationAccount_ = stringForKey("account");
  const base::Value* back = dict.objectForKey("returnFromApp");
  // Only the string "1" counts; a number 1 or any other string reads as false.
  returnFromApp_ = back && back->isString() && back->stringView() == "1";
  openID_ = stringForKey("openID");
  sdkVer_ = stringForKey("sdkver");
  lang_ = stringForKey("language");
  country_ = stringForKey("country");
  // result and scene accept any value kind that intValue reads, and keep their current values when
  // the key is absent.
  if (const base::Value* v = dict.objectForKey("result")) result_ = v->intValue();
  if (const base::Value* v = dict.objectForKey("scene")) scene_ = v->intValue();
}

std::shared_ptr<AppCommunicateData> AppCommunicateData::fromPropertList(const base::Value& value) {
  const base::Dictionary* dict = value.dictionary();
  if (!dict) return nullptr;
  return std::make_shared<AppCommunicateData>(*dict);
}

// ---- Dictionary access

WXText AppCommunicateData::stringForKey(const char* key) const {
  // A record that was never written or read has no dictionary and yields none for every key.
  if (!dictionaryData_) return std::nullopt;
  const base::Value* v = dictionaryData_->objectForKey(key);
  if (!v || !v->isString()) return std::nullopt;
  return v->str();
}

base::Data AppCommunicateData::dataForKey(const char* key) const {
  if (!dictionaryData_) return {};
  const base::Value* v = dictionaryData_->objectForKey(key);
  if (!v || !v->isData()) return {};
  return v->data();
}

// True for a value of any kind, unlike the typed getters.
bool AppCommunicateData::hasKey(const char* key) const {
  return dictionaryData_ && dictionaryData_->objectForKey(key) != nullptr;
}

void AppCommunicateData::setString(const char* key, const WXText& value) {
  // Absent text is not written, so any earlier value under the key stays. The dictionary is used
  // unchecked, so initCommonField must have run first.
  if (value) dictionaryData_->setObject(base::Value(*value), base::Value(key));
}

void AppCommunicateData::setData(const char* key, const base::Data& value) {
  // Empty data is skipped, so an empty thumbnail or file leaves no key.
  if (!value.empty()) dictionaryData_->setObject(base::Value(value), base::Value(key));
}

// In the separate layout the bytes go only to fileData_, for the transport to carry.
void AppCommunicateData::putFileData(const base::Data& data) {
  if (fileDataInDictionary_)
    setData("fileData", data);
  else
    fileData_ = data;
}

// ---- Writing

void AppCommunicateData::initCommonField(uint32_t command) {
  // Replaces any earlier dictionary, dropping everything written before. The common fields come
  // from returnFromApp_, result_ and conversationAccount_ as they are now, so their setters must
  // run first. Numbers are stored as decimal strings: command 1010 becomes "1010" and result 0
  // becomes "0".
  command_ = command;
  dictionaryData_ = base::Dictionary::create();
  setString("command", base::format("%lu", static_cast<unsigned long>(command)));
  setString("returnFromApp", std::string(returnFromApp_ ? "1" : "0"));
  setString("result", base::format("%d", result_));
  setString("account", conversationAccount_);
  setString("sdkver", std::string(kWXSDKVersion));
}

bool AppCommunicateData::MakeCommand(uint32_t command) {
  initCommonField(command);
  return true;
}

// Each branch calls MakeCommand before its payload, since that call discards the dictionary. A
// request of no listed class returns false and writes nothing.
bool AppCommunicateData::ReqToData(const std::shared_ptr<BaseReq>& req,
                                   const std::shared_ptr<WXMediaInternalMessage>& internalMessage) {
  if (!req) return false;
  auto writeLocale = [&](const WXText& lang, const WXText& country) {
    setString("openID", req->openID);
    setString("language", lang);
    setString("country", country);
  };
  if (auto auth = std::dynamic_pointer_cast<SendAuthReq>(req)) {
    MakeCommand(kAppCmdAuthRequest);
    return MakeAuthRequest(*auth);
  }
  // scene and openID are written even when the message failed its checks; the false result tells
  // the caller to drop the record.
  if (auto send = std::dynamic_pointer_cast<SendMessageToWXReq>(req)) {
    bool made;
    // bText picks text command 1020 with the text under "title"; otherwise media command 1010 is
    // used.
    if (!send->bText) {
      MakeCommand(kAppCmdMediaMessage);
      made = MakeMediaMessage(send->message);
    } else {
      MakeCommand(kAppCmdTextMessage);
      made = MakeTextMessage(send->text);
    }
    setString("scene", base::format("%d", send->scene));
    setString("openID", send->openID);
    return made;
  }
  if (auto get = std::dynamic_pointer_cast<GetMessageFromWXReq>(req)) {
    MakeCommand(kAppCmdGetMessageReq);
    writeLocale(get->lang, get->country);
    return true;
  }
  // A show request reuses the media command. The internal message is optional, and the call
  // returns true either way.
  if (auto show = std::dynamic_pointer_cast<ShowMessageFromWXReq>(req)) {
    MakeCommand(kAppCmdMediaMessage);
    if (internalMessage) MakeMediaInternalMessage(internalMessage);
    writeLocale(show->lang, show->country);
    return true;
  }
  if (auto launch = std::dynamic_pointer_cast<LaunchFromWXReq>(req)) {
    MakeCommand(kAppCmdLaunchFromWX);
    if (internalMessage) MakeMediaInternalMessage(internalMessage);
    writeLocale(launch->lang, launch->country);
    return true;
  }
  return false;
}

// Only the response type and, for send responses, the locale reach the dictionary. The result code
// written is result_ from setResult, not the response's errCode.
bool AppCommunicateData::RespToData(const std::shared_ptr<BaseResp>& resp) {
  if (!resp) return false;
  if (auto auth = std::dynamic_pointer_cast<SendAuthResp>(resp)) {
    MakeCommand(kAppCmdAuthResp);
    return MakeAuthResp(*auth);
  }
  if (auto get = std::dynamic_pointer_cast<GetMessageFromWXResp>(resp)) {
    if (!get->bText) {
      MakeCommand(kAppCmdMediaMessage);
      return MakeMediaMessage(get->message);
    }
    MakeCommand(kAppCmdTextMessage);
    return MakeTextMessage(get->text);
  }
  if (std::dynamic_pointer_cast<ShowMessageFromWXResp>(resp)) return MakeCommand(kAppCmdShowMessageResp);
  if (auto send = std::dynamic_pointer_cast<SendMessageToWXResp>(resp)) {
    MakeCommand(kAppCmdSendMessageResp);
    setString("language", send->lang);
    setString("country", send->country);
    return true;
  }
  return false;
}

// scope is required and state is optional; both are limited to 1024 UTF-16 units.
bool AppCommunicateData::MakeAuthRequest(const SendAuthReq& req) {
  if (!req.scope || !within(req.scope, L::kScope) || !within(req.state, L::kState)) return false;
  setString("scope", req.scope);
  setString("state", req.state);
  return true;
}

bool AppCommunicateData::MakeAuthResp(const SendAuthResp& resp) {
  if (!within(resp.state, L::kState)) return false;
  setString("state", resp.state);
  return true;
}

// Absent or empty text fails, as does text over 10240 units.
bool AppCommunicateData::MakeTextMessage(const WXText& text) {
  if (!text || text->empty() || !within(text, L::kText)) return false;
  setString("title", text);
  return true;
}

// These limits are checked before anything is stored. A non-empty thumbnail must be at most 32768
// bytes and pass isThumbImageData. MakeLinkObject runs after these keys are written, so its
// failure leaves a partial dictionary.
bool AppCommunicateData::MakeMediaMessage(const std::shared_ptr<WXMediaMessage>& message) {
  if (!message) return false;
  const WXMediaMessage& m = *message;
  if (!within(m.title, L::kTitle) || !within(m.description, L::kDescription)) return false;
  if (!m.thumbData.empty()) {
    if (m.thumbData.size() > L::kThumbDataBytes) return false;
    if (!WeChatApiUtil::isThumbImageData(m.thumbData)) return false;
  }
  if (!within(m.mediaTagName, L::kMediaTagName) || !within(m.messageExt, L::kMessageExt) ||
      !within(m.messageAction, L::kMessageAction))
    return false;
  setString("title", m.title);
  setString("description", m.description);
  setData("thumbData", m.thumbData);
  setString("mediaTagName", m.mediaTagName);
  setString("messageExt", m.messageExt);
  setString("messageAction", m.messageAction);
  return MakeLinkObject(m.mediaObject);
}

bool AppCommunicateData::MakeLinkObject(const std::shared_ptr<WXMediaObject>& object) {
  if (!object) return false;
  auto fields = linkFieldsOf(*object);
  if (!fields) return false;
  const LinkFields& f = *fields;
  // At least one of mediaUrl, file bytes or extInfo is needed. A music object with only a low-band
  // URL fails here because musicUrl is absent.
  if (!f.mediaUrl && f.fileData.empty() && !f.extInfo) return false;
  for (const WXText* url : {&f.mediaUrl, &f.mediaLowBandUrl, &f.mediaDataUrl, &f.mediaLowBandDataUrl})
    if (!within(*url, L::kUrl)) return false;
  if (!within(f.extInfo, L::kExtInfo) || !within(f.fileExt, L::kFileExt)) return false;
  // 10485760 bytes pass; one more fails.
  if (f.fileData.size() > L::kFileDataBytes) return false;
  // The type code goes in as a decimal string, which mediaMessage reads back with longLongValue.
  setString("objectType", base::format("%u", f.objectType));
  setString("mediaUrl", f.mediaUrl);
  setString("mediaLowBandUrl", f.mediaLowBandUrl);
  setString("mediaDataUrl", f.mediaDataUrl);
  setString("mediaLowBandDataUrl", f.mediaLowBandDataUrl);
  setString("extInfo", f.extInfo);
  setString("fileExt", f.fileExt);
  putFileData(f.fileData);
  return true;
}

// Writes the flat message as given, with no limit checks. A record with no dictionary first gets
// one with media command 1010; one already built keeps its dictionary and command.
bool AppCommunicateData::MakeMediaInternalMessage(const std::shared_ptr<WXMediaInternalMessage>& message) {
  if (!message) return false;
  if (!dictionaryData_) initCommonField(kAppCmdMediaMessage);
  const WXMediaInternalMessage& m = *message;
  setString("objectType", base::format("%lu", static_cast<unsigned long>(m.objectType)));
  setString("title", m.title);
  setString("description", m.description);
  setData("thumbData", m.thumbData);
  setString("mediaTagName", m.mediaTagName);
  setString("extInfo", m.extInfo);
  setString("fileExt", m.fileExt);
  setString("mediaUrl", m.mediaUrl);
  setString("mediaLowBandUrl", m.mediaLowBandUrl);
  setString("mediaDataUrl", m.mediaDataUrl);
  setString("mediaLowBandDataUrl", m.mediaLowBandDataUrl);
  setString("messageExt", m.messageExt);
  setString("messageAction", m.messageAction);
  putFileData(m.fileData);
  return true;
}

// ---- Reading

std::shared_ptr<BaseReq> AppCommunicateData::DataToReq() const {
  switch (command_) {
    case kAppCmdLaunchFromWX: {
      auto req = std::make_shared<LaunchFromWXReq>();
      req->openID = openID_;
      req->lang = lang_;
      req->country = country_;
      req->message = mediaMessage();
      return req;
    }
    case kAppCmdGetMessageReq: {
      auto req = std::make_shared<GetMessageFromWXReq>();
      req->openID = openID_;
      req->lang = lang_;
      req->country = country_;
      return req;
    }
    case kAppCmdMediaMessage: {
      auto message = mediaMessage();
      // A media record becomes a show request only when its object decodes as an app-extend
      // object; images, files and other types give null.
      if (!message || !std::dynamic_pointer_cast<WXAppExtendObject>(message->mediaObject)) return nullptr;
      auto req = std::make_shared<ShowMessageFromWXReq>();
      req->openID = openID_;
      req->message = message;
      req->lang = lang_;
      req->country = country_;
      return req;
    }
    default:
      return nullptr;
  }
}

std::shared_ptr<BaseResp> AppCommunicateData::DataToResp() const {
  switch (command_) {
    // Both send-response codes give the same response type with result_ as errCode; only 2010 also
    // carries the locale read at construction.
    case kAppCmdSendMessageRespLocale: {
      auto resp = std::make_shared<SendMessageToWXResp>();
      resp->errCode = result_;
      resp->lang = lang_;
      resp->country = country_;
      return resp;
    }
    case kAppCmdSendMessageResp: {
      auto resp = std::make_shared<SendMessageToWXResp>();
      resp->errCode = result_;
      return resp;
    }
    case kAppCmdAuthResp: {
      auto resp = std::make_shared<SendAuthResp>();
      resp->errCode = result_;
      return resp;
    }
    default:
      return nullptr;
  }
}

// Unlike the general readers, this one enforces the write limits, so a missing scope or an
// oversized field gives null.
std::shared_ptr<WXAuthInternal> AppCommunicateData::authRequest() const {
  if (command_ != kAppCmdAuthRequest) return nullptr;
  auto auth = std::make_shared<WXAuthInternal>();
  auth->scope = stringForKey("scope");
  auth->state = stringForKey("state");
  if (!auth->scope || !within(auth->scope, L::kScope) || !within(auth->state, L::kState)) return nullptr;
  return auth;
}

std::shared_ptr<SendAuthResp> AppCommunicateData::authResp() const {
  if (command_ != kAppCmdAuthRequest) return nullptr;
  auto resp = std::make_shared<SendAuthResp>();
  resp->state = stringForKey("state");
  // An absent state is accepted; one over 1024 units gives null.
  if (!within(resp->state, L::kState)) return nullptr;
  return resp;
}

WXText AppCommunicateData::textMessage() const {
  // An absent title gives none; an empty title is returned as is, although writing rejects it.
  if (command_ != kAppCmdTextMessage) return std::nullopt;
  WXText title = stringForKey("title");
  if (!within(title, L::kText)) return std::nullopt;
  return title;
}

std::shared_ptr<WXMediaMessage> AppCommunicateData::mediaMessage() const {
  // A launch record carries only messageExt and messageAction, with no media object or type.
  if (command_ == kAppCmdLaunchFromWX) {
    auto message = WXMediaMessage::message();
    message->messageExt = stringForKey("messageExt");
    message->messageAction = stringForKey("messageAction");
    return message;
  }
  // hasKey also guarantees the dictionary exists before valueForKey below dereferences it.
  if (command_ != kAppCmdMediaMessage || !hasKey("objectType")) return nullptr;
  auto message = WXMediaMessage::message();
  message->title = stringForKey("title");
  message->description = stringForKey("description");
  message->thumbData = dataForKey("thumbData");
  message->mediaTagName = stringForKey("mediaTagName");
  message->messageExt = stringForKey("messageExt");
  message->messageAction = stringForKey("messageAction");
  WXText mediaUrl = stringForKey("mediaUrl");
  // No limits apply here, and an unknown type code gives null for the whole message. File bytes
  // for image, file, app-extend and emoticon objects come from fileData_, not from a dictionary
  // key.
  switch (dictionaryData_->valueForKey("objectType").longLongValue()) {
    case kObjTypeImage: {
      auto o = WXImageObject::object();
      o->imageUrl = mediaUrl;
      o->imageData = fileData_;
      message->mediaObject = o;
      break;
    }
    case kObjTypeMusic: {
      auto o = WXMusicObject::object();
      o->musicUrl = mediaUrl;
      o->musicLowBandUrl = stringForKey("mediaLowBandUrl");
      o->musicDataUrl = stringForKey("mediaDataUrl");
      o->musicLowBandDataUrl = stringForKey("mediaLowBandDataUrl");
      message->mediaObject = o;
      break;
    }
    case kObjTypeVideo: {
      auto o = WXVideoObject::object();
      o->videoUrl = mediaUrl;
      o->videoLowBandUrl = stringForKey("mediaLowBandUrl");
      message->mediaObject = o;
      break;
    }
    case kObjTypeWebpage: {
      auto o = WXWebpageObject::object();
      o->webpageUrl = mediaUrl;
      message->mediaObject = o;
      break;
    }
    case kObjTypeFile: {
      auto o = WXFileObject::object();
      o->fileExtension = stringForKey("fileExt");
      o->fileData = fileData_;
      message->mediaObject = o;
      break;
    }
    case kObjTypeAppExtend: {
      auto o = WXAppExtendObject::object();
      o->url = mediaUrl;
      o->extInfo = stringForKey("extInfo");
      o->fileData = fileData_;
      message->mediaObject = o;
      break;
    }
    case kObjTypeEmoticon: {
      auto o = WXEmoticonObject::object();
      o->emoticonData = fileData_;
      message->mediaObject = o;
      break;
    }
    default:
      return nullptr;
  }
  return message;
}

std::shared_ptr<WXMediaInternalMessage> AppCommunicateData::mediaInternalMessage() const {
  // Reads every flat field, then applies all write limits plus the rule that mediaUrl, file bytes
  // or extInfo must exist. The thumbnail is checked for size only, not for being an image.
  if (command_ != kAppCmdMediaMessage || !hasKey("objectType")) return nullptr;
  auto m = WXMediaInternalMessage::message();
  m->objectType = static_cast<uint32_t>(dictionaryData_->valueForKey("objectType").longLongValue());
  m->title = stringForKey("title");
  m->description = stringForKey("description");
  m->thumbData = dataForKey("thumbData");
  m->mediaTagName = stringForKey("mediaTagName");
  m->extInfo = stringForKey("extInfo");
  m->fileExt = stringForKey("fileExt");
  m->fileData = fileData_;
  m->mediaUrl = stringForKey("mediaUrl");
  m->mediaLowBandUrl = stringForKey("mediaLowBandUrl");
  m->mediaDataUrl = stringForKey("mediaDataUrl");
  m->mediaLowBandDataUrl = stringForKey("mediaLowBandDataUrl");
  m->messageExt = stringForKey("messageExt");
  m->messageAction = stringForKey("messageAction");
  bool ok = within(m->title, L::kTitle) && within(m->description, L::kDescription) &&
            m->thumbData.size() <= L::kThumbDataBytes && within(m->mediaTagName, L::kMediaTagName) &&
            within(m->messageExt, L::kMessageExt) && within(m->messageAction, L::kMessageAction) &&
            within(m->mediaUrl, L::kUrl) && within(m->mediaLowBandUrl, L::kUrl) &&
            within(m->mediaDataUrl, L::kUrl) && within(m->mediaLowBandDataUrl, L::kUrl) &&
            within(m->extInfo, L::kExtInfo) && within(m->fileExt, L::kFileExt) &&
            m->fileData.size() <= L::kFileDataBytes;
  if (!ok || (!m->mediaUrl && m->fileData.empty() && !m->extInfo)) return nullptr;
  return m;
}
