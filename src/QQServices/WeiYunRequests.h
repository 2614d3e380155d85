#pragma once
// The cloud store's and the microblog's ready-made Open API requests: declarative request classes
// (TCAPIRequest.h) whose CGI path and method come from their names, under the family bases
// WeiYun_BaseRequest ("<graph origin>/weiyun") and WeiBo_baseRequest ("<mobile Open API origin>/t").
// The host app sends them with RezevazOAuth::sendAPIRequest.
//
// Two-step requests. The upload classes (WeiYun_upload_photo_GET and its video and music
// subclasses) take the file in paramUploadData; their first answer is a ticket ("data": "csum",
// "file_id", "host", "port"), after which the file goes to the storage server ("http://<host>/
// ftn_handler", the port field unused) in chunks of at most 512 KiB, each in the binary upload
// frame, until the server answers status 1 (status 0 names the next offset, status 2 asks for the
// same chunk again). The download classes (WeiYun_download_photo_GET, the thumbnail, video and music
// ones) fetch "http://<host>:<port>/ftn_handler/<encrypted url>/" with the ticket's cookie. The
// final reply reaches the callback with retCode 0 and the kit's code as detailRetCode: 0 and the
// file ({"ret": "0", "data": bytes}) for a download, 0 for an upload; 1 with {"ret": E} for a
// storage server's error E; 7 for an answer that is not a storage frame, a frame whose declared
// length runs past the bytes received, a status-0 body under 5 bytes, an offset at or past the end,
// a chunk sent again more than 3 times running, or more sends than 4 times the chunk count, or a
// download whose body does not decode; 1 when a chunk could not be sent any more (the callback's hook
// said no). A download offers gzip: a body whose "Content-Encoding" is gzip, x-gzip or deflate is
// inflated (to at most kWeiYunMaxDownloadBytes), one in any other encoding (but identity) does not
// decode. A download answer of exactly 16 bytes (after inflating) is an error frame only when it
// begins with the magic AB CD 98 76. A failed storage
// connection gives its error's kit code with retCode 1. Every final reply carries the first
// answer's JSON under "jsonResponse".
//
// Ticket values go into a URL or a header only when they fit there: a host (letters, digits, ".",
// "-", optionally ":" and a port), a port of digits, a cookie name of token characters, a cookie
// value of cookie octets, an encrypted URL of path-segment characters; anything else (a CR or LF
// among them) makes the first answer final.
//
// A request in its second step keeps itself alive until its final reply or a cancel, whether or not
// the caller still holds it; a cancel stops the storage connection. The storage connection is
// released only after its own callback returns. Main thread only, like the facade.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/QQServices/RezevazRequest.h"
#include "src/QQServices/TCAPIRequest.h"

inline constexpr uint32_t kWeiYunChunkSize = 524288;
// The largest file a download reads into memory, as it comes and inflated.
inline constexpr size_t kWeiYunMaxDownloadBytes = 64 * 1024 * 1024;
inline constexpr const char* kWeiYunStorageUserAgent = "TX_QQF_IOS";
// How often one chunk may be sent again in a row, and the sends allowed per chunk of the file.
inline constexpr int kWeiYunMaxResends = 3;
inline constexpr int kWeiYunSendsPerChunk = 4;

// "ab cd" → AB CD: upper-cased, spaces removed, pairs of hex digits; none for an odd count or a
// character that is no hex digit; empty for an empty text.
std::optional<std::string> hexDataFromString(std::string_view text);

// The storage server's answers, read within the bytes received.
struct WeiYunUploadAnswer {
  enum Kind { Malformed, ServerError, Status };
  Kind kind = Malformed;
  int32_t error = 0;    // ServerError
  uint8_t status = 0;   // Status: 0 next chunk, 1 complete, 2 again
  uint32_t offset = 0;  // status 0
};
WeiYunUploadAnswer readWeiYunUploadAnswer(std::string_view bytes);
// A download answer's error code when it is an error frame (16 bytes beginning with the magic).
std::optional<int32_t> readWeiYunDownloadError(std::string_view bytes);
// The upload frame of one chunk: key (cut at 304 bytes), the 20-byte digest, sizes and the chunk.
std::string makeWeiYunUploadFrame(std::string_view key, std::string_view sha1, uint32_t total,
                                  uint32_t offset, std::string_view chunk);

