#pragma once
// Messages as the URLs that travel between the app and the QQ client.
//
// QQApiMessageAndUrlConverter turns a QQApiMessage into the URL that opens the client: a share
// ("mqqapi://share/to_fri?...") for text, extend, image, web image, URL (audio, video, news),
// common-content, file and group-tribe image objects, and the wallet, chat, add-friend and
// game-binding URLs for the others. Texts go into the query (titles, descriptions, links and names
// as Base64 of their UTF-8); the binary data goes beside it as the large data on a pasteboard
// (QQApiDatastore::setApiLargeData: "previewimagedata", "file_data", "image_data_list"). The limits
// (UTF-16 units, bytes): title 128, description 512, text 1536, link 1024, preview 1,048,576, data
// 5,242,880; a group-tribe message's title 4 to 25 and description 10 to 700. A refused object gives
// none and, for most refusals, a "param error: ..." line in QQApiLog.
//
// It also reads what the client opens in the app: "<callback scheme>://response_from_qq?error=..."
// (a type-6 message with a QQApiResultObject) and "request_from_qq" with path "/pick" (type 3) or
// "/view" (type 1, with the object read from the query and the large data). Anything else,
// malformed URLs included, gives none. The large data is read through the kit's bounded archive
// reader.
//
// QQApiMessageUtil is the kit's entry to both directions. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "src/QQApi/QQApiInterfaceObject.h"

class QQApiMessageAndUrlConverter {
 public:
  static QQText urlWithMessage(const std::shared_ptr<QQApiMessage>& message);
  static std::shared_ptr<QQApiMessage> messageWithUrl(const QQText& url);
  // The message left on the pasteboard, when the URL asks for it ("NeedToGetData" "true").
  static std::shared_ptr<QQApiMessage> messageWithUrlUsedClipboard(const QQText& url);

  // The object a show request carries ("file_type" and the texts of the query, the large data).
  static std::shared_ptr<QQApiObject> getObjectByUrl(const QQText& url);

  // The share URL: the query with "messagetype" / "shareType", "openId", "uin", "generalpastboard"
  // and, while an object is attached to this thread (QQApiThreadObject), its "cflag".
  static QQText urlWithQueryItem(const std::shared_ptr<base::Dictionary>& queryItem, uint32_t type);

  // Query helpers: each adds Base64 of what is given (and nothing for none).
  static void setTitle(const QQText& title, const QQText& description, const QQText& appName,
                       base::Dictionary& queryItem);
  static void setTitle(const QQText& title, const QQText& description, base::Dictionary& queryItem);
  static void setString(const QQText& text, const QQText& key, base::Dictionary& queryItem);
  static void setURL(const QQText& url, const QQText& key, base::Dictionary& queryItem);
  static void setPreviewImageData(const QQData& data, base::Dictionary& queryItem);
  static QQText smartURLString(const QQText& url);
  // Stores the large data (an empty dictionary when nothing is given).
  static void setPasteBoardPrevImageData(const QQData& preview, const QQData& fileData,
                                         const std::optional<std::vector<base::Data>>& dataArray);
};

class QQApiMessageUtil {
 public:
  static QQText URLWithMessage(const std::shared_ptr<QQApiMessage>& message);
  static std::shared_ptr<QQApiMessage> messageWithURL(const QQText& url);
};

// The object the send engine attaches to its thread while it builds the URL of its last step; the
// converter adds that object's "cflag" to share URLs only then.
class QQApiThreadObject {
 public:
  static void attach(std::shared_ptr<QQApiObject> object);
  static void detach() { attach(nullptr); }
  static std::shared_ptr<QQApiObject> current();
};
