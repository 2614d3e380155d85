// The world's vendor hosts over TLS, and its Weibo Open API host: the phone trusts the world's CA
// through the setting alone, with verification on; the install-id fetch is checked and answered as
// the scenario sets.
#include "tools/hotspot/weibo_open.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "platform/base/base64.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "platform/net/url_loader.h"
#include "platform/security/digest.h"
#include "platform/security/rsa.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "tests/support/temp_dir.h"
#include "tools/hotspot/backend.h"
#include "tools/hotspot/world.h"

namespace {

// A statistics upload as the kit makes it: the records' texts in a signed, gzipped document.
hotspot::HttpRequest statisticsUpload(const hotspot::WeiboOpen::Config& config,
                                      const std::vector<std::string>& records) {
  // The upload body is a dictionary with the app's identity, a whole-second time, the records as
  // strings, their count, and a sign made from the app key, salt and that same time.
  auto content = base::Array::create();
  for (const auto& r : records) content->addObject(base::Value(r));
  const long long time = static_cast<long long>(base::now());
  auto document = base::Dictionary::create({{"appkey", base::Value(config.appKey)},
                                            {"packagename", base::Value(config.packageName)},
                                            {"key_hash", base::Value(config.keyHash)},
                                            {"platform", "iOS"},
                                            {"time", time},
                                            {"content", base::Value(content)},
                                            {"length", static_cast<long long>(records.size())},
                                            {"sign", base::Value(hotspot::WeiboOpen::statisticsSign(
                                                         "", config.appKey, config.statisticsSalt, time))}});
  // A failed serialisation uploads an empty document.
  const std::string text = JSONCodecSerializing::JSONString(base::Value(document)).value_or("");
  z_stream stream{};
  // A window-bits value of 16 + MAX_WBITS makes zlib write a gzip wrapper rather than a zlib one,
  // matching the Content-Encoding header set below.
  EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  // deflateBound is an upper bound on the output, so a single Z_FINISH call completes the stream
  // into this buffer.
  std::string gzipped(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(gzipped.data());
  stream.avail_out = static_cast<uInt>(gzipped.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // The buffer is trimmed to the bytes actually written, which is the buffer size minus the output
  // space left unused.
  gzipped.resize(gzipped.size() - stream.avail_out);
  deflateEnd(&stream);
  hotspot::HttpRequest r;
  r.method = "POST";
  r.path = hotspot::kWeiboStatisticsPath;
  r.query = "source=" + config.appKey;
  r.target = r.path + "?" + r.query;
  r.version = "HTTP/1.1";
  r.headers = {{"Content-Encoding", "gzip"}};
  r.body = gzipped;
  return r;
}

// The kept records are a window of the latest, bounded as the calls are: 1,800 small records leave
// the last 1,000 in order; records of 1.5 MiB each leave no more than 4 MiB, the latest whole.
TEST(WeiboOpenStatistics, KeptRecordsAreABoundedWindowOfTheLatest) {
  const hotspot::WeiboOpen::Config config{"3197422786", "com.example.app", "6c3f0a9d",
                                          *security::testonly::RsaKeyPair::generate(512), "salt"};
  hotspot::WeiboOpen host(config);
  using Window = hotspot::CallLog<base::Value>;
  // Every upload must be answered with "OK"; otherwise the host's stated problem is shown.
  auto send = [&](const std::vector<std::string>& records) {
    auto answer =
        JSONCodecDeserializing::objectFromJSONString(host.handle(statisticsUpload(config, records)).body);
    ASSERT_EQ(answer["result"].str(), "OK") << answer["problem"].str();
  };
  // Three uploads of 600 records carry n from 0 to 1799. With a window of 1000, the oldest 800 are
  // dropped, so the front record is 800 and the back one is 1799.
  for (int upload = 0; upload < 3; ++upload) {
    std::vector<std::string> records;
    for (int i = 0; i < 600; ++i)
      records.push_back(base::format(R"({"type":1,"time":0,"n":%d})", upload * 600 + i));
    send(records);
  }
  auto kept = host.keptStatisticsRecords();
  ASSERT_EQ(kept.size(), Window::kMaxCalls);
  EXPECT_EQ(kept.front()["n"].longLongValue(), 800);
  EXPECT_EQ(kept.back()["n"].longLongValue(), 1799);

  // Letters that do not compress: an upload inflates no further than its bytes allow.
  std::string pad(1536 * 1024, 'x');
  // This fills pad from a linear congruential sequence modulo 2^32. The top 6 bits (>> 26) index
  // the 64-character alphabet, so gzip gains little and each upload's compressed body stays close
  // to its inflated size.
  uint32_t seed = 1;
  for (char& c : pad)
    c = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"[(seed = seed * 1103515245u +
                                                                                   12345u) >>
                                                                           26];
  // Four uploads each carry a single 1.5 MiB record, with n from 0 to 3. That makes 6 MiB in all,
  // more than the byte bound, so older records must go.
  for (int i = 0; i < 4; ++i) send({base::format(R"({"type":2,"time":0,"n":%d,"pad":"%@"})", i, pad)});
  kept = host.keptStatisticsRecords();
  size_t held = 0;
  // Only pad strings are counted; the small numbered records have none and add zero.
  for (const auto& record : kept) held += record["pad"].isString() ? record["pad"].str().size() : 0;
  EXPECT_LE(held, Window::kMaxHeldBytes);
  // The newest record survives whole, with its full pad.
  ASSERT_TRUE(kept.back()["pad"].isString());
  EXPECT_EQ(kept.back()["n"].longLongValue(), 3);
  EXPECT_EQ(kept.back()["pad"].str(), pad);
}

// Each test starts a World under a temporary directory and makes that world's settings file the
// shared settings. TearDown clears the shared settings so later tests do not see them.
class WeiboOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    world = hotspot::World::start({(tmp_.path() / "package").string(), "", 2}, &error);
    // start returns null on failure and fills in error, which is shown.
    ASSERT_TRUE(world) << error;
    ASSERT_TRUE(base::Settings::loadShared(world->settingsPath()));
  }
  void TearDown() override { base::Settings::setShared(nullptr); }

  // A fetch of the aid path with these query pairs (values escaped here).
  net::FetchResult getAid(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Only the values are percent-escaped; keys are joined as written, separated by '&'.
    std::string query;
    for (const auto& [k, v] : pairs)
      query += (query.empty() ? "" : "&") + k + "=" + base::percentEscapeForQuery(v);
    // The path is appended directly to the setting's value, which ends in '/' as the first test
    // checks.
    auto url = base::URL::parse(world->setting(kWeiboOpenApiURLSetting) + "oauth2/getaid.json?" + query);
    net::FetchOptions options;
    options.timeout = 20;
    return net::fetchSync(*url, options);
  }
  // "01" and the Base64 text of the fingerprint encrypted under the package's "mfp.cer".
  std::string mfp(const std::string& json) {
    // The certificate is read as raw DER bytes. If the file is missing, encryption fails and the
    // result is "01" followed by the Base64 of an empty string.
    std::ifstream in(tmp_.path() / "package" / "WeiboSDK.bundle" / "others" / "mfp.cer", std::ios::binary);
    std::string der((std::istreambuf_iterator<char>(in)), {});
    auto cipher = security::rsaEncryptWithCertificate(json, der);
    return "01" + base::base64Encode(cipher.value_or(""));
  }
  std::vector<std::pair<std::string, std::string>> goodPairs() {
    // These pairs are the ones the host accepts. The timestamp is the current time, and the
    // fingerprint is a JSON object with keys "1" and "19", encrypted as mfp does.
    return {{"mfp", mfp(R"({"1":"iPhone OS,7.0","19":"wifi"})")},
            {"appkey", hotspot::kLoopbackWeiboAppKey},
            {"packagename", hotspot::kLoopbackBundleId},
            {"key_hash", hotspot::kLoopbackWeiboKeyHash},
            {"oauth_timestamp", std::to_string(static_cast<long>(base::now()))}};
  }

  testsupport::TempDir tmp_{"lw-weibo-open-test"};
  std::unique_ptr<hotspot::World> world;
};