class WeiYun_BaseRequest : public TCAPIRequest {
  TC_DECLARE_REQUEST(WeiYun_BaseRequest, TCAPIRequest)
  static std::optional<std::string> APIBaseURL();
};

class WeiBo_baseRequest : public TCAPIRequest {
  TC_DECLARE_REQUEST(WeiBo_baseRequest, TCAPIRequest)
  static std::optional<std::string> APIBaseURL();
};

// What the upload and download classes share: the storage connection, its keep-alive, and the end.
class WeiYunStorageStep : public RezevazRequestDelegate {
 public:
  ~WeiYunStorageStep() override;

 protected:
  // The request this step belongs to (the class that derives from both).
  virtual TCAPIRequest& storageOwner() = 0;
  // Sends `request` on a new storage connection, which replaces (and cancels) any earlier one, and
  // keeps the request alive until the end; false, with nothing sent, when the request is no longer
  // loading or not shared. The answer is read up to `maxReplyBytes`.
  bool startStorage(net::URLRequest request, size_t maxReplyBytes = kRezevazMaxReplyBytes);
  // Detaches and cancels the storage connection, and lets the request go.
  void stopStorage();
  // The final reply: detaches the storage connection, lets the request go and answers its callback.
  void finishWith(const std::shared_ptr<APIResponse>& response);
  std::shared_ptr<RezevazRequest> autoRequest_;
  std::shared_ptr<TCAPIRequest> keepAlive_;
  bool wantsDecodedReply() const override { return false; }
  // A failed storage connection ends the request with its error's kit code and retCode 1.
  void requestDidFailWithError(RezevazRequest& request, const base::ErrorPtr& error) override;
};

class WeiYun_upload_photo_GET : public WeiYun_BaseRequest, public WeiYunStorageStep {
  TC_DECLARE_REQUEST(WeiYun_upload_photo_GET, WeiYun_BaseRequest)
  TC_PARAM(sha)
  TC_PARAM(md5)
  TC_PARAM(size)
  TC_PARAM(name)
  TC_PARAM(upload_type)

  const base::Data& paramUploadData() const { return uploadData_; }
  void setParamUploadData(base::Data data) { uploadData_ = std::move(data); }
  const std::shared_ptr<base::Dictionary>& uploadInfo() const { return uploadInfo_; }
  std::pair<uint32_t, uint32_t> dataRange() const { return {rangeOffset_, rangeLength_}; }

  void apiBaseDidResponse(APIBase* api, const std::shared_ptr<APIResponse>& response) override;
  // Builds and starts the storage request of the current range; false when it was not sent.
  bool uploadData(const std::shared_ptr<base::Dictionary>& ticket);

 protected:
  void didCancel() override { stopStorage(); }
  TCAPIRequest& storageOwner() override { return *this; }

 private:
  void requestDidLoadRawResponse(RezevazRequest& request, const base::Data& data) override;
  void finish(int32_t code, std::shared_ptr<base::Dictionary> json, int32_t retCode = 0);
  uint32_t chunkCount() const;

  base::Data uploadData_;
  std::shared_ptr<base::Dictionary> uploadInfo_;
  uint32_t rangeOffset_ = 0, rangeLength_ = 0;
  int sends_ = 0, resends_ = 0;
};

class WeiYun_download_photo_GET : public WeiYun_BaseRequest, public WeiYunStorageStep {
  TC_DECLARE_REQUEST(WeiYun_download_photo_GET, WeiYun_BaseRequest)
  TC_PARAM(file_id)

  void apiBaseDidResponse(APIBase* api, const std::shared_ptr<APIResponse>& response) override;

 protected:
  void didCancel() override { stopStorage(); }
  TCAPIRequest& storageOwner() override { return *this; }

 private:
  void requestDidReceiveResponse(RezevazRequest& request, const net::HTTPMessage& response) override;
  void requestDidLoadRawResponse(RezevazRequest& request, const base::Data& data) override;
  // A body in a coding the download did not offer is no file (code 7), as one that does not decode.
  void requestDidFailWithError(RezevazRequest& request, const base::ErrorPtr& error) override;
  // The storage answer's "Content-Encoding" (empty without one).
  std::string replyEncoding_;
};

