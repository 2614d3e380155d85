/*
 * Simulates the QQ open API CGIs and the cloud storage server behind one mutex. handle() decodes
 * the request's fields, then serve() checks the session and answers the user, photo, share, blog
 * and weibo CGIs, handing weiyun/ paths to cloud(). A cloud upload takes two steps in order:
 * weiyun/upload_<kind> tickets a file and its key, then handleStorage() takes binary frames
 * carrying that key and fills the file chunk by chunk until its digest matches. Downloads also
 * take two steps: weiyun/download_<kind> gives the encrypted name and the cookie, and
 * storageDownload() checks both before it returns the bytes.
 */
#include "tools/hotspot/qq_openapi.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/strings.h"
#include "platform/security/digest.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

namespace hotspot {

namespace qqstorage {

namespace {

// Reads four bytes at at as a big-endian number; the caller has already checked the bounds.
uint32_t word(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

uint16_t half(std::string_view b, size_t at) {
  return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}

// Appends v as four big-endian bytes; for example, 4096 becomes 00 00 10 00.
void putWord(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

}  // namespace

// Every check must pass or the frame is refused: the magic, the fixed words at 4 and 8, the length
// at 12 equal to everything after the header, and the key and digest field sizes at 16 and 322.
std::optional<UploadFrame> readUploadFrame(std::string_view b) {
  if (b.size() < kUploadFixedSize) return std::nullopt;
  if (b.substr(0, 4) != std::string_view(reinterpret_cast<const char*>(kMagic), 4)) return std::nullopt;
  if (word(b, 4) != 1000 || word(b, 8) != 0 || word(b, 12) != b.size() - kHeaderSize) return std::nullopt;
  if (half(b, 16) != kKeyFieldSize || half(b, 322) != kDigestSize) return std::nullopt;
  UploadFrame f;
  f.key = std::string(b.substr(18, kKeyFieldSize));
  f.sha1 = std::string(b.substr(324, kDigestSize));
  f.total = word(b, 344);
  f.offset = word(b, 348);
  f.length = word(b, 352);
  // The declared chunk length must equal the bytes after the fixed part exactly, so no trailing
  // data is accepted.
  if (b.size() - kUploadFixedSize != f.length) return std::nullopt;
  // The chunk is a view into b, so the frame is usable only while the request body lives.
  f.chunk = b.substr(kUploadFixedSize);
  return f;
}

// The body is a status byte, followed by a four-byte offset only for status 0. For example, status
// 0 at offset 4096 gives a 5-byte body after the 16-byte header, and no status gives the header
// alone.
std::string answerFrame(int32_t error, std::optional<uint8_t> status, uint32_t offset) {
  std::string body;
  if (status) {
    body += char(*status);
    if (*status == 0) putWord(body, offset);
  }
  std::string out(reinterpret_cast<const char*>(kMagic), 4);
  putWord(out, uint32_t(error));
  putWord(out, 0);
  putWord(out, uint32_t(body.size()));
  return out + body;
}

}  // namespace qqstorage

namespace {

using base::Value;

HttpResponse jsonReply(std::shared_ptr<base::Dictionary> d) {
  // A value the codec cannot serialise becomes an empty object.
  return HttpResponse::json(200, JSONCodecSerializing::JSONString(Value(d)).value_or("{}"));
}

HttpResponse ret(int code, const char* msg) {
  return jsonReply(base::Dictionary::create({{"ret", code}, {"msg", msg}}));
}

HttpResponse ok(std::initializer_list<std::pair<Value, Value>> more = {}) {
  auto d = base::Dictionary::create({{"ret", 0}, {"msg", ""}});
  // setObject takes the value first and the key second; the extra keys are added beside ret and
  // msg.
  for (const auto& [k, v] : more) d->setObject(v, k);
  return jsonReply(d);
}

// The parts of a multipart body: text parts as fields, file parts (with a file name) as files.
void readMultipart(const HttpRequest& request, FormFields& fields,
                   std::map<std::string, std::string>& files) {
  const std::string type = request.header("Content-Type").value_or("");
  const size_t at = type.find("boundary=");
  if (at == std::string::npos) return;
  // The delimiter is -- plus everything after boundary=; for example, boundary=abc gives --abc.
  const std::string delimiter = "--" + type.substr(at + 9);
  std::string_view body = request.body;
  size_t pos = body.find(delimiter);
  while (pos != std::string_view::npos) {
    size_t start = pos + delimiter.size();
    // A delimiter followed by -- is the closing one and ends the parts.
    if (body.substr(start, 2) == "--") break;
    start += 2;  // CRLF
    const size_t headEnd = body.find("\r\n\r\n", start);
    const size_t next = body.find("\r\n" + delimiter, start);
    // A part with no blank line after its headers, or with no delimiter after it, ends the
    // parsing; the parts read before it are kept.
    if (headEnd == std::string_view::npos || next == std::string_view::npos || headEnd > next) break;
    const std::string_view head = body.substr(start, headEnd - start);
    const std::string_view content = body.substr(headEnd + 4, next - headEnd - 4);
    auto quoted = [&](std::string_view name) -> std::optional<std::string> {
      const std::string key = std::string(name) + "=\"";
      size_t k = head.find(key);
      if (k == std::string_view::npos) return std::nullopt;
      k += key.size();
      size_t end = head.find('"', k);
      return std::string(head.substr(k, end - k));
    };
    if (auto name = quoted("name")) {
      // A part with a file name goes to files, where a later part of the same name replaces it.
      // Other parts are appended to fields in order.
      if (quoted("filename")) {
        files[*name] = std::string(content);
      } else {
        fields.emplace_back(*name, std::string(content));
      }
    }
    // Skips the CRLF before the next delimiter, so the next round starts on the delimiter itself.
    pos = next + 2;
  }
}

std::string value(const FormFields& f, const char* name) {
  return field(f, name).value_or("");
}

}  // namespace

// Starts with one loopback user and the album album-1, which photo uploads use when no albumid
// matches.
QQOpenApi::QQOpenApi(std::string appId) : appId_(std::move(appId)) {
  users_.push_back(
      {kQQLoopbackOpenId, kQQLoopbackAccessToken, kQQLoopbackUin, kQQLoopbackSkey, kQQLoopbackNickname});
  albums_.push_back({"album-1", "默认相册", {}});
}

void QQOpenApi::addUser(User user) {
  std::lock_guard lock(mu_);
  users_.push_back(std::move(user));
}

void QQOpenApi::setTokensRevoked(bool revoked) {
  std::lock_guard lock(mu_);
  tokensRevoked_ = revoked;
}

void QQOpenApi::setUngranted(const std::string& cgiPath, bool ungranted) {
  std::lock_guard lock(mu_);
  if (ungranted) {
    ungranted_.insert(cgiPath);
  } else {
    ungranted_.erase(cgiPath);
  }
}

void QQOpenApi::setStorageAddress(const std::string& host, int port) {
  std::lock_guard lock(mu_);
  storageHost_ = host;
  storagePort_ = port;
}

void QQOpenApi::scriptUpload(std::vector<StorageAnswer> answers) {
  std::lock_guard lock(mu_);
  uploadScript_.assign(answers.begin(), answers.end());
}

void QQOpenApi::setDownloadAnswer(std::optional<std::string> bytes) {
  std::lock_guard lock(mu_);
  downloadAnswer_ = std::move(bytes);
}

void QQOpenApi::overrideTicket(const std::string& field, std::optional<std::string> value) {
  std::lock_guard lock(mu_);
  if (value) {
    ticketOverrides_[field] = std::move(value);
  } else {
    ticketOverrides_.erase(field);
  }
}

// One counter serves all prefixes, so ids count across them: file-1, then album-2. Callers already
// hold mu_.
std::string QQOpenApi::nextId(const char* prefix) {
  return base::format("%s-%d", prefix, ++counter_);
}

std::string QQOpenApi::addCloudFile(const std::string& kind, const std::string& name, std::string bytes) {
  std::lock_guard lock(mu_);
  StoredFile f{kind,
               nextId("file"),
               name,
               base::hexEncode(security::sha1(bytes)),
               uint32_t(bytes.size()),
               std::move(bytes),
               true};
  const std::string id = f.fileId;
  keepFile(std::move(f));
  return id;
}

void QQOpenApi::keepFile(StoredFile file) {
  const std::string id = file.fileId;
  // A ticketed file has no bytes yet, so its declared size counts: the keeper is charged the
  // larger of the declared size and the bytes held.
  const size_t bytes = std::max<size_t>(file.size, file.bytes.size());
  files_[id] = std::move(file);
  // Every id the keeper hands back as dropped is removed, together with its upload key.
  for (const std::string& gone : keptFiles_.add(id, bytes)) dropFile(gone);
}

void QQOpenApi::dropFile(const std::string& fileId) {
  files_.erase(fileId);
  // The key has the form the weiyun upload ticket gives, so a dropped file can no longer take
  // storage frames.
  uploadKeys_.erase("key:" + fileId);
}

std::vector<QQOpenApi::Call> QQOpenApi::calls(const std::string& path) const {
  std::lock_guard lock(mu_);
  std::vector<Call> out;
  for (const auto& c : calls_)
    if (c.path == path) out.push_back(c);
  return out;
}

std::vector<QQOpenApi::Call> QQOpenApi::requests() const {
  std::lock_guard lock(mu_);
  return calls_.all();
}

std::vector<std::pair<uint32_t, uint32_t>> QQOpenApi::storageChunks() const {
  std::lock_guard lock(mu_);
  return chunks_;
}

std::optional<QQOpenApi::StoredFile> QQOpenApi::cloudFile(const std::string& fileId) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(fileId);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> QQOpenApi::userFace(const std::string& openId) const {
  std::lock_guard lock(mu_);
  auto it = faces_.find(openId);
  if (it == faces_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::map<std::string, std::string>> QQOpenApi::shares() const {
  std::lock_guard lock(mu_);
  return shares_.all();
}

std::string QQOpenApi::ticketValue(const std::string& field, std::string natural) const {
  auto it = ticketOverrides_.find(field);
  if (it == ticketOverrides_.end()) return natural;
  return it->second.value_or("");
}

HttpResponse QQOpenApi::handle(const HttpRequest& request) {
  std::lock_guard lock(mu_);
  Call call{request.method, request.path, request.query, request.body, {}, request.headers, {}};
  // GET reads the query; other methods read a multipart body, or else a form-encoded body.
  if (request.method == "GET") {
    call.fields = parseForm(request.query);
  } else if (base::hasPrefix(request.header("Content-Type").value_or(""), "multipart/form-data")) {
    readMultipart(request, call.fields, call.files);
  } else {
    call.fields = parseForm(request.body);
  }
  // /api/user/get_vip_info and /user/get_vip_info both give cgi user/get_vip_info; only the first
  // is a skey session.
  std::string cgi = request.path.empty() ? std::string() : request.path.substr(1);
  const bool skeySession = base::hasPrefix(cgi, "api/");
  if (skeySession) cgi = cgi.substr(4);
  HttpResponse response = serve(cgi, skeySession, request, call);
  // Recorded only after serve() has used the call, because the call is moved into the log.
  calls_.add(std::move(call), requestBytes(request));
  return response;
}

HttpResponse QQOpenApi::serve(const std::string& cgi, bool skeySession, const HttpRequest& request,
                              Call& call) {
  const FormFields& f = call.fields;
  const User* user = nullptr;
  // The loop does not stop at a match, so when several users match, the last one wins.
  for (const User& u : users_) {
    if (skeySession) {
      // A skey session needs the skey and uin fields and a Cookie header equal to exactly this
      // text, including its order and the trailing ';'.
      const std::string cookie =
          "_uin=" + u.uin + ";_oskey=" + u.skey + ";uin=" + u.uin + ";skey=" + u.skey + ";";
      if (value(f, "skey") == u.skey && value(f, "uin") == u.uin && request.header("Cookie") == cookie)
        user = &u;
    } else if (value(f, "access_token") == u.accessToken && value(f, "openid") == u.openId) {
      user = &u;
    }
  }
  // The checks run in this order, so a bad session reports 100016 even when the app id is also
  // wrong. Revocation applies to token sessions only.
  if (!user) return ret(100016, "session check failed");
  if (value(f, "oauth_consumer_key") != appId_) return ret(100008, "client id mismatch");
  if (tokensRevoked_ && !skeySession) return ret(100015, "access token revoked");
  // ungranted_ holds cgi names without the api/ prefix, so one entry covers both kinds of session.
  if (ungranted_.count(cgi)) return ret(100030, "user has not granted this api");

  if (cgi == "user/get_simple_userinfo")
    return ok(
        {{"nickname", user->nickname}, {"gender", "女"}, {"figureurl_qq_1", "http://127.0.0.1/head/40"}});
  if (cgi == "user/get_vip_info") return ok({{"is_qq_vip", 0}, {"qq_vip_level", 0}, {"is_qq_year_vip", 0}});
  if (cgi == "user/get_vip_rich_info")
    return ok({{"is_qq_vip", 0}, {"qq_vip_start", "0"}, {"qq_vip_end", "0"}});
  if (cgi == "user/check_page_fans") {
    if (value(f, "page_id").empty()) return ret(100001, "page_id missing");
    return ok({{"isfans", 1}});
  }
  if (cgi == "photo/list_album") {
    auto list = base::Array::create();
    for (const Album& a : albums_)
      list->addObject(Value(base::Dictionary::create(
          {{"albumid", a.id}, {"name", a.name}, {"picnum", static_cast<int64_t>(a.photos.size())}})));
    return ok({{"albumnum", static_cast<int64_t>(albums_.size())}, {"album", Value(list)}});
  }
  if (cgi == "photo/add_album") {
    if (value(f, "albumname").empty()) return ret(100001, "albumname missing");
    albums_.push_back({nextId("album"), value(f, "albumname"), {}});
    return ok({{"albumid", albums_.back().id}, {"name", albums_.back().name}});
  }
  if (cgi == "photo/list_photo") {
    for (const Album& a : albums_) {
      if (a.id != value(f, "albumid")) continue;
      auto list = base::Array::create();
      for (const std::string& p : a.photos)
        list->addObject(Value(base::Dictionary::create({{"lloc", p}, {"sloc", p}, {"name", p}})));
      return ok({{"total", static_cast<int64_t>(a.photos.size())}, {"photos", Value(list)}});
    }
    return ret(100001, "no such album");
  }
  if (cgi == "photo/upload_pic" || cgi == "user/set_user_face") {
    auto picture = call.files.find("picture");
    if (picture == call.files.end() || picture->second.empty()) return ret(100001, "picture missing");
    if (cgi == "user/set_user_face") {
      // A head picture is a PNG or a JPEG; the last one set is kept for its user.
      const std::string& bytes = picture->second;
      // The bytes must start with the PNG signature or the JPEG start-of-image marker; anything
      // else is refused.
      if (!base::hasPrefix(bytes, "\x89PNG\r\n\x1A\n") && !base::hasPrefix(bytes, "\xFF\xD8\xFF"))
        return ret(100001, "picture is not a PNG or JPEG");
      faces_[user->openId] = bytes;
      return ok();
    }
    // The first album is the default, and a matching albumid picks that album instead.
    Album* album = &albums_.front();
    for (Album& a : albums_)
      if (a.id == value(f, "albumid")) album = &a;
    const std::string id = nextId("photo");
    album->photos.push_back(id);
    photos_[id] = picture->second;
    // A photo the keeper drops is removed from storage and from every album's list.
    for (const std::string& gone : keptPhotos_.add(id, picture->second.size())) {
      photos_.erase(gone);
      for (Album& a : albums_) std::erase(a.photos, gone);
    }
    return ok({{"albumid", album->id}, {"lloc", id}, {"sloc", id}, {"width", 0}, {"height", 0}});
  }
  if (cgi == "share/add_share") {
    if (value(f, "title").empty() || value(f, "url").empty()) return ret(100001, "title or url missing");
    // A name sent twice keeps its first value in the map.
    std::map<std::string, std::string> share(f.begin(), f.end());
    size_t bytes = 0;
    // The share's weight for the keeper is the total length of its names and values.
    for (const auto& [name, text] : share) bytes += name.size() + text.size();
    shares_.add(std::move(share), bytes);
    return ok({{"share_id", nextId("share")}});
  }
  if (cgi == "blog/add_one_blog") {
    if (value(f, "title").empty() || value(f, "content").empty())
      return ret(100001, "title or content missing");
    return ok({{"blog_id", nextId("blog")}});
  }
  if (cgi == "shuoshuo/add_topic") {
    if (value(f, "con").empty()) return ret(100001, "con missing");
    return ok({{"topic_id", nextId("topic")}});
  }
  if (cgi == "friends/match_nick_tips_weibo" || cgi == "friends/get_intimate_friends_weibo") {
    auto info =
        base::Array::create({Value(base::Dictionary::create({{"name", "friend1"}, {"nick", "好友"}}))});
    return ok({{"data", Value(base::Dictionary::create({{"info", Value(info)}}))}});
  }
  if (cgi == "t/add_t" || cgi == "t/add_pic_t") {
    if (value(f, "content").empty()) return ret(100001, "content missing");
    if (cgi == "t/add_pic_t" && !call.files.count("pic")) return ret(100001, "pic missing");
    return ok({{"data", Value(base::Dictionary::create({{"id", nextId("t")}, {"time", 1700000000}}))}});
  }
  if (base::hasPrefix(cgi, "weiyun/")) return cloud(cgi.substr(7), f, call);
  return HttpResponse::text(404, "not found");
}

HttpResponse QQOpenApi::cloud(const std::string& cgi, const FormFields& f, const Call& call) {
  // The verb and the kind split at the last underscore: upload_photo gives upload and photo, and
  // get_photo_list gives get_photo and list.
  const size_t cut = cgi.rfind('_');
  const std::string verb = cut == std::string::npos ? cgi : cgi.substr(0, cut);
  const std::string kind = cut == std::string::npos ? std::string() : cgi.substr(cut + 1);
  // A thumbnail request is answered as a photo download.
  if (cgi == "get_photo_thumb") return cloud("download_photo", f, call);
  if (verb == "upload") {
    const std::string size = value(f, "size");
    // sha must be 40 characters long, the length of a hex SHA-1.
    if (value(f, "sha").size() != 40 || size.empty() || value(f, "name").empty())
      return ret(100001, "sha, size or name missing");
    // The file starts incomplete and with no bytes; storage frames fill it. A size that is not a
    // number parses as 0.
    StoredFile file{kind,
                    nextId("file"),
                    value(f, "name"),
                    value(f, "sha"),
                    uint32_t(std::strtoul(size.c_str(), nullptr, 10)),
                    {},
                    false};
    // This is the key the storage frames must carry, and csum is its upper-case hex; for example,
    // key:file-3 gives 6B65793A66696C652D33.
    const std::string key = "key:" + file.fileId;
    uploadKeys_[key] = file.fileId;
    // overrideTicket() can replace any ticket field.
    auto data = base::Dictionary::create(
        {{"csum", ticketValue("csum", base::hexEncode(key, base::HexCase::Upper))},
         {"file_id", ticketValue("file_id", file.fileId)},
         {"host", ticketValue("host", storageHost_ + ":" + std::to_string(storagePort_))},
         {"port", ticketValue("port", "80")}});
    // keepFile() is called last because it takes the file by move.
    keepFile(std::move(file));
    return ok({{"data", Value(data)}});
  }
  if (verb == "download") {
    auto it = files_.find(value(f, "file_id"));
    // Only a complete file can be downloaded; a ticketed file still waiting for frames answers no
    // such file.
    if (it == files_.end() || !it->second.complete) return ret(100001, "no such file");
    const std::string id = it->second.fileId;
    // The name is E plus the id's upper-case hex, and the cookie value is the hex SHA-1 of
    // cookie:<id>; storageDownload() checks both.
    auto data = base::Dictionary::create(
        {{"dl_encrypt_url", ticketValue("dl_encrypt_url", "E" + base::hexEncode(id, base::HexCase::Upper))},
         {"dl_cookie_name", ticketValue("dl_cookie_name", kQQDownloadCookieName)},
         {"dl_cookie_value", ticketValue("dl_cookie_value", base::hexEncode(security::sha1("cookie:" + id)))},
         {"dl_svr_host", ticketValue("dl_svr_host", storageHost_)},
         {"dl_svr_port", ticketValue("dl_svr_port", std::to_string(storagePort_))}});
    return ok({{"data", Value(data)}});
  }
  if (base::hasPrefix(cgi, "get_") && kind == "list") {
    // For example, get_photo_list has 14 characters, so substr(4, 5) gives photo.
    const std::string wanted = cgi.substr(4, cgi.size() - 9);  // get_<kind>_list
    auto list = base::Array::create();
    for (const auto& [id, file] : files_)
      if (file.kind == wanted && file.complete)
        list->addObject(Value(base::Dictionary::create(
            {{"file_id", id}, {"file_name", file.name}, {"file_size", static_cast<int64_t>(file.size)}})));
    return ok({{"data", Value(base::Dictionary::create(
                            {{"total", static_cast<int64_t>(list->count())}, {"list", Value(list)}}))}});
  }
  // delete_record has the kind record, so it skips this branch and reaches the record CGIs below.
  if (verb == "delete" && kind != "record") {
    const std::string id = value(f, "file_id");
    if (!files_.count(id)) return ret(100001, "no such file");
    dropFile(id);
    // The id is also removed from the keeper.
    keptFiles_.remove(id);
    return ok();
  }
  const std::string key = value(f, "key");
  // query_all_record lists every record key, and it is the only record CGI that needs no key.
  if (cgi == "query_all_record") {
    auto keys = base::Array::create();
    for (const auto& [k, v] : records_) keys->addObject(Value(k));
    return ok({{"data", Value(base::Dictionary::create({{"keys", Value(keys)}}))}});
  }
  if (key.empty()) return ret(100001, "key missing");
  if (cgi == "check_record")
    return ok({{"data", Value(base::Dictionary::create({{"exist", records_.count(key) ? 1 : 0}}))}});
  if (cgi == "create_record" || cgi == "modify_record") {
    std::string v = value(f, "value");
    // A file part named value replaces the field, so a record can hold binary bytes.
    if (auto part = call.files.find("value"); part != call.files.end()) v = part->second;
    // create_record overwrites an existing record, while modify_record needs the record to exist.
    if (cgi == "modify_record" && !records_.count(key)) return ret(100001, "no such record");
    records_[key] = v;
    return ok();
  }
  if (cgi == "get_record") {
    auto it = records_.find(key);
    if (it == records_.end()) return ret(100001, "no such record");
    return ok({{"data", Value(base::Dictionary::create({{"value", it->second}}))}});
  }
  if (cgi == "delete_record") {
    // erase returns 0 when the key is absent.
    if (!records_.erase(key)) return ret(100001, "no such record");
    return ok();
  }
  return HttpResponse::text(404, "not found");
}

HttpResponse QQOpenApi::handleStorage(const HttpRequest& request) {
  std::lock_guard lock(mu_);
  calls_.add({request.method, request.path, request.query, request.body, {}, request.headers, {}},
             requestBytes(request));
  // An upload posts to the bare path; a download posts to the path plus / and the encrypted name.
  if (request.method == "POST" && request.path == kQQStoragePath) return storageUpload(request);
  if (request.method == "POST" && base::hasPrefix(request.path, std::string(kQQStoragePath) + "/"))
    return storageDownload(request);
  return HttpResponse::text(404, "not found");
}

HttpResponse QQOpenApi::storageUpload(const HttpRequest& request) {
  auto frame = qqstorage::readUploadFrame(request.body);
  std::optional<StorageAnswer> scripted;
  // Each frame uses up one scripted answer, valid frame or not, in the order scriptUpload() gave
  // them.
  if (!uploadScript_.empty()) {
    scripted = uploadScript_.front();
    uploadScript_.pop_front();
  }
  auto reply = [](std::string bytes) {
    return HttpResponse::text(200, std::move(bytes), "application/octet-stream");
  };
  // The natural answer is worked out even when a script answers, so the file's bytes and the chunk
  // list still change.
  StorageAnswer natural{std::nullopt, 0, 0, std::nullopt};
  if (!frame) {
    natural.error = 2001;  // not a frame
    natural.status = 0;
  } else {
    chunks_.emplace_back(frame->offset, frame->length);
    // The key field has a fixed size, and the key ends at its first NUL.
    std::string key = frame->key.substr(0, frame->key.find('\0'));
    auto id = uploadKeys_.find(key);
    StoredFile* file = id == uploadKeys_.end() ? nullptr : &files_[id->second];
    // The frame must name a ticketed key, match the declared total size and digest, and stay
    // inside the file. For example, offset 8000 with length 4096 in a 10000-byte file is refused.
    if (!file || frame->total != file->size || base::hexEncode(frame->sha1) != base::asciiLower(file->sha1) ||
        uint64_t(frame->offset) + frame->length > file->size) {
      natural.error = 2002;  // an upload the server did not ticket
      natural.status = 0;
    } else {
      // The file grows to its full size on the first valid frame, so chunks may arrive in any
      // order.
      file->bytes.resize(file->size);
      file->bytes.replace(frame->offset, frame->length, frame->chunk);
      const uint32_t next = frame->offset + frame->length;
      // For example, with size 10000, offset 0 and length 4096, the answer is status 0 with offset
      // 4096, which tells the client where to go on.
      if (next < file->size) {
        natural.status = 0;
        natural.offset = next;
      } else if (base::hexEncode(security::sha1(file->bytes)) != base::asciiLower(file->sha1)) {
        natural.error = 2003;  // the bytes do not match the digest
        natural.status = 0;
      } else {
        // A scripted answer decides instead: the file is complete only when the server says so.
        file->complete = !scripted;
        natural.status = 1;
      }
    }
  }
  const StorageAnswer& a = scripted ? *scripted : natural;
  // A raw scripted answer is sent byte for byte instead of a frame.
  if (a.raw) return reply(*a.raw);
  return reply(qqstorage::answerFrame(a.error, a.status, a.offset));
}

HttpResponse QQOpenApi::storageDownload(const HttpRequest& request) {
  if (downloadAnswer_) return HttpResponse::text(200, *downloadAnswer_, "application/octet-stream");
  // The encrypted name is the rest of the path after the /, with one trailing slash removed.
  std::string enc = request.path.substr(std::string_view(kQQStoragePath).size() + 1);
  if (!enc.empty() && enc.back() == '/') enc.pop_back();
  const std::string cookie = request.header("Cookie").value_or("");
  for (const auto& [id, file] : files_) {
    if (!file.complete || enc != "E" + base::hexEncode(id, base::HexCase::Upper)) continue;
    // A wrong cookie for the right name stops the search, and the reply is the no-such-file frame.
    if (cookie != std::string(kQQDownloadCookieName) + "=" + base::hexEncode(security::sha1("cookie:" + id)))
      break;
    return HttpResponse::text(200, file.bytes, "application/octet-stream");
  }
  // answerFrame without a status is exactly 16 bytes, the header alone.
  return HttpResponse::text(200, qqstorage::answerFrame(kQQStorageNoSuchFile, std::nullopt).substr(0, 16),
                            "application/octet-stream");
}

}  // namespace hotspot
