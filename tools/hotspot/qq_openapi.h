#pragma once
// hotspot::QQOpenApi: the QQ open platform's Open API host (served over TLS by the world) and the
// cloud store's storage server (plain HTTP, its own server), over one small store of users, albums,
// photos, shares, posts, cloud files and records.
//
// Open API host: every CGI of the login kit, under "/<cgi path>" for token sessions ("access_token"
// and "openid" of a user, "oauth_consumer_key" the app id) and under "/api/<cgi path>" for skey
// sessions ("skey" and "uin" of a user, and the Cookie "_uin=U;_oskey=S;uin=U;skey=S;"). A GET
// reads its query, a POST its form or multipart body. Answers are JSON with "ret": 0 on success,
// 100016 for a session the store does not know (or a missing or wrong Cookie), 100008 for another
// app id, 100001 for a missing parameter (and a head picture that is not a PNG or JPEG), 100030 for a CGI the
// user has not granted (setUngranted), 100015 for every call while the tokens are revoked
// (setTokensRevoked), and 404 for an unknown path.
//
//   user/get_simple_userinfo  user/get_vip_info  user/get_vip_rich_info  user/check_page_fans
//   photo/list_album  photo/add_album  photo/list_photo  photo/upload_pic  share/add_share
//   blog/add_one_blog  shuoshuo/add_topic  friends/match_nick_tips_weibo
//   friends/get_intimate_friends_weibo  user/set_user_face
//   weiyun/{upload,download,get,delete}_{photo,video,music}[_list], weiyun/get_photo_thumb,
//   weiyun/{check,create,modify,get,delete,query_all}_record
//   t/add_t  t/add_pic_t
//
// Cloud uploads take two steps: "weiyun/upload_<kind>" answers a ticket {"csum" (hex of the upload's
// key), "file_id", "host" ("127.0.0.1:<storage port>": the kit's upload URL drops the port field),
// "port"}; then the storage server takes the file in binary frames (POST /ftn_handler): magic AB CD
// 98 76, 1000, 0, the length after the header, the 304-byte key field, the 20-byte SHA-1, the total
// size, the chunk's offset and length, the chunk. Each answer is a frame whose body is a status byte
// (0 next chunk from the offset that follows, 1 complete, 2 send the chunk again). A finished file
// joins the store. Downloads: "weiyun/download_<kind>" answers the encrypted URL, cookie name and
// value, host and port; the storage server (POST /ftn_handler/<encrypted url>/ with that cookie)
// answers the bytes, or a 16-byte error frame with its code. Scripts replace the natural answers:
// scriptUpload (status sequences, server errors, raw bytes), setDownloadAnswer, overrideTicket.
//
// Every request is recorded. What the store takes from outside is bounded as the record of requests
// is (call_log.h), the newest kept: the uploaded pictures and the cloud files (KeptWindow: by count
// and by their bytes, a cloud file's declared size) and the shares (CallLog). Thread-safe: both
// servers' loops call in.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hotspot/call_log.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

// The user every world knows, and the nickname its answers carry (HTML-escaped, as the server does).
inline constexpr const char* kQQLoopbackOpenId = "5D3E9A17C04B28F6A1E0D9C7B3F84A21";
inline constexpr const char* kQQLoopbackAccessToken = "7F0C2B94E1D5A83C6B7E9F0A1D2C3B4E";
inline constexpr const char* kQQLoopbackUin = "10001";
inline constexpr const char* kQQLoopbackSkey = "@L0opSk3y";
inline constexpr const char* kQQLoopbackNickname = "小翎&lt;测试&gt;";
// The storage server's paths and the download cookie's name.
inline constexpr const char* kQQStoragePath = "/ftn_handler";
inline constexpr const char* kQQDownloadCookieName = "FTN5K";
// The error code of a download whose file or cookie the storage server does not know.
inline constexpr int32_t kQQStorageNoSuchFile = 4001;

// The binary frames of the storage server (shared with the fuzz target).
namespace qqstorage {
inline constexpr uint8_t kMagic[4] = {0xAB, 0xCD, 0x98, 0x76};
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kKeyFieldSize = 304;
inline constexpr size_t kDigestSize = 20;
inline constexpr size_t kUploadFixedSize = 356;  // the header and the fields before the chunk

struct UploadFrame {
  std::string key;  // the 304-byte field, zero padding included
  std::string sha1;
  uint32_t total = 0, offset = 0, length = 0;
  std::string_view chunk;
};
// An upload frame read within its own lengths; none for anything malformed.
std::optional<UploadFrame> readUploadFrame(std::string_view bytes);
// An answer frame: the header with `error`, and a body of the status (and the offset for status 0).
std::string answerFrame(int32_t error, std::optional<uint8_t> status, uint32_t offset = 0);
}  // namespace qqstorage

