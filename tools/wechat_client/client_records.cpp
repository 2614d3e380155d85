/*
 * Builds the records the WeChat client leaves for an app with the kit's own AppCommunicateData
 * class, and stores them where the kit reads them through AppCommunicate. responseRecord and
 * requestRecord return null when the kit cannot fill a record. storeRecord turns a null record
 * into false, so a caller can make and store a record in one test.
 */
#include "tools/wechat_client/client_records.h"

#include "src/wechat/AppCommunicate.h"

namespace wechatclient {

std::shared_ptr<AppCommunicateData> responseRecord(int errCode, const std::string& lang,
                                                   const std::string& country) {
  // The result code is set, then the common fields for the locale-carrying response command, then
  // language and country are added to the record's property list.
  auto record = std::make_shared<AppCommunicateData>();
  record->setResult(errCode);
  record->initCommonField(kAppCmdSendMessageRespLocale);
  // Without a property list the language and country have nowhere to go, so no record is returned.
  if (!record->propertList()) return nullptr;
  record->propertList()->setObject(base::Value(lang), base::Value("language"));
  record->propertList()->setObject(base::Value(country), base::Value("country"));
  return record;
}

std::shared_ptr<AppCommunicateData> requestRecord(WeChatClient::Request request, const std::string& extInfo,
                                                  const std::string& account, const std::string& lang,
                                                  const std::string& country) {
  // The conversation account is set before the request is packed. Each case sets lang and country,
  // and ReqToData's result decides between the record and null.
  auto record = std::make_shared<AppCommunicateData>();
  record->setConversationAccount(account);
  bool made = false;
  switch (request) {
    case WeChatClient::Request::GetMessage: {
      auto req = std::make_shared<GetMessageFromWXReq>();
      req->lang = lang;
      req->country = country;
      made = record->ReqToData(req);
      break;
    }
    case WeChatClient::Request::ShowMessage: {
      auto req = std::make_shared<ShowMessageFromWXReq>();
      req->lang = lang;
      req->country = country;
      // Only ShowMessage carries a message object: an app-extension object whose extInfo is the
      // caller's string.
      auto message = WXMediaInternalMessage::message();
      message->title = "来自微信的消息";
      message->description = "请在应用中打开";
      message->objectType = kObjTypeAppExtend;
      message->extInfo = extInfo;
      made = record->ReqToData(req, message);
      break;
    }
    case WeChatClient::Request::Launch: {
      auto req = std::make_shared<LaunchFromWXReq>();
      req->lang = lang;
      req->country = country;
      made = record->ReqToData(req);
      break;
    }
  }
  return made ? record : nullptr;
}

bool storeRecord(const std::string& appId, const std::shared_ptr<AppCommunicateData>& record) {
  // A null record gives false without reaching AppCommunicate.
  return record && AppCommunicate::setAppCommunicateData(record, appId);
}

}  // namespace wechatclient
