// The hotspot world's reader of the Weibo kit's statistics upload, as its Open API host takes it from
// any client. Nothing may crash; every upload is answered 200 with a JSON object (gzipped when the
// client takes gzip): {"result":"OK"} exactly when the upload passed its checks, then with its
// records kept (the latest of them, as many as the host's window holds), each a dictionary of type 0
// to 3, the document's "length" counting them all; otherwise an error naming the failed check, and
// nothing kept. Only a client that takes gzip gets it.
//
// Input: one flags byte, then the document. Bit 0: the document is JSON whose app fields, "time" and
// "sign" the target sets right (and "length" too with bit 2), so the fuzzer reaches the records; the
// checks of those fields must then pass. Bit 1 (or bit 0): the body is gzipped as the kit does it.
// Bit 3: the client takes a gzipped answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/check.h"
#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/WeiboSDK/core/WBSDKBase64.h"
#include "tests/support/keys/rsa_test_keys.h"
#include "tools/hotspot/weibo_open.h"

using fuzz::check;

namespace {

constexpr const char* kAppKey = "3197422786";
constexpr const char* kPackage = "com.lingwifi.app";
constexpr const char* kKeyHash = "6c3f0a9d2b7e4815a0c9e3d7f1b2a4c8";
constexpr const char* kSalt = "q4w8e2r6t0y3u7i1";

const hotspot::WeiboOpen::Config& config() {
  static const hotspot::WeiboOpen::Config made{kAppKey, kPackage, kKeyHash,
                                               *security::testonly::RsaKeyPair::generate(512), kSalt};
  return made;
}

// The document with the fields the host checks against its own set right.
std::string fixedUp(const std::string& text, bool setLength) {
  const base::Value parsed = JSONCodecDeserializing::objectFromJSONString(text);
  if (!parsed.isDictionary()) return text;
  auto copy = parsed.dictionary()->mutableCopy();
  auto& fields = *copy;
  const long long time = static_cast<long long>(base::now());
  fields.setObject(base::Value(kAppKey), base::Value("appkey"));
  fields.setObject(base::Value(kPackage), base::Value("packagename"));
  fields.setObject(base::Value(kKeyHash), base::Value("key_hash"));
  fields.setObject(base::Value("iOS"), base::Value("platform"));
  fields.setObject(base::Value(time), base::Value("time"));
  const base::Value& aid = parsed["aid"];
  fields.setObject(
      base::Value(hotspot::WeiboOpen::statisticsSign(aid.isString() ? aid.str() : "", kAppKey, kSalt, time)),
      base::Value("sign"));
  if (setLength && parsed["content"].isArray())
    fields.setObject(base::Value(static_cast<long long>(parsed["content"].array()->count())),
                     base::Value("length"));
  return JSONCodecSerializing::JSONString(base::Value(copy)).value_or(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const uint8_t flags = data[0];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  if (flags & 1) body = fixedUp(body, flags & 4);
  if (flags & 3) body = WBSDKGZIP::wbsdk_gzippedData(body).value_or(base::Data()).str();

  base::LogCapture quiet;  // the host's line for every refused upload
  hotspot::WeiboOpen host(config());
  hotspot::HttpRequest request;
  request.method = "POST";
  request.path = hotspot::kWeiboStatisticsPath;
  request.query = std::string("source=") + kAppKey;
  request.target = request.path + "?" + request.query;
  request.version = "HTTP/1.1";
  request.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}};
  if (flags & 8) request.headers.emplace_back("Accept-Encoding", "gzip, deflate");
  request.body = body;
  const hotspot::HttpResponse response = host.handle(request);

  check(response.status == 200);
  std::string text = response.body;
  bool gzipped = false;
  for (const auto& [name, value] : response.headers)
    gzipped = gzipped || (name == "Content-Encoding" && value == "gzip");
  check(!gzipped || (flags & 8));
  if (gzipped) {
    auto plain = WBSDKGZIP::wbsdk_gunzippedData(text);
    check(plain.has_value());
    text = plain->str();
  }
  const base::Value answer = JSONCodecDeserializing::objectFromJSONString(text);
  check(answer.isDictionary());
  const auto uploads = host.statisticsUploads();
  check(uploads.size() == 1);
  const hotspot::WeiboOpen::StatisticsUpload& upload = uploads[0];
  const auto kept = host.keptStatisticsRecords();
  if (upload.problem.empty()) {
    check(answer["result"].str() == "OK");
    // The latest records, as many as the host's window holds.
    check(static_cast<long long>(upload.records.size()) == upload.document["length"].longLongValue());
    check(kept.size() == std::min(upload.records.size(), hotspot::CallLog<base::Value>::kMaxCalls));
    check(!kept.empty() && kept.back() == upload.records.back());
    for (const base::Value& record : kept) {
      check(record.isDictionary());
      const long long type = record["type"].longLongValue();
      check(type >= 0 && type <= 3);
    }
  } else {
    check(answer["error_code"].longLongValue() == 21323 && answer["problem"].str() == upload.problem);
    check(kept.empty());
    if (flags & 1 && upload.document.isDictionary())
      for (const char* field :
           {"source", "Content-Encoding", "appkey", "packagename", "key_hash", "platform", "time", "sign"})
        check(upload.problem != field);
  }
  return 0;
}