class WeiYun_get_photo_list_GET : public WeiYun_BaseRequest {
  TC_DECLARE_REQUEST(WeiYun_get_photo_list_GET, WeiYun_BaseRequest)
  TC_PARAM(offset)
  TC_PARAM(number)
};

class WeiYun_delete_photo_GET : public WeiYun_BaseRequest {
  TC_DECLARE_REQUEST(WeiYun_delete_photo_GET, WeiYun_BaseRequest)
  TC_PARAM(file_id)
};

class WeiYun_get_photo_thumb_GET : public WeiYun_download_photo_GET {
  TC_DECLARE_REQUEST(WeiYun_get_photo_thumb_GET, WeiYun_download_photo_GET)
  TC_PARAM(thumb)
};

class WeiYun_upload_video_GET : public WeiYun_upload_photo_GET {
  TC_DECLARE_REQUEST(WeiYun_upload_video_GET, WeiYun_upload_photo_GET)
};
class WeiYun_download_video_GET : public WeiYun_download_photo_GET {
  TC_DECLARE_REQUEST(WeiYun_download_video_GET, WeiYun_download_photo_GET)
};
class WeiYun_get_video_list_GET : public WeiYun_get_photo_list_GET {
  TC_DECLARE_REQUEST(WeiYun_get_video_list_GET, WeiYun_get_photo_list_GET)
};
class WeiYun_delete_video_GET : public WeiYun_delete_photo_GET {
  TC_DECLARE_REQUEST(WeiYun_delete_video_GET, WeiYun_delete_photo_GET)
};
class WeiYun_upload_music_GET : public WeiYun_upload_photo_GET {
  TC_DECLARE_REQUEST(WeiYun_upload_music_GET, WeiYun_upload_photo_GET)
};
class WeiYun_download_music_GET : public WeiYun_download_photo_GET {
  TC_DECLARE_REQUEST(WeiYun_download_music_GET, WeiYun_download_photo_GET)
};
class WeiYun_get_music_list_GET : public WeiYun_get_photo_list_GET {
  TC_DECLARE_REQUEST(WeiYun_get_music_list_GET, WeiYun_get_photo_list_GET)
};
class WeiYun_delete_music_GET : public WeiYun_delete_photo_GET {
  TC_DECLARE_REQUEST(WeiYun_delete_music_GET, WeiYun_delete_photo_GET)
};

class WeiYun_check_record_GET : public WeiYun_BaseRequest {
  TC_DECLARE_REQUEST(WeiYun_check_record_GET, WeiYun_BaseRequest)
  TC_PARAM(key)
};
class WeiYun_delete_record_GET : public WeiYun_check_record_GET {
  TC_DECLARE_REQUEST(WeiYun_delete_record_GET, WeiYun_check_record_GET)
};
class WeiYun_get_record_GET : public WeiYun_check_record_GET {
  TC_DECLARE_REQUEST(WeiYun_get_record_GET, WeiYun_check_record_GET)
};
class WeiYun_create_record_POST : public WeiYun_BaseRequest {
  TC_DECLARE_REQUEST(WeiYun_create_record_POST, WeiYun_BaseRequest)
  TC_PARAM(key)
  TC_PARAM(value)  // data
};
class WeiYun_modify_record_POST : public WeiYun_create_record_POST {
  TC_DECLARE_REQUEST(WeiYun_modify_record_POST, WeiYun_create_record_POST)
};
class WeiYun_query_all_record_GET : public WeiYun_BaseRequest {
  TC_DECLARE_REQUEST(WeiYun_query_all_record_GET, WeiYun_BaseRequest)
};

class WeiBo_add_t_POST : public WeiBo_baseRequest {
  TC_DECLARE_REQUEST(WeiBo_add_t_POST, WeiBo_baseRequest)
  TC_PARAM(content)
  TC_PARAM(clientip)
  TC_PARAM(longitude)
  TC_PARAM(latitude)
  TC_PARAM(compatibleflag)
};
class WeiBo_add_pic_t_POST : public WeiBo_add_t_POST {
  TC_DECLARE_REQUEST(WeiBo_add_pic_t_POST, WeiBo_add_t_POST)
  TC_PARAM(pic)  // an image
};
