/*
 * Builds and reads the storage server's binary frames, and drives the second step of the cloud
 * store's upload and download requests. A first answer whose "ret" is 0 passes its "data" ticket
 * to uploadData or to the download handler. These check each ticket value's characters, build a
 * POST to the storage host and start it through WeiYunStorageStep::startStorage. The storage
 * connection's callbacks then read the reply and either send the next chunk or end through
 * finishWith. autoRequest_ and keepAlive_ are the state all steps share: each callback ignores any
 * connection but autoRequest_, and keepAlive_ holds the request from startStorage until finishWith
 * or stopStorage.
 */
#include "src/QQServices/WeiYunRequests.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/transfer/HCDataDecompressor.h"
#include "src/QQServices/APIBase.h"
#include "src/QQServices/TCOpenSDKErrorUtil.h"
#include "src/QQServices/TCSettingKeys.h"

namespace {

// Every storage frame begins with these four bytes, and hasMagic compares them before any other
// field is read.
constexpr uint8_t kMagic[4] = {0xAB, 0xCD, 0x98, 0x76};
// Header as written and read here: the magic, then big-endian words at offset 4 (error), 8
// (written as zero) and 12 (body length).
constexpr size_t kHeaderSize = 16;
// The key field is always exactly 304 bytes, padded or cut. The digest must be exactly 20 bytes,
// as uploadData checks.
constexpr size_t kKeyFieldSize = 304;
constexpr size_t kDigestSize = 20;
// The second header word of each upload frame.
constexpr uint32_t kUploadFrameWord = 1000;
// The fields between the header and the chunk: key size, key, digest size, digest, total, offset,
// chunk length.
constexpr uint32_t kUploadFieldsSize = 2 + kKeyFieldSize + 2 + kDigestSize + 12;

// The kit codes this file reports: 0 for success, 1 for a server error or a chunk not sent, 7 for
// an answer that is no valid frame.
constexpr int32_t kCodeSuccess = 0;
constexpr int32_t kCodeUnknown = 1;
constexpr int32_t kCodeBadData = 7;

// Reads a big-endian 32-bit word, so the caller must have checked that four bytes lie at `at`. The
// bytes 00 00 01 F4 give 500.
uint32_t word(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

// Appends `v` most significant byte first, so 500 becomes 00 00 01 F4.
void putWord(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

// The 16-bit form of putWord: 304 becomes 01 30.
void putHalf(std::string& out, uint16_t v) {
  out += char(v >> 8);
  out += char(v & 0xFF);
}

// False for fewer than four bytes, so a short reply never matches.
bool hasMagic(std::string_view b) {
  return b.size() >= 4 && b.substr(0, 4) == std::string_view(reinterpret_cast<const char*>(kMagic), 4);
}

// A ticket value as text: a string, or a number's decimal form; none for anything else.
std::optional<std::string> ticketText(const base::Dictionary* ticket, const char* key) {
  // A missing ticket counts as a missing value. Booleans are turned away explicitly, so true or
  // false never becomes a host or a port.
  const base::Value* v = ticket ? ticket->objectForKey(key) : nullptr;
  if (!v) return std::nullopt;
  if (v->isString()) return v->str();
  if (v->isNumber() && !v->isBool()) return v->description();
  return std::nullopt;
}

// An empty text is false, so every field checked with this must be non-empty.
bool allOf(std::string_view s, bool (*ok)(char)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), ok);
}

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHostChar(char c) {
  return isAlnum(c) || c == '.' || c == '-';
}

// "host" or "host:port".
bool isHostPort(std::string_view s) {
  // Splits at the first colon. "a.b:80" passes, "a.b:" fails for its empty port, and "a:1:2" fails
  // because its port part holds a colon.
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos) return allOf(s, isHostChar);
  return allOf(s.substr(0, colon), isHostChar) && allOf(s.substr(colon + 1), isDigit);
}

