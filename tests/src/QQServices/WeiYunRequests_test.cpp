// The cloud store's and microblog requests against the world's Open API host over TLS and its
// storage server: paths and methods from the class names, the one-step CGIs, the two-step upload
// under scripted storage answers (status sequences, malformed frames, the caps on sends), an upload
// nobody keeps, downloads (a 16-byte file, an error frame), a storage server that cannot be reached,
// ticket values that do not fit, and a cancel between the steps.
#include "src/QQServices/WeiYunRequests.h"

#include <gtest/gtest.h>

#include "platform/base/hex.h"
#include "platform/base/strings.h"
#include "platform/security/digest.h"
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"
#include "src/QQServices/APIBase.h"
#include "tests/src/RavuzozOvirIvu_IOS/qq_openapi_env.h"
#include "tests/support/http_test_server.h"

namespace {

// Records each final response and each storage request shown to the download hook. Both hooks
// return allowStorage, where nullopt gives no opinion, and the upload hook can cancel the request
// before returning.
class CloudCallback : public TCAPIRequestDelegate {
 public:
  void cgiRequestDidResponse(TCAPIRequest&, const std::shared_ptr<APIResponse>& r) override {
    answers.push_back(r);
  }
  std::optional<bool> cgiUploadRequestShouldBeginUploadingStorageRequest(TCAPIRequest& r,
                                                                         const net::URLRequest&) override {
    if (cancelInHook) r.cancel();
    return allowStorage;
  }
  std::optional<bool> cgiDownloadRequestShouldBeginDownloadingStorageRequest(
      TCAPIRequest&, const net::URLRequest& request) override {
    downloadRequests.push_back(request);
    return allowStorage;
  }
  std::vector<std::shared_ptr<APIResponse>> answers;
  std::vector<net::URLRequest> downloadRequests;
  std::optional<bool> allowStorage;
  bool cancelInHook = false;
};

using Answer = hotspot::QQOpenApi::StorageAnswer;

std::string fileOf(size_t size) {
  std::string bytes(size, '\0');
  // The bytes cycle through a to z, so a resent or shifted chunk shows up in the stored bytes.
  for (size_t i = 0; i < size; ++i) bytes[i] = char('a' + i % 26);
  return bytes;
}

class WeiYunRequestsTest : public QQOpenApiTest {
 protected:
  std::shared_ptr<WeiYun_upload_photo_GET> upload(const std::string& bytes) {
    auto r = std::make_shared<WeiYun_upload_photo_GET>();
    // The ticket request describes the file by its SHA-1 in hex, its size as decimal text and a
    // name. The bytes themselves go as upload data for the second step.
    r->setParam_sha(base::Value(base::hexEncode(security::sha1(bytes))));
    r->setParam_size(base::Value(std::to_string(bytes.size())));
    r->setParam_name(base::Value("p.png"));
    r->setParamUploadData(base::Data(bytes));
    return r;
  }
  // Sends and waits for the final answer.
  std::shared_ptr<APIResponse> run(const std::shared_ptr<TCAPIRequest>& r) {
    const size_t before = callback_->answers.size();
    // Returns null if the send is refused or the wait fails. Otherwise it returns the latest
    // answer once the count grows past its value before the send.
    if (!oauth_->sendAPIRequest(r, callback_)) return nullptr;
    if (!base::RunLoop::main()->spinUntil([&] { return callback_->answers.size() > before; })) return nullptr;
    return callback_->answers.back();
  }
  static int32_t ret(const APIResponse& r) { return r.jsonResponse->valueForKey("ret").intValue(); }

