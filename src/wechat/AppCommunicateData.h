#pragma once
// AppCommunicateData: the record the app and the WeChat client exchange on a pasteboard: a flat
// dictionary of property-list values (strings, and data for the thumbnail and the file) under fixed
// keys, tagged with a command. It is both the encoder and the decoder:
//
//   writing:  AppCommunicateData record;                  // result 1, empty
//             record.setConversationAccount(...);         // before the conversion, as the common
//             record.setReturnFromApp(true); setResult(); //   fields are written from them
//             if (record.ReqToData(req)) / RespToData(resp) -> record.propertList() (+ fileData())
//   reading:  AppCommunicateData record(dictionary);      // never fails; a foreign dictionary is
//             record.command(), scene(), result(), ...    //   read field by field, wrong kinds count
//             record.DataToReq() / DataToResp()           //   as absent
//             record.mediaMessage(), textMessage(), authRequest(), mediaInternalMessage()
//
// Writing enforces the size limits of every field (counted in UTF-16 units for text, bytes for
// data, inclusive) and fails with false; a failed record is to be thrown away. Reading applies no
// limits except where a reader says so, and gives none for what does not fit.
//
// File bytes of the media object travel in one of two layouts: inside the dictionary under
// "fileData" (the layout of systems from 7 on) or apart, in the record's fileData() (older systems,
// where the transport puts them on a pasteboard of their own). A new record takes the layout of the
// running system (WeChatApiUtil::isiOS7plus); setFileDataInDictionary() overrides it. When reading,
// mediaMessage() takes the file bytes from fileData(), which the transport fills in either layout.
//
// Plain value object; main thread (or any one thread at a time).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "src/wechat/WXApiObject.h"

// The record's command codes.
enum AppCommand : uint32_t {
  kAppCmdMediaMessage = 1010,
  kAppCmdTextMessage = 1020,
  kAppCmdAuthRequest = 1030,
  kAppCmdShowMessageResp = 1070,
  kAppCmdGetMessageReq = 2000,
  kAppCmdSendMessageRespLocale = 2010,
  kAppCmdSendMessageResp = 2020,
  kAppCmdAuthResp = 2030,
  kAppCmdLaunchFromWX = 2040,
};

// The record's limits.
struct AppCommunicateLimits {
  static constexpr size_t kScope = 1024, kState = 1024;
  static constexpr size_t kText = 10240;
  static constexpr size_t kTitle = 512, kDescription = 1024, kMediaTagName = 64;
  static constexpr size_t kThumbDataBytes = 32768;
  static constexpr size_t kMessageExt = 2048, kMessageAction = 2048;
  static constexpr size_t kUrl = 10240, kExtInfo = 2048, kFileExt = 64;
  static constexpr size_t kFileDataBytes = 10485760;
};

// The kit's version written into every record as "sdkver".
inline constexpr const char* kWXSDKVersion = "1.5";

// A media message in flat form, as the client hands it to the app.
class WXMediaInternalMessage {
 public:
  static std::shared_ptr<WXMediaInternalMessage> message() {
    return std::make_shared<WXMediaInternalMessage>();
  }
  WXText title;
  WXText description;
  base::Data thumbData;
  WXText mediaTagName;
  uint32_t objectType = 0;
  WXText extInfo;
  WXText fileExt;
  base::Data fileData;
  WXText mediaUrl;
  WXText mediaLowBandUrl;
  WXText mediaDataUrl;
  WXText mediaLowBandDataUrl;
  WXText messageExt;
  WXText messageAction;
};

// A scope and state pair.
class WXAuthInternal {
 public:
  WXText scope;
  WXText state;
};

class AppCommunicateData {
 public:
  // An empty record: command 0, result 1, no dictionary.
  AppCommunicateData();
  // The record a dictionary holds (initWithPropertList). A dictionary without "command" gives an
  // empty record (command 0, nothing else read).
  explicit AppCommunicateData(const base::Dictionary& propertList);
  // The same from any value; none unless it is a dictionary.
  static std::shared_ptr<AppCommunicateData> fromPropertList(const base::Value& value);