TEST_F(WeiboOpenTest, HostIsTrustedThroughTheCASettingOnly) {
  // The world writes its own CA file into the TLS extra-CA setting; the phone gets its trust
  // through that setting and nothing else.
  EXPECT_EQ(world->setting(net::kTLSExtraCAFileSetting), world->tlsCAFile());
  EXPECT_EQ(world->setting(kWeiboOpenApiURLSetting), world->weiboOpenOrigin() + "/");
  // rfind with position 0 tests for a prefix: the host is served over HTTPS on the loopback
  // address.
  ASSERT_EQ(world->weiboOpenOrigin().rfind("https://127.0.0.1:", 0), 0u);

  auto trusted = getAid(goodPairs());
  ASSERT_TRUE(trusted.ok()) << trusted.error->localizedDescription();
  EXPECT_EQ(trusted.statusCode, 200);

  // Without the setting the world's CA is nobody's: the chain is refused.
  base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create()));
  auto refused = getAid(goodPairs());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.statusCode, 0);
}

TEST_F(WeiboOpenTest, AidFetchIsCheckedAndAnsweredAsSet) {
  // Every fetch here must succeed at the transport level; refusals arrive as JSON bodies.
  auto answer = [&](const std::vector<std::pair<std::string, std::string>>& pairs) {
    auto r = getAid(pairs);
    EXPECT_TRUE(r.ok());
    return JSONCodecDeserializing::objectFromJSONString(r.body);
  };
  auto good = answer(goodPairs());
  EXPECT_EQ(good["aid"].str(), hotspot::kLoopbackWeiboAid);
  EXPECT_EQ(good["sub"].str(), hotspot::kLoopbackWeiboSub);
  // The host logs each aid call with its decrypted fingerprint, which here is the one goodPairs
  // sent.
  auto calls = world->weiboOpen().aidCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].fingerprint["1"].str(), "iPhone OS,7.0");

  // The answer mode persists across calls: Error gives "aid_refused" with code 10008, and Neither
  // gives an object with no "aid" and no "error".
  world->weiboOpen().setAidAnswer(hotspot::WeiboOpen::AidAnswer::Error);
  auto refusal = answer(goodPairs());
  EXPECT_EQ(refusal["error"].str(), "aid_refused");
  EXPECT_EQ(refusal["error_code"].intValue(), 10008);
  world->weiboOpen().setAidAnswer(hotspot::WeiboOpen::AidAnswer::Neither);
  auto neither = answer(goodPairs());
  EXPECT_TRUE(neither.isDictionary());
  EXPECT_TRUE(neither["aid"].isNil() && neither["error"].isNil());

  // Each case replaces one value of the good pairs. For example, a timestamp an hour old is
  // refused, as is "12a", which is not a number. Plain Base64 that was never encrypted fails to
  // decrypt. An encrypted "[1]" decrypts, but it is not an object.
  struct Case {
    const char* name;
    std::string value;
    const char* problem;
  } cases[] = {
      {"appkey", "1", "appkey"},
      {"packagename", "other.app", "packagename"},
      {"key_hash", "", "key_hash"},
      {"oauth_timestamp", std::to_string(static_cast<long>(base::now()) - 3600), "oauth_timestamp"},
      {"oauth_timestamp", "12a", "oauth_timestamp"},
      {"mfp", "01" + base::base64Encode("not encrypted"), "mfp does not decrypt"},
      {"mfp", mfp("[1]"), "mfp holds no JSON object"},
  };
  for (const auto& c : cases) {
    auto pairs = goodPairs();
    // The matching pair is replaced in place, so all other pairs and their order stay as goodPairs
    // made them.
    for (auto& [k, v] : pairs)
      if (k == c.name) v = c.value;
    auto reply = answer(pairs);
    EXPECT_EQ(reply["error_code"].intValue(), 21323) << c.name << " " << c.value;
    // Refused calls are logged as well, so back() is the call just made, and problem names the
    // check that failed.
    EXPECT_EQ(world->weiboOpen().aidCalls().back().problem, c.problem) << c.name;
  }
}

}  // namespace