  std::shared_ptr<CloudCallback> callback_ = std::make_shared<CloudCallback>();
};

TEST_F(WeiYunRequestsTest, ClassesTakeTheirPathsFromTheirNames) {
  // The URL is the front origin plus /weiyun/ or /t/ and the part of the class name between its
  // prefix and the method suffix. That suffix also gives the method, and the two base classes have
  // neither.
  const std::string weiyun = front_.origin() + "/weiyun/", t = front_.origin() + "/t/";
  struct Case {
    std::shared_ptr<TCAPIRequest> request;
    std::string url;
    const char* method;
  };
  const Case cases[] = {
      {std::make_shared<WeiYun_upload_photo_GET>(), weiyun + "upload_photo", "GET"},
      {std::make_shared<WeiYun_get_photo_thumb_GET>(), weiyun + "get_photo_thumb", "GET"},
      {std::make_shared<WeiYun_upload_music_GET>(), weiyun + "upload_music", "GET"},
      {std::make_shared<WeiYun_delete_video_GET>(), weiyun + "delete_video", "GET"},
      {std::make_shared<WeiYun_modify_record_POST>(), weiyun + "modify_record", "POST"},
      {std::make_shared<WeiYun_query_all_record_GET>(), weiyun + "query_all_record", "GET"},
      {std::make_shared<WeiBo_add_pic_t_POST>(), t + "add_pic_t", "POST"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.request->apiURL(), c.url);
    EXPECT_EQ(c.request->method(), c.method);
  }
  EXPECT_FALSE(WeiYun_BaseRequest().apiURL());
  EXPECT_FALSE(WeiBo_baseRequest().method());
}

TEST_F(WeiYunRequestsTest, OneStepRequests) {
  auto create = std::make_shared<WeiYun_create_record_POST>();
  create->setParam_key(base::Value("k1"));
  // The value is binary with leading control bytes, and it comes back byte for byte under
  // data.value.
  create->setParam_value(base::Value(base::Data(std::string("\x01\x02value", 7))));
  auto r = run(create);
  ASSERT_TRUE(r);
  EXPECT_EQ(ret(*r), 0) << r->message.value_or("");

  auto get = std::make_shared<WeiYun_get_record_GET>();
  get->setParam_key(base::Value("k1"));
  r = run(get);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->jsonResponse->valueForKey("data").dictionary()->valueForKey("value").str(),
            std::string("\x01\x02value", 7));

  auto post = std::make_shared<WeiBo_add_t_POST>();
  // Content with a space, an ampersand and non-ASCII text arrives as the same field value.
  post->setParam_content(base::Value("今天 & 明天"));
  r = run(post);
  ASSERT_TRUE(r);
  EXPECT_EQ(ret(*r), 0);
  EXPECT_EQ(hotspot::field(api_.calls("/t/add_t").back().fields, "content"), "今天 & 明天");

  auto missing = std::make_shared<WeiYun_delete_photo_GET>();
  missing->setParam_file_id(base::Value("nothing"));
  r = run(missing);
  ASSERT_TRUE(r);
  // Deleting an id that does not exist still ends as a reply, with the server's 100001 under ret.
  EXPECT_EQ(ret(*r), 100001);
}

TEST_F(WeiYunRequestsTest, HexDataFromString) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"ab cd", std::string("\xAB\xCD")}, {"", std::string()}, {"abc", std::nullopt}, {"0G", std::nullopt},
      {" 0 1 ", std::string("\x01")},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(hexDataFromString(text), bytes) << text;
}

