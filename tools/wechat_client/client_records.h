#pragma once
// The records the WeChat client leaves for the app, made with the kit's own record class (the client
// and the kit share one record format) and left where the kit reads them.

#include <memory>
#include <string>

#include "src/wechat/AppCommunicateData.h"
#include "tools/wechat_client/wechat_client.h"

namespace wechatclient {

// A SendMessageToWXResp record with the code, in the form that carries the client's language and
// country (command 2010).
std::shared_ptr<AppCommunicateData> responseRecord(int errCode, const std::string& lang,
                                                   const std::string& country);
// A request of the client to the app, with the client's conversation account; a ShowMessageFromWXReq
// carries an app-extension message with `extInfo`. None when the kit cannot make it.
std::shared_ptr<AppCommunicateData> requestRecord(WeChatClient::Request request, const std::string& extInfo,
                                                  const std::string& account, const std::string& lang,
                                                  const std::string& country);
// Leaves the record for the app id where the kit reads it on the running system; false when it cannot
// be stored.
bool storeRecord(const std::string& appId, const std::shared_ptr<AppCommunicateData>& record);

}  // namespace wechatclient