namespace {

// The short signature over "aid phone appkey salt timestamp", as a client makes it.
std::string smsSign(const std::string& source) {
  // The signature is the last 6 hex digits of the source's MD5, followed by the last hex digit of
  // the MD5 of those 6 digits plus their first 4: 7 characters in all. The "0000000" case below
  // has the same length.
  const std::string first = base::hexEncode(security::md5(source));
  const std::string tail = first.substr(first.size() - 6);
  return tail + base::hexEncode(security::md5(tail + tail.substr(0, 4))).back();
}

TEST_F(WeiboOpenTest, SmsCallsAreCheckedAndTheCodeGoesToTheInbox) {
  auto& open = world->weiboOpen();
  const std::string stamp = std::to_string(static_cast<long long>(base::now()));
  auto request = [&](const char* path, std::map<std::string, std::string> overrides) {
    // The signature is computed over aid, phone, app key, salt and stamp, joined without
    // separators. Overrides are applied after signing, so changing the phone leaves a stale
    // signature and fails as "oauth_sign".
    std::map<std::string, std::string> f = {{"appkey", hotspot::kLoopbackWeiboAppKey},
                                            {"packagename", hotspot::kLoopbackBundleId},
                                            {"key_hash", hotspot::kLoopbackWeiboKeyHash},
                                            {"version", "003123000"},
                                            {"phone", "13800138000"},
                                            {"aid", "01A"},
                                            {"oauth_timestamp", stamp}};
    f["oauth_sign"] = smsSign("01A13800138000" + std::string(hotspot::kLoopbackWeiboAppKey) +
                              kWeiboDefaultSignSalt + stamp);
    for (auto& [k, v] : overrides) f[k] = v;
    hotspot::HttpRequest r;
    r.path = path;
    // The send path is a GET and the submit path a POST, but every field travels in the query
    // either way.
    r.method = std::string(path) == hotspot::kWeiboSmsSendPath ? "GET" : "POST";
    // std::map iterates keys in sorted order, so the query's pairs appear alphabetically.
    for (auto& [k, v] : f) r.query += (r.query.empty() ? "" : "&") + k + "=" + base::percentEscapeForQuery(v);
    return JSONCodecDeserializing::objectFromJSONString(open.handle(r).body);
  };
  // Checks shared by both calls.
  struct Case {
    std::map<std::string, std::string> overrides;
    const char* problem;
  } refused[] = {
      {{{"oauth_sign", "0000000"}}, "oauth_sign"},
      {{{"phone", "13800138001"}}, "oauth_sign"},  // the signature covers the phone
      {{{"appkey", "1"}}, "appkey"},
      {{{"oauth_timestamp", "1"}}, "oauth_timestamp"},
  };
  for (const Case& c : refused) {
    base::Value answer = request(hotspot::kWeiboSmsSendPath, c.overrides);
    EXPECT_EQ(answer["error_code"].intValue(), 21323) << c.problem;
    EXPECT_EQ(open.smsCalls().back().problem, c.problem);
  }
  // A good send answers with an sms_key. The code goes to the world's SMS log, where latestSmsCode
  // finds the same code the host reports.
  base::Value sent = request(hotspot::kWeiboSmsSendPath, {});
  const std::string key = sent["sms_key"].str();
  ASSERT_FALSE(key.empty());
  auto code = hotspot::latestSmsCode(world->smsLogPath(), "13800138000");
  ASSERT_TRUE(code);
  EXPECT_EQ(code, open.lastSmsCode("13800138000"));
  EXPECT_EQ(request(hotspot::kWeiboSmsSubmitPath, {{"code", *code}})["error_code"].intValue(), 21323)
      << "without the key";
  // This picks a six-digit code that is sure to differ from the real one.
  const std::string wrong = *code == "000000" ? "111111" : "000000";
  // A wrong code with a valid key gets 21331, a different code from the 21323 of failed checks.
  EXPECT_EQ(
      request(hotspot::kWeiboSmsSubmitPath, {{"code", wrong}, {"sms_key", key}})["error_code"].intValue(),
      21331);
  // This succeeds after the wrong attempt, so a wrong code does not use up the key. The answer
  // carries a token that expires after "7200".
  base::Value ok = request(hotspot::kWeiboSmsSubmitPath, {{"code", *code}, {"sms_key", key}});
  EXPECT_TRUE(ok["oauth_token"].isString());
  EXPECT_EQ(ok["expires"].str(), "7200");
  EXPECT_EQ(
      request(hotspot::kWeiboSmsSubmitPath, {{"code", *code}, {"sms_key", key}})["error_code"].intValue(),
      21323)
      << "a code is good once";
}

}  // namespace