class QQOpenApi {
 public:
  struct User {
    std::string openId, accessToken, uin, skey, nickname;
  };
  struct Call {
    std::string method, path, query, body;
    FormFields fields;  // the query's or the body's text fields, decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::map<std::string, std::string> files;  // multipart file parts: name to bytes
  };
  // One scripted answer of the storage server to an upload frame.
  struct StorageAnswer {
    std::optional<uint8_t> status = std::nullopt;  // none: a raw answer
    uint32_t offset = 0;                           // status 0: where the next chunk starts
    int32_t error = 0;                             // a server error in the header
    std::optional<std::string> raw = std::nullopt;
  };
  struct StoredFile {
    std::string kind, fileId, name, sha1;
    uint32_t size = 0;
    std::string bytes;
    bool complete = false;
  };

  explicit QQOpenApi(std::string appId);
  HttpResponse handle(const HttpRequest& request);
  HttpResponse handleStorage(const HttpRequest& request);

  void addUser(User user);
  void setUngranted(const std::string& cgiPath, bool ungranted);
  void setTokensRevoked(bool revoked);
  // Where the tickets send the storage steps.
  void setStorageAddress(const std::string& host, int port);
  // The next upload frames are answered by these, in order (the chunk is still kept).
  void scriptUpload(std::vector<StorageAnswer> answers);
  // Every download answer is these bytes (none: the natural one).
  void setDownloadAnswer(std::optional<std::string> bytes);
  // A ticket field (upload: csum, file_id, host, port; download: dl_*) answers this text; none: its
  // natural value again.
  void overrideTicket(const std::string& field, std::optional<std::string> value);
  // A finished cloud file, as a download serves it.
  std::string addCloudFile(const std::string& kind, const std::string& name, std::string bytes);

  std::vector<Call> calls(const std::string& path) const;
  std::vector<Call> requests() const;
  // The upload frames the storage server read (offset, length), in order.
  std::vector<std::pair<uint32_t, uint32_t>> storageChunks() const;
  std::optional<StoredFile> cloudFile(const std::string& fileId) const;
  std::vector<std::map<std::string, std::string>> shares() const;
  // The head picture "user/set_user_face" last set for the user of `openId` (PNG or JPEG bytes).
  std::optional<std::string> userFace(const std::string& openId) const;

 private:
  struct Album {
    std::string id, name;
    std::vector<std::string> photos;  // photo ids
  };
  struct Reply;
  HttpResponse serve(const std::string& cgi, bool skeySession, const HttpRequest& request, Call& call);
  HttpResponse cloud(const std::string& cgi, const FormFields& f, const Call& call);
  HttpResponse storageUpload(const HttpRequest& request);
  HttpResponse storageDownload(const HttpRequest& request);
  std::string ticketValue(const std::string& field, std::string natural) const;
  std::string nextId(const char* prefix);
  // Keeps the file in the store; the oldest go when it holds too many or too many bytes.
  void keepFile(StoredFile file);
  void dropFile(const std::string& fileId);

  mutable std::mutex mu_;
  std::string appId_;
  std::vector<User> users_;
  std::set<std::string> ungranted_;
  bool tokensRevoked_ = false;
  std::string storageHost_ = "127.0.0.1";
  int storagePort_ = 0;
  std::deque<StorageAnswer> uploadScript_;
  std::optional<std::string> downloadAnswer_;
  std::map<std::string, std::optional<std::string>> ticketOverrides_;
  std::vector<Album> albums_;
  std::map<std::string, std::string> photos_;  // uploaded picture bytes by id
  KeptWindow keptPhotos_;
  CallLog<std::map<std::string, std::string>> shares_;
  std::map<std::string, std::string> faces_;  // head pictures by open id
  std::map<std::string, StoredFile> files_;   // by file id
  KeptWindow keptFiles_;
  std::map<std::string, std::string> uploadKeys_;  // key field (unpadded) to file id
  std::map<std::string, std::string> records_;
  std::vector<std::pair<uint32_t, uint32_t>> chunks_;
  CallLog<Call> calls_;
  int counter_ = 0;
};

}  // namespace hotspot