TEST_F(WeiYunRequestsTest, UploadUnderStorageAnswers) {
  // The 12-byte start reused by the malformed frames below.
  const std::string header("\xAB\xCD\x98\x76\0\0\0\0\0\0\0\0", 12);
  struct Case {
    const char* name;
    size_t size;
    // Storage answers in order: status, then offset, then optionally a server code and a raw body
    // sent in place of a frame. An empty script lets the store take the whole file.
    std::vector<Answer> script;
    // The (offset, length) pairs sent to the storage server, in order.
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
    int32_t code;            // detailRetCode of the final reply
    std::optional<int> ret;  // the final JSON's "ret"
    bool stored;             // the file is complete in the store
  };
  // Traced: a file up to kWeiYunChunkSize goes in one send, and one byte more takes two. In "0
  // then 1", status 0 with offset 40 makes the next send start at 40 with the 60 bytes left, and
  // status 1 ends it with code 0; status 2 resends from 0. Four sends without an end give 7, as do
  // an offset equal to the size, status 3, and any frame that does not parse. A server code, in an
  // answer or a bare header, gives 1 with that code under ret.
  const Case cases[] = {
      {"one chunk", 100, {}, {{0, 100}}, 0, std::nullopt, true},
      {"exactly one chunk", kWeiYunChunkSize, {}, {{0, kWeiYunChunkSize}}, 0, std::nullopt, true},
      {"one byte more",
       kWeiYunChunkSize + 1,
       {},
       {{0, kWeiYunChunkSize}, {kWeiYunChunkSize, 1}},
       0,
       std::nullopt,
       true},
      {"0 then 1", 100, {{0, 40}, {1}}, {{0, 100}, {40, 60}}, 0, std::nullopt, false},
      {"2 then 1", 100, {{2}, {1}}, {{0, 100}, {0, 100}}, 0, std::nullopt, false},
      {"2 repeated",
       100,
       {{2}, {2}, {2}, {2}},
       {{0, 100}, {0, 100}, {0, 100}, {0, 100}},
       7,
       std::nullopt,
       false},
      {"0 repeated",
       100,
       {{0, 10}, {0, 20}, {0, 30}, {0, 40}},
       {{0, 100}, {10, 90}, {20, 80}, {30, 70}},
       7,
       std::nullopt,
       false},
      {"offset past the end", 100, {{0, 100}}, {{0, 100}}, 7, std::nullopt, false},
      {"server error", 100, {{0, 0, 2002}}, {{0, 100}}, 1, 2002, false},
      {"not a frame", 100, {{std::nullopt, 0, 0, "not a frame"}}, {{0, 100}}, 7, std::nullopt, false},
      {"length past the bytes",
       100,
       {{std::nullopt, 0, 0, header + std::string("\0\0\0\x0A\x01", 5)}},
       {{0, 100}},
       7,
       std::nullopt,
       false},
      {"status 0 body too short",
       100,
       {{std::nullopt, 0, 0, header + std::string("\0\0\0\x02\0\0", 6)}},
       {{0, 100}},
       7,
       std::nullopt,
       false},
      {"status 3", 100, {{3}}, {{0, 100}}, 7, std::nullopt, false},
      {"bare error header",
       100,
       {{std::nullopt, 0, 0, std::string("\xAB\xCD\x98\x76\0\0\x07\xD3", 8) + std::string(8, '\0')}},
       {{0, 100}},
       1,
       2003,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Chunks pile up in the fake across cases, so only those past the count taken here belong to
    // this case.
    const size_t chunksBefore = api_.storageChunks().size();
    api_.scriptUpload(c.script);
    const std::string bytes = fileOf(c.size);
    auto r = upload(bytes);
    r->setParamUserData(base::Value("mine"));
    auto response = run(r);
    ASSERT_TRUE(response);
    // retCode stays 0 whatever the storage step did. The outcome is in detailRetCode, and the user
    // data set before sending comes back unchanged.
    EXPECT_EQ(response->retCode, 0);
    EXPECT_EQ(response->detailRetCode, c.code) << response->errorMsg.value_or("");
    EXPECT_EQ(response->userData.str(), "mine");
    if (c.ret) {
      EXPECT_EQ(ret(*response), *c.ret);
    }
    // The ticket's answer rides along.
    const base::Value& first = response->jsonResponse->valueForKey("jsonResponse");
    ASSERT_TRUE(first.isDictionary());
    EXPECT_TRUE(first.dictionary()->valueForKey("data").isDictionary());
    auto chunks = api_.storageChunks();
    EXPECT_EQ(std::vector(chunks.begin() + chunksBefore, chunks.end()), c.chunks);
    auto ticket = first.dictionary()->valueForKey("data").dictionary();
    auto stored = api_.cloudFile(ticket->valueForKey("file_id").str());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->complete, c.stored);
    if (c.stored) {
      EXPECT_EQ(stored->bytes, bytes);
    }
    // Every case ends with the request answered, failures included.
    EXPECT_EQ(r->state(), TCAPIRequest::kAnswered);
  }
}

TEST_F(WeiYunRequestsTest, AnUploadNobodyKeepsStillAnswers) {
  const std::string bytes = fileOf(kWeiYunChunkSize + 10);
  std::weak_ptr<TCAPIRequest> weak;
  {
    auto r = upload(bytes);
    weak = r;
    ASSERT_TRUE(oauth_->sendAPIRequest(r, callback_));
  }
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !callback_->answers.empty(); }));
  EXPECT_EQ(callback_->answers[0]->detailRetCode, 0);
  EXPECT_EQ(api_.storageChunks().size(), 2u);
  // Released once answered.
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return weak.expired(); }));
}

TEST_F(WeiYunRequestsTest, ACancelBetweenTheStepsEndsIt) {
  // Refused by the hook: the ticket's answer is final and nothing goes to the storage server.
  callback_->allowStorage = false;
  auto response = run(upload(fileOf(10)));
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->jsonResponse->valueForKey("data").isDictionary());
  EXPECT_TRUE(api_.storageChunks().empty());

  // Cancelled there: nobody hears anything, and the request goes.
  callback_->allowStorage = std::nullopt;
  // answers stays at 1 afterwards, the reply to the refused upload above.
  callback_->cancelInHook = true;
  std::weak_ptr<TCAPIRequest> weak;
  {
    auto r = upload(fileOf(10));
    weak = r;
    ASSERT_TRUE(oauth_->sendAPIRequest(r, callback_));
  }
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return weak.expired(); }));
  EXPECT_EQ(callback_->answers.size(), 1u);
  EXPECT_TRUE(api_.storageChunks().empty());
}