// Letters, digits and the listed symbols: the characters a cookie name may use in the Cookie
// header.
bool isTokenChar(char c) {
  return isAlnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Printable ASCII without space, double quote, comma, semicolon or backslash. Controls (CR and LF
// among them) and bytes above 0x7E are refused, so the value cannot split the header.
bool isCookieOctet(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == 0x21 || (u >= 0x23 && u <= 0x2B) || (u >= 0x2D && u <= 0x3A) || (u >= 0x3C && u <= 0x5B) ||
         (u >= 0x5D && u <= 0x7E);
}

// There is no "/", "?" or "#" here, so the encrypted URL stays a single path segment between
// "/ftn_handler/" and the trailing "/".
bool isSegmentChar(char c) {
  return isAlnum(c) || std::string_view("-._~%!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

// Null when there is no JSON or its "data" is not a dictionary; every ticket value is then read as
// missing.
std::shared_ptr<base::Dictionary> dataOf(const APIResponse& response) {
  const base::Value* data = response.jsonResponse ? response.jsonResponse->objectForKey("data") : nullptr;
  return data && data->isDictionary() ? data->dictionaryPtr() : nullptr;
}

// A first answer that goes on to the second step: the transfer worked and "ret" is the number 0.
bool answeredZero(const APIResponse& response) {
  // A failed transfer or missing JSON is never a ticket answer, so the caller passes it on as the
  // final reply.
  if (response.retCode != 0 || !response.jsonResponse) return false;
  const base::Value* ret = response.jsonResponse->objectForKey("ret");
  return ret && ret->isNumber() && TCOpenSDKErrorUtil::isServerCode(ret) && ret->longLongValue() == 0;
}

// The POST both steps send to the storage server, with three fixed headers. The download appends
// its own headers after these.
net::URLRequest storageRequest(base::URL url) {
  net::URLRequest request{.url = std::move(url)};
  request.method = "POST";
  request.headers = {
      {"User-Agent", kWeiYunStorageUserAgent}, {"Connection", "Keep-Alive"}, {"Pragma", "no-cache"}};
  return request;
}

}  // namespace

// Spaces are dropped and lower-case letters raised before pairing, so "ab cd" and "ABCD" both give
// the bytes AB CD. "a b c" leaves three digits and gives none.
std::optional<std::string> hexDataFromString(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = base::hexValue(digits[i]), lo = base::hexValue(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char((hi << 4) | lo);
  }
  return out;
}

// Checks run in order: size and magic, the bare error header, the declared length, the status
// byte, then the error word. So a longer frame carrying an error still needs a status of at most 2
// to count as ServerError.
WeiYunUploadAnswer readWeiYunUploadAnswer(std::string_view b) {
  WeiYunUploadAnswer a;
  if (b.size() < kHeaderSize || !hasMagic(b)) return a;
  // A bare header is the server's error answer, as a download's is.
  if (b.size() == kHeaderSize && word(b, 4) != 0) {
    a.kind = WeiYunUploadAnswer::ServerError;
    a.error = static_cast<int32_t>(word(b, 4));
    return a;
  }
  // b.size() is at least 16 here, so the subtraction below cannot wrap.
  const uint32_t length = word(b, 12);
  // The declared body must lie within what arrived, and hold the status.
  if (length > b.size() - kHeaderSize || length < 1) return a;
  const auto status = static_cast<uint8_t>(b[kHeaderSize]);
  // A status above 2 is none of the three the upload knows, so the answer stays Malformed.
  if (status > 2) return a;
  if (const uint32_t error = word(b, 4); error != 0) {
    a.kind = WeiYunUploadAnswer::ServerError;
    a.error = static_cast<int32_t>(error);
    return a;
  }
  if (status == 0) {
    // Status 0 needs the status byte plus the four-byte offset at byte 17, so the body must hold
    // at least 5 bytes.
    if (length < 5) return a;
    a.offset = word(b, kHeaderSize + 1);
  }
  a.kind = WeiYunUploadAnswer::Status;
  a.status = status;
  return a;
}

std::optional<int32_t> readWeiYunDownloadError(std::string_view b) {
  // Only a reply of exactly 16 bytes that begins with the magic is an error frame; any other body
  // is taken as the file.
  if (b.size() != kHeaderSize || !hasMagic(b)) return std::nullopt;
  return static_cast<int32_t>(word(b, 4));
}

// For a 100-byte chunk the length word is 340 + 100 = 440, and the frame is 456 bytes: the 16-byte
// header, the fields, then the chunk.
std::string makeWeiYunUploadFrame(std::string_view key, std::string_view sha1, uint32_t total,
                                  uint32_t offset, std::string_view chunk) {
  std::string frame(reinterpret_cast<const char*>(kMagic), 4);
  putWord(frame, kUploadFrameWord);
  putWord(frame, 0);
  putWord(frame, kUploadFieldsSize + static_cast<uint32_t>(chunk.size()));
  putHalf(frame, kKeyFieldSize);
  // A shorter key is padded with zero bytes and a longer one is cut, so the field always matches
  // its declared 304.
  std::string keyField(key.substr(0, kKeyFieldSize));
  keyField.resize(kKeyFieldSize, '\0');
  frame += keyField;
  putHalf(frame, kDigestSize);
  // Cut to 20 bytes but not padded; uploadData passes only a digest of exactly 20.
  frame += sha1.substr(0, kDigestSize);
  putWord(frame, total);
  putWord(frame, offset);
  putWord(frame, static_cast<uint32_t>(chunk.size()));
  frame += chunk;
  return frame;
}

// ---- Family bases and descriptors

std::optional<std::string> WeiYun_BaseRequest::APIBaseURL() {
  // The graph origin comes from settings, or its default when unset, and every cloud-store class
  // builds on it.
  return qqSetting(kQQGraphOriginSetting, kQQGraphOriginDefault) + "/weiyun";
}

// The mobile Open API origin from settings, or its default; the microblog classes build on it.
std::optional<std::string> WeiBo_baseRequest::APIBaseURL() {
  return qqSetting(kQQMobileOpenApiOriginSetting, kQQMobileOpenApiOriginDefault) + "/t";
}

// Each use defines the class's classDescriptor from its name, its parent's name, its declared
// parameters and the family's APIBaseURL. The descriptor is built once, on the first call, and is
// never deleted, so it stays valid through static destruction.
#define LW_REQUEST_CLASS(Class, Super, Family, ...)                                          \
  const TCRequestDescriptor& Class::classDescriptor() {                                      \
    static const auto& d = *new const TCRequestDescriptor(TCRequestDescriptor::make(         \
        #Class, #Super, std::vector<TCParamDeclaration>{__VA_ARGS__}, &Family::APIBaseURL)); \
    return d;                                                                                \
  }

// A class listed with no parameters, such as the video and music ones, declares none of its own
// here.
LW_REQUEST_CLASS(WeiYun_BaseRequest, TCAPIRequest, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiBo_baseRequest, TCAPIRequest, WeiBo_baseRequest)
LW_REQUEST_CLASS(WeiYun_upload_photo_GET, WeiYun_BaseRequest, WeiYun_BaseRequest, {"param_sha"},
                 {"param_md5"}, {"param_size"}, {"param_name"}, {"param_upload_type"})
LW_REQUEST_CLASS(WeiYun_download_photo_GET, WeiYun_BaseRequest, WeiYun_BaseRequest, {"param_file_id"})
LW_REQUEST_CLASS(WeiYun_get_photo_list_GET, WeiYun_BaseRequest, WeiYun_BaseRequest, {"param_offset"},
                 {"param_number"})
LW_REQUEST_CLASS(WeiYun_delete_photo_GET, WeiYun_BaseRequest, WeiYun_BaseRequest, {"param_file_id"})
LW_REQUEST_CLASS(WeiYun_get_photo_thumb_GET, WeiYun_download_photo_GET, WeiYun_BaseRequest, {"param_thumb"})
LW_REQUEST_CLASS(WeiYun_upload_video_GET, WeiYun_upload_photo_GET, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiYun_download_video_GET, WeiYun_download_photo_GET, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiYun_get_video_list_GET, WeiYun_get_photo_list_GET, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiYun_delete_video_GET, WeiYun_delete_photo_GET, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiYun_upload_music_GET, WeiYun_upload_photo_GET, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiYun_download_music_GET, WeiYun_download_photo_GET, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiYun_get_music_list_GET, WeiYun_get_photo_list_GET, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiYun_delete_music_GET, WeiYun_delete_photo_GET, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiYun_check_record_GET, WeiYun_BaseRequest, WeiYun_BaseRequest, {"param_key"})
LW_REQUEST_CLASS(WeiYun_delete_record_GET, WeiYun_check_record_GET, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiYun_get_record_GET, WeiYun_check_record_GET, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiYun_create_record_POST, WeiYun_BaseRequest, WeiYun_BaseRequest, {"param_key"},
                 {"param_value"})
LW_REQUEST_CLASS(WeiYun_modify_record_POST, WeiYun_create_record_POST, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiYun_query_all_record_GET, WeiYun_BaseRequest, WeiYun_BaseRequest)
LW_REQUEST_CLASS(WeiBo_add_t_POST, WeiBo_baseRequest, WeiBo_baseRequest, {"param_content"},
                 {"param_clientip"}, {"param_longitude"}, {"param_latitude"}, {"param_compatibleflag"})
LW_REQUEST_CLASS(WeiBo_add_pic_t_POST, WeiBo_add_t_POST, WeiBo_baseRequest, {"param_pic"})

#undef LW_REQUEST_CLASS

// ---- The storage step

WeiYunStorageStep::~WeiYunStorageStep() {
  // The delegate is cleared before the cancel, so no callback the cancel triggers reaches this
  // object while it is destroyed.
  if (autoRequest_) {
    autoRequest_->setDelegate({});
    autoRequest_->cancel();
  }
}

void WeiYunStorageStep::stopStorage() {
  LW_DCHECK_MAIN_THREAD();
  // Moving the connection out first leaves autoRequest_ empty, so any callback the cancel brings
  // no longer matches and is ignored.
  if (auto request = std::move(autoRequest_)) {
    request->setDelegate({});
    request->cancel();
  }
  // Dropped last: this may be what keeps the request, and so this object, alive.
  auto keep = std::move(keepAlive_);
}

bool WeiYunStorageStep::startStorage(net::URLRequest request, size_t maxReplyBytes) {
  LW_DCHECK_MAIN_THREAD();
  TCAPIRequest& owner = storageOwner();
  // The second step keeps the request itself, so it must be shared (as a sent request is).
  auto self = std::static_pointer_cast<TCAPIRequest>(owner.weak_from_this().lock());
  // A request not held by a shared_ptr, or one no longer loading, gets no storage step, and any
  // earlier connection is left as it was.
  if (owner.state() != TCAPIRequest::kLoading || !self) return false;
  if (auto old = std::move(autoRequest_)) {
    old->setDelegate({});
    old->cancel();
  }
  // The delegate pointer shares ownership with the whole request but points at this step, so the
  // connection also keeps the request alive.
  autoRequest_ = RezevazRequest::getRequestWithParams(
      nullptr, "POST", std::shared_ptr<RezevazRequestDelegate>(self, static_cast<WeiYunStorageStep*>(this)),
      request.url.absoluteString());
  autoRequest_->setMaxReplyBytes(maxReplyBytes);
  // Set before connecting, so the request outlives the caller's last reference from the moment a
  // reply can arrive.
  keepAlive_ = self;
  autoRequest_->connectWithRequest(std::move(request));
  return true;
}

void WeiYunStorageStep::requestDidFailWithError(RezevazRequest& request, const base::ErrorPtr& error) {
  // Callbacks from a replaced or detached connection are ignored.
  if (&request != autoRequest_.get()) return;
  // The connection is released only once this, its own callback, has returned.
  auto connection = autoRequest_;
  auto response =
      TCOpenSDKErrorUtil::apiResponse(base::Value(TCOpenSDKErrorUtil::openSDKErrorFromOSError(error)));
  // retCode 1 marks a failed storage connection; the storage server's own answers end with 0.
  response->retCode = 1;
  response->userData = storageOwner().paramUserData();
  finishWith(response);
}

void WeiYunStorageStep::finishWith(const std::shared_ptr<APIResponse>& response) {
  TCAPIRequest& owner = storageOwner();
  // Keeps the request alive through its callback after keepAlive_ is released below.
  auto keep = owner.weak_from_this().lock();
  if (autoRequest_) autoRequest_->setDelegate({});
  autoRequest_.reset();
  keepAlive_.reset();
  // The qualified call skips the subclasses' overrides, so the final reply is never read as a
  // first answer. api is null because no APIBase delivered this reply.
  owner.TCAPIRequest::apiBaseDidResponse(nullptr, response);
}

// ---- Upload

uint32_t WeiYun_upload_photo_GET::chunkCount() const {
  // Rounds up: 1,200,000 bytes give 3 chunks of 524,288, and so a budget of 12 sends.
  return static_cast<uint32_t>((uploadData_.size() + kWeiYunChunkSize - 1) / kWeiYunChunkSize);
}

void WeiYun_upload_photo_GET::apiBaseDidResponse(APIBase* api, const std::shared_ptr<APIResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  // A cancel from the callback's hook may drop the last other owner.
  auto keep = weak_from_this().lock();
  // Anything but a transfer whose "ret" is 0 goes to the callback as the final reply, with no
  // storage step.
  if (!response || !answeredZero(*response)) {
    TCAPIRequest::apiBaseDidResponse(api, response);
    return;
  }
  responseProcess(response);
  // The ticket is kept from the first answer that carries one, and every later chunk reuses it.
  if (!uploadInfo_) uploadInfo_ = dataOf(*response);
  rangeOffset_ = 0;
  // The first range is the first chunk, or the whole file when it is smaller. An empty file gives
  // 0, and uploadData then refuses.
  rangeLength_ = static_cast<uint32_t>(std::min<size_t>(kWeiYunChunkSize, uploadData_.size()));
  sends_ = resends_ = 0;
  // When no chunk could be sent, the first answer becomes the final reply.
  if (!uploadData(uploadInfo_)) TCAPIRequest::apiBaseDidResponse(api, response);
}

bool WeiYun_upload_photo_GET::uploadData(const std::shared_ptr<base::Dictionary>& ticket) {
  LW_DCHECK_MAIN_THREAD();
  const auto csum = ticketText(ticket.get(), "csum");
  const auto fileId = ticketText(ticket.get(), "file_id");
  const auto host = ticketText(ticket.get(), "host");
  const auto port = ticketText(ticket.get(), "port");
  const base::Value sha = param_sha();
  // The sha parameter must be hex text decoding to exactly 20 bytes, and the ticket's csum must be
  // hex text. If either fails, the upload ends before any send.
  const auto digest = sha.isString() ? hexDataFromString(sha.stringView()) : std::nullopt;
  const auto key = csum ? hexDataFromString(*csum) : std::nullopt;
  const uint32_t size = static_cast<uint32_t>(uploadData_.size());
  // Clamps the range to the file: with 1,200,000 bytes and offset 1,048,576, the length becomes
  // 151,424. The 64-bit sum keeps offset plus length from wrapping.
  if (uint64_t(rangeOffset_) + rangeLength_ >= size) rangeLength_ = size - std::min(rangeOffset_, size);
  if (!csum || !fileId || !host || !port || size == 0 || !digest || digest->size() != kDigestSize || !key)
    return false;
  // The port is checked, but the URL takes only the host, which may carry a port of its own.
  if (!isHostPort(*host) || !allOf(*port, isDigit)) return false;
  auto url = base::URL::parse(base::format("http://%@/ftn_handler", *host));
  if (!url) return false;
  net::URLRequest request = storageRequest(std::move(*url));
  request.body = makeWeiYunUploadFrame(*key, *digest, size, rangeOffset_,
                                       uploadData_.view().substr(rangeOffset_, rangeLength_));
  if (auto callback = this->callback()) {
    // Only an explicit false from the hook stops the send.
    if (callback->cgiUploadRequestShouldBeginUploadingStorageRequest(*this, request) == false) return false;
  }
  if (!startStorage(std::move(request))) return false;
  // Counted only for a send that started; this count limits the sends of the whole upload.
  ++sends_;
  return true;
}

void WeiYun_upload_photo_GET::requestDidLoadRawResponse(RezevazRequest& request, const base::Data& data) {
  if (&request != autoRequest_.get()) return;
  // The connection is released only once this, its own callback, has returned.
  auto connection = autoRequest_;
  const WeiYunUploadAnswer answer = readWeiYunUploadAnswer(data.view());
  if (answer.kind == WeiYunUploadAnswer::Malformed) return finish(kCodeBadData, nullptr);
  // A server error ends with code 1 and its error as {"ret": E}.
  if (answer.kind == WeiYunUploadAnswer::ServerError)
    return finish(kCodeUnknown, base::Dictionary::create({{"ret", answer.error}}));
  if (answer.status == 1) return finish(kCodeSuccess, nullptr);
  const uint32_t size = static_cast<uint32_t>(uploadData_.size());
  if (answer.status == 2) {
    // Status 2 sends the same range again. A fourth repeat in a row ends with code 7.
    if (++resends_ > kWeiYunMaxResends) return finish(kCodeBadData, nullptr);
  } else {
    // Status 0 moves to the offset the server names, which must lie inside the file, and starts
    // the repeat count again.
    if (answer.offset >= size) return finish(kCodeBadData, nullptr);
    resends_ = 0;
    rangeOffset_ = answer.offset;
  }
  // Reset to a full chunk; uploadData clamps it at the end of the file.
  rangeLength_ = kWeiYunChunkSize;
  // With 3 chunks, the answer to the 12th send ends the upload with code 7 unless it is status 1.
  if (sends_ >= kWeiYunSendsPerChunk * static_cast<int>(chunkCount())) return finish(kCodeBadData, nullptr);
  // A refused send ends the upload with code 1 only while it is still loading; after a cancel
  // nothing more is reported.
  if (!uploadData(uploadInfo_) && state() == kLoading) finish(kCodeUnknown, nullptr);
}

// Builds the kit code's reply, puts `json` in place of its JSON when given, and attaches the
// caller's user data.
void WeiYun_upload_photo_GET::finish(int32_t code, std::shared_ptr<base::Dictionary> json, int32_t retCode) {
  auto response = TCOpenSDKErrorUtil::apiResponseFromErrorCode(code);
  response->retCode = retCode;
  if (json) response->jsonResponse = std::move(json);
  response->userData = paramUserData();
  finishWith(response);
}

// ---- Download

void WeiYun_download_photo_GET::apiBaseDidResponse(APIBase* api,
                                                   const std::shared_ptr<APIResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  // A cancel from the callback's hook may drop the last other owner.
  auto keep = weak_from_this().lock();
  if (!response || !answeredZero(*response)) {
    TCAPIRequest::apiBaseDidResponse(api, response);
    return;
  }
  responseProcess(response);
  auto data = dataOf(*response);
  // Every download ticket value must be present and non-empty. A port that is present but empty
  // fails the character check below.
  const auto url = ticketText(data.get(), "dl_encrypt_url");
  const auto cookieName = ticketText(data.get(), "dl_cookie_name");
  const auto cookieValue = ticketText(data.get(), "dl_cookie_value");
  const auto host = ticketText(data.get(), "dl_svr_host");
  const auto port = ticketText(data.get(), "dl_svr_port");
  auto final = [&] { TCAPIRequest::apiBaseDidResponse(api, response); };
  if (!url || url->empty() || !cookieName || cookieName->empty() || !cookieValue || cookieValue->empty() ||
      !host || host->empty() || !port)
    return final();
  if (!allOf(*url, isSegmentChar) || !allOf(*cookieName, isTokenChar) ||
      !allOf(*cookieValue, isCookieOctet) || !allOf(*host, isHostChar) || !allOf(*port, isDigit))
    return final();
  // Host and port are checked separately, so the host itself may not hold a colon.
  auto parsed = base::URL::parse(base::format("http://%@:%@/ftn_handler/%@/", *host, *port, *url));
  if (!parsed) return final();
  net::URLRequest request = storageRequest(std::move(*parsed));
  // Offers compressed bodies; replyEncoding_ then tells requestDidLoadRawResponse whether to
  // inflate.
  request.headers.emplace_back("Accept-Encoding", "gzip,deflate");
  request.headers.emplace_back("Cookie", base::format("%@=%@", *cookieName, *cookieValue));
  if (auto callback = this->callback()) {
    if (callback->cgiDownloadRequestShouldBeginDownloadingStorageRequest(*this, request) == false)
      return final();
  }
  // The answer may be read up to the download's own bound rather than the default one.
  if (!startStorage(std::move(request), kWeiYunMaxDownloadBytes)) final();
}

void WeiYun_download_photo_GET::requestDidReceiveResponse(RezevazRequest& request,
                                                          const net::HTTPMessage& response) {
  if (&request != autoRequest_.get()) return;
  // Trimmed and lower-cased, so " GZip " matches "gzip". A missing header leaves this empty, which
  // is read as no encoding.
  replyEncoding_ = base::asciiLower(base::trim(response.headerField("Content-Encoding").value_or("")));
}

void WeiYun_download_photo_GET::requestDidFailWithError(RezevazRequest& request,
                                                        const base::ErrorPtr& error) {
  // Only the current connection's reply-encoding error counts as a body that does not decode.
  // Every other error goes to the shared handler.
  if (&request != autoRequest_.get() || !error || error->domain() != kRezevazErrorDomain ||
      error->code() != kRezevazErrorReplyEncoded)
    return WeiYunStorageStep::requestDidFailWithError(request, error);
  auto connection = autoRequest_;
  auto response = TCOpenSDKErrorUtil::apiResponseFromErrorCode(kCodeBadData);
  // retCode 0, as for the storage server's other answers, even though the body was refused.
  response->retCode = 0;
  finishWith(response);
}

void WeiYun_download_photo_GET::requestDidLoadRawResponse(RezevazRequest& request, const base::Data& data) {
  if (&request != autoRequest_.get()) return;
  auto connection = autoRequest_;
  std::shared_ptr<APIResponse> response;
  // The request offers gzip and deflate: a body in either is inflated (gzip and zlib are told apart
  // by their header), within the bound on what a download holds. A body that does not decode is no
  // file.
  std::optional<base::Data> inflated;
  // Another encoding, or a body that fails to inflate within kWeiYunMaxDownloadBytes, leaves
  // inflated empty.
  if (replyEncoding_ == "gzip" || replyEncoding_ == "x-gzip" || replyEncoding_ == "deflate") {
    base::ErrorPtr error;
    if (auto bytes = HCDataDecompressor::uncompressData(data.view(), &error, kWeiYunMaxDownloadBytes))
      inflated.emplace(std::move(*bytes));
  }
  // So "br", or a broken gzip body, gives code 7, while no encoding or identity takes the bytes as
  // they came.
  const bool decoded = inflated || replyEncoding_.empty() || replyEncoding_ == "identity";
  const base::Data& body = inflated ? *inflated : data;
  if (!decoded) {
    response = TCOpenSDKErrorUtil::apiResponseFromErrorCode(kCodeBadData);
  } else if (auto error = readWeiYunDownloadError(body.view())) {
    response = TCOpenSDKErrorUtil::apiResponseFromErrorCode(kCodeUnknown);
    response->jsonResponse = base::Dictionary::create({{"ret", *error}});
  } else {
    response = TCOpenSDKErrorUtil::apiResponseFromErrorCode(kCodeSuccess);
    response->jsonResponse = base::Dictionary::create({{"ret", "0"}, {"data", base::Value(body)}});
  }
  response->retCode = 0;
  finishWith(response);
}