  // The dictionary (null before anything was written into a new record). It is the record's own:
  // changes made through it are part of the record.
  const std::shared_ptr<base::Dictionary>& propertList() const { return dictionaryData_; }

  // ---- Writing
  bool ReqToData(const std::shared_ptr<BaseReq>& req,
                 const std::shared_ptr<WXMediaInternalMessage>& internalMessage = nullptr);
  bool RespToData(const std::shared_ptr<BaseResp>& resp);
  // Sets the command and starts a fresh dictionary with the common fields.
  void initCommonField(uint32_t command);
  bool MakeCommand(uint32_t command);
  bool MakeAuthRequest(const SendAuthReq& req);
  bool MakeAuthResp(const SendAuthResp& resp);
  bool MakeTextMessage(const WXText& text);
  bool MakeMediaMessage(const std::shared_ptr<WXMediaMessage>& message);
  bool MakeLinkObject(const std::shared_ptr<WXMediaObject>& object);
  bool MakeMediaInternalMessage(const std::shared_ptr<WXMediaInternalMessage>& message);

  // ---- Reading
  std::shared_ptr<BaseReq> DataToReq() const;
  std::shared_ptr<BaseResp> DataToResp() const;
  std::shared_ptr<WXAuthInternal> authRequest() const;
  std::shared_ptr<SendAuthResp> authResp() const;
  WXText textMessage() const;
  std::shared_ptr<WXMediaMessage> mediaMessage() const;
  std::shared_ptr<WXMediaInternalMessage> mediaInternalMessage() const;

  // ---- Fields
  uint32_t command() const { return command_; }
  const WXText& openID() const { return openID_; }
  const WXText& sdkVer() const { return sdkVer_; }
  const WXText& lang() const { return lang_; }
  const WXText& country() const { return country_; }
  void setOpenID(WXText v) { openID_ = std::move(v); }
  void setSdkVer(WXText v) { sdkVer_ = std::move(v); }
  void setLang(WXText v) { lang_ = std::move(v); }
  void setCountry(WXText v) { country_ = std::move(v); }
  const base::Data& fileData() const { return fileData_; }
  void setFileData(base::Data data) { fileData_ = std::move(data); }
  const WXText& conversationAccount() const { return conversationAccount_; }
  void setConversationAccount(WXText account) { conversationAccount_ = std::move(account); }
  bool returnFromApp() const { return returnFromApp_; }
  void setReturnFromApp(bool v) { returnFromApp_ = v; }
  // Whether the app (rather than the client) leaves this record: the transport marks the pasteboard
  // item with it (AppCommunicate); nothing of it is in the dictionary.
  bool fromApp() const { return fromApp_; }
  void setFromApp(bool v) { fromApp_ = v; }
  int32_t result() const { return result_; }
  void setResult(int32_t v) { result_ = v; }
  int32_t scene() const { return scene_; }
  void setScene(int32_t v) { scene_ = v; }

  // The file-bytes layout used when writing (see above).
  bool fileDataInDictionary() const { return fileDataInDictionary_; }
  void setFileDataInDictionary(bool v) { fileDataInDictionary_ = v; }

  // A string / data value of the dictionary; none (empty) when absent or of another kind.
  WXText stringForKey(const char* key) const;
  base::Data dataForKey(const char* key) const;
  bool hasKey(const char* key) const;

 private:
  void setString(const char* key, const WXText& value);
  void setData(const char* key, const base::Data& value);
  void putFileData(const base::Data& data);

  uint32_t command_ = 0;
  std::shared_ptr<base::Dictionary> dictionaryData_;
  base::Data fileData_;
  bool returnFromApp_ = false;
  bool fromApp_ = false;
  WXText conversationAccount_;
  int32_t result_ = 1;
  int32_t scene_ = 0;
  WXText openID_, sdkVer_, lang_, country_;
  bool fileDataInDictionary_;
};