TEST_F(WeiYunRequestsTest, Downloads) {
  // A file of 16 bytes is a file, not an error frame.
  const std::string sixteen = "0123456789abcdef";
  // The file is put straight into the fake store, and its id serves both downloads below.
  const std::string id = api_.addCloudFile("photo", "s.png", sixteen);
  auto download = std::make_shared<WeiYun_download_photo_GET>();
  download->setParam_file_id(base::Value(id));
  auto response = run(download);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->detailRetCode, 0);
  // For a download, ret in the final JSON is the text 0, and data holds the raw file bytes.
  EXPECT_EQ(response->jsonResponse->valueForKey("ret").str(), "0");
  EXPECT_EQ(response->jsonResponse->valueForKey("data").data().str(), sixteen);
  // Nothing the storage connection reports after its binary answer replaces the final reply.
  EXPECT_EQ(download->response(), response);
  // The download hook was asked exactly once, for the storage request.
  ASSERT_EQ(callback_->downloadRequests.size(), 1u);
  const auto& sent = callback_->downloadRequests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_TRUE(std::find(sent.headers.begin(), sent.headers.end(),
                        std::pair<std::string, std::string>("Accept-Encoding", "gzip,deflate")) !=
              sent.headers.end());

  // The thumbnail class downloads the same way.
  auto thumb = std::make_shared<WeiYun_get_photo_thumb_GET>();
  thumb->setParam_file_id(base::Value(id));
  thumb->setParam_thumb(base::Value("64"));
  response = run(thumb);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->jsonResponse->valueForKey("data").data().str(), sixteen);

  // A 16-byte error frame: the server's code under "ret".
  api_.setDownloadAnswer(std::string("\xAB\xCD\x98\x76\0\0\x0F\xA1\0\0\0\0\0\0\0\0", 16));
  // The frame begins with the same four bytes as the upload frame header used above, and it ends
  // in detail code 1.
  download = std::make_shared<WeiYun_download_photo_GET>();
  download->setParam_file_id(base::Value(id));
  response = run(download);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->detailRetCode, 1);
  EXPECT_EQ(ret(*response), hotspot::kQQStorageNoSuchFile);
}

// The storage server answers in an encoding the download offers: the body is inflated. One that does
// not decode (cut, not compressed at all, or in an encoding not offered) ends with code 7, never as the
// photo.
TEST_F(WeiYunRequestsTest, DownloadsInflateWhatTheServerCompressed) {
  // The photo is 8 header bytes plus "photo" twenty times, 108 bytes in all.
  std::string photo("\x89PNG\r\n\x1a\n", 8);
  for (int i = 0; i < 20; ++i) photo += "photo";
  // The gzip body comes from the project's compressor; the zlib stream is given as fixed bytes.
  const std::string gzipped = HCDataCompressor::compressData(photo, nullptr).value();
  const std::string zlibbed = base::hexDecode("789ceb0cf073e7e592e22ac8c82fc9a73101003a222cf2").value();
  // The encoding name is matched in any letter case. Gzip without its last 8 bytes, which the gzip
  // format gives to its CRC and length, is cut. Plain bytes labelled gzip do not inflate, and br
  // is not among the offered encodings.
  const struct {
    const char* encoding;
    std::string body;
    bool isPhoto;
  } cases[] = {
      {"gzip", gzipped, true},
      {"Deflate", zlibbed, true},
      {"gzip", gzipped.substr(0, gzipped.size() - 8), false},
      {"gzip", photo, false},
      {"br", photo, false},
  };
  const std::string id = api_.addCloudFile("photo", "p.png", photo);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + ", " + std::to_string(c.body.size()) + " bytes");
    // A fresh storage server is used per case, reached by pointing the ticket's download host and
    // port at it; exactly one request must reach it.
    testsupport::HttpTestServer storage;
    const std::string reply =
        testsupport::HttpTestServer::response(200, c.body, {{"Content-Encoding", c.encoding}});
    storage.setHandler([reply](const testsupport::ReceivedRequest&) { return reply; });
    api_.overrideTicket("dl_svr_host", "127.0.0.1");
    api_.overrideTicket("dl_svr_port", std::to_string(storage.port()));
    auto download = std::make_shared<WeiYun_download_photo_GET>();
    download->setParam_file_id(base::Value(id));
    auto response = run(download);
    ASSERT_TRUE(response);
    ASSERT_EQ(storage.requests().size(), 1u);
    // retCode stays 0 either way. Only a body that inflates to the photo gives detail 0 and data
    // bytes; every other body gives 7 and no data.
    EXPECT_EQ(response->retCode, 0);
    const base::Value data = response->jsonResponse->valueForKey("data");
    if (c.isPhoto) {
      EXPECT_EQ(response->detailRetCode, 0);
      EXPECT_TRUE(data.isData() && data.data().str() == photo);
    } else {
      EXPECT_EQ(response->detailRetCode, 7);
      EXPECT_FALSE(data.isData());
    }
  }
}

// Nothing listens where the ticket points: the upload and the download end alike, with the connection's
// error as the kit's code, retCode 1 and the caller's user data.
TEST_F(WeiYunRequestsTest, AFailedStorageConnectionIsTheFinalReply) {
  // The upload's ticket host and the download's host and port all point at port 1 on loopback,
  // where nothing listens, so both storage steps fail to connect.
  const std::string id = api_.addCloudFile("photo", "s.png", "bytes");
  api_.overrideTicket("host", "127.0.0.1:1");
  api_.overrideTicket("dl_svr_host", "127.0.0.1");
  api_.overrideTicket("dl_svr_port", "1");
  auto download = std::make_shared<WeiYun_download_photo_GET>();
  download->setParam_file_id(base::Value(id));
  for (const std::shared_ptr<TCAPIRequest>& r : {std::static_pointer_cast<TCAPIRequest>(upload(fileOf(10))),
                                                 std::static_pointer_cast<TCAPIRequest>(download)}) {
    SCOPED_TRACE(r->className());
    r->setParamUserData(base::Value("mine"));
    auto response = run(r);
    ASSERT_TRUE(response);
    // Both requests end answered with retCode 1, unlike a storage answer, which only sets
    // detailRetCode.
    EXPECT_EQ(response->retCode, 1);
    EXPECT_EQ(response->detailRetCode, 1) << response->errorMsg.value_or("");  // refused: no URL-loading code
    EXPECT_EQ(response->userData.str(), "mine");
    EXPECT_EQ(r->state(), TCAPIRequest::kAnswered);
  }
  // The upload sent no chunk because the connection never opened.
  EXPECT_TRUE(api_.storageChunks().empty());
}

TEST_F(WeiYunRequestsTest, TicketValuesThatDoNotFitAreRefused) {
  const std::string id = api_.addCloudFile("photo", "s.png", "bytes");
  // Each value would add a header line, put '=' into a cookie name, or put path or query
  // characters into a host or an encrypted path.
  const std::pair<const char*, const char*> cases[] = {
      {"host", "127.0.0.1:1\r\nX-Injected: 1"},  {"port", "80\r\n"},
      {"dl_cookie_value", "v\r\nX-Injected: 1"}, {"dl_cookie_name", "a=b"},
      {"dl_svr_host", "127.0.0.1/evil?"},        {"dl_encrypt_url", "E/../x"},
  };
  for (const auto& [field, value] : cases) {
    SCOPED_TRACE(field);
    api_.overrideTicket(field, value);
    std::shared_ptr<TCAPIRequest> r;
    // Fields with the dl_ prefix belong to the download ticket, and the rest to the upload's.
    if (base::hasPrefix(field, "dl_")) {
      auto d = std::make_shared<WeiYun_download_photo_GET>();
      d->setParam_file_id(base::Value(id));
      r = d;
    } else {
      r = upload(fileOf(10));
    }
    auto response = run(r);
    ASSERT_TRUE(response);
    // The ticket's own answer is final: nothing reached the storage server.
    EXPECT_EQ(ret(*response), 0);
    const base::Value& ticket = response->jsonResponse->valueForKey("data");
    // The override is cleared before any check can leave the loop, so the next case starts from a
    // normal ticket.
    api_.overrideTicket(field, std::nullopt);
    if (!ticket.isDictionary()) {
      ADD_FAILURE() << "went past the ticket";
      continue;
    }
    // The returned ticket still holds the field exactly as set.
    EXPECT_EQ(ticket.dictionary()->valueForKey(field).str(), value);
  }
  EXPECT_TRUE(api_.storageChunks().empty());
  EXPECT_TRUE(callback_->downloadRequests.empty());
  // No call at all reached the storage path, not just no chunk.
  for (const auto& call : api_.requests()) EXPECT_FALSE(base::hasPrefix(call.path, hotspot::kQQStoragePath));
}

}  // namespace
