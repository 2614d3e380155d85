// The world's Open API host taking a head picture (user/set_user_face): the session checked, the
// multipart picture kept for its user byte for byte, and clear answers for what it refuses. What it
// keeps of uploads, cloud files and shares is bounded, the newest kept.
#include "tools/hotspot/qq_openapi.h"

#include <gtest/gtest.h>

#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tools/hotspot/call_log.h"

namespace {

// The QQOpenApi under test is built with this id, and every session sends it as
// oauth_consumer_key.
constexpr const char* kAppId = "1104528960";
// The PNG signature followed by a NUL and high bytes. The explicit lengths keep the NULs, so the
// stored face can be compared byte for byte.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\x01\xFE", 3) + "rest";
// A JPEG start followed by a NUL, which the length-one constructor keeps.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(1, '\0') + "jfif";

// One form field to encode. With fileName set it is a file part, carrying a filename and an
// octet-stream content type; without it, a plain text field.
struct Part {
  std::string name;
  std::optional<std::string> fileName;  // none: a text part
  std::string content;
};

// Builds a POST with a multipart/form-data body: the parts in order, each opened by the fixed
// boundary and closed by CRLF, then the boundary with "--". Content is written raw, so binary
// pictures pass unchanged.
hotspot::HttpRequest faceRequest(const std::string& path, const std::vector<Part>& parts) {
  const std::string boundary = "LwBoundary7d3";
  hotspot::HttpRequest r;
  r.method = "POST";
  r.path = path;
  r.target = path;
  r.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
  for (const Part& p : parts) {
    r.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.fileName) r.body += "; filename=\"" + *p.fileName + "\"\r\nContent-Type: application/octet-stream";
    r.body += "\r\n\r\n" + p.content + "\r\n";
  }
  r.body += "--" + boundary + "--\r\n";
  return r;
}

// Puts the four session fields before the extra parts. Only the token varies between calls, so a
// case can send a wrong one.
std::vector<Part> session(std::string token, std::vector<Part> more) {
  std::vector<Part> parts = {{"access_token", {}, std::move(token)},
                             {"openid", {}, hotspot::kQQLoopbackOpenId},
                             {"oauth_consumer_key", {}, kAppId},
                             {"format", {}, "json"}};
  parts.insert(parts.end(), more.begin(), more.end());
  return parts;
}

// Reduces a response to its ret and msg. A body that is not a JSON object gives ret -1 with the
// raw body as msg, so an unexpected reply shows in the failure output.
std::pair<int64_t, std::string> answer(const hotspot::HttpResponse& response) {
  auto json = JSONCodecDeserializing::objectFromJSONString(response.body);
  auto d = json.dictionaryPtr();
  if (!d) return {-1, response.body};
  return {d->valueForKey("ret").intValue(), d->valueForKey("msg").str()};
}

// The cases run in order against one api, so kept is cumulative. Once the JPEG replaces the PNG,
// every refused upload must leave the JPEG in place.
TEST(QQOpenApiFaceTest, KeepsAPngOrJpegAndRefusesTheRest) {
  hotspot::QQOpenApi api(kAppId);
  const std::string token = hotspot::kQQLoopbackAccessToken;
  struct Case {
    const char* what;
    std::vector<Part> parts;
    int64_t ret;
    const char* msg;
    std::optional<std::string> kept;  // the user's head picture afterwards
  } cases[] = {
      {"png", session(token, {{"picture", "qqPic", kPng}, {"filename", {}, "qqPic"}}), 0, "", kPng},
      {"jpeg replaces it", session(token, {{"picture", "me.jpg", kJpeg}}), 0, "", kJpeg},
      {"wrong token", session("0000", {{"picture", "qqPic", kPng}}), 100016, "session check failed", kJpeg},
      {"no picture", session(token, {{"filename", {}, "qqPic"}}), 100001, "picture missing", kJpeg},
      {"picture as text", session(token, {{"picture", {}, kPng}}), 100001, "picture missing", kJpeg},
      {"empty picture", session(token, {{"picture", "qqPic", ""}}), 100001, "picture missing", kJpeg},
      {"gif", session(token, {{"picture", "a.gif", "GIF89a...."}}), 100001, "picture is not a PNG or JPEG",
       kJpeg},
      {"png signature cut", session(token, {{"picture", "a.png", kPng.substr(0, 6)}}), 100001,
       "picture is not a PNG or JPEG", kJpeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [ret, msg] = answer(api.handle(faceRequest("/user/set_user_face", c.parts)));
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(api.userFace(hotspot::kQQLoopbackOpenId), c.kept);
  }
  // Every request is recorded as a call, the refused ones included.
  EXPECT_EQ(api.calls("/user/set_user_face").size(), std::size(cases));
  // An open id that never uploaded has no face.
  EXPECT_EQ(api.userFace("someone else"), std::nullopt);
}

// A session's GET of `cgi` with these query fields.
hotspot::HttpRequest getRequest(const std::string& cgi, const std::string& fields) {
  hotspot::HttpRequest r;
  r.method = "GET";
  r.path = "/" + cgi;
  r.query = "access_token=" + std::string(hotspot::kQQLoopbackAccessToken) +
            "&openid=" + hotspot::kQQLoopbackOpenId + "&oauth_consumer_key=" + kAppId + "&format=json&" +
            fields;
  r.target = r.path + "?" + r.query;
  return r;
}

// Many large uploads, cloud files and shares: the store keeps the newest within its bounds, not all.
TEST(QQOpenApiStoreTest, KeepsTheNewestUploadsCloudFilesAndShares) {
  hotspot::QQOpenApi api(kAppId);
  const std::string token = hotspot::kQQLoopbackAccessToken;
  // fit is how many 1 MiB items the byte bound holds; for example, a 16 MiB bound gives 16. Each
  // picture is exactly one MiB, the JPEG header padded with 'p'.
  const size_t mib = 1024 * 1024, fit = hotspot::KeptWindow::kMaxHeldBytes / mib;
  const std::string picture = kJpeg + std::string(mib - kJpeg.size(), 'p');
  std::vector<std::string> photos;
  // fit + 4 uploads overflow the bound by four items, so the first four locations must be gone.
  for (size_t i = 0; i < fit + 4; ++i) {
    const auto upload = faceRequest("/photo/upload_pic", session(token, {{"picture", "p.jpg", picture}}));
    auto json = JSONCodecDeserializing::objectFromJSONString(api.handle(upload).body);
    ASSERT_TRUE(json.dictionaryPtr()) << i;
    photos.push_back(json.dictionaryPtr()->valueForKey("lloc").str());
  }
  auto listed = JSONCodecDeserializing::objectFromJSONString(
      api.handle(getRequest("photo/list_photo", "albumid=album-1")).body);
  ASSERT_TRUE(listed.dictionaryPtr());
  std::vector<std::string> kept;
  for (const auto& p : *listed.dictionaryPtr()->valueForKey("photos").arrayPtr())
    kept.push_back(p.dictionaryPtr()->valueForKey("lloc").str());
  // The album listing must be exactly the last fit uploads, oldest first.
  EXPECT_EQ(kept, std::vector<std::string>(photos.end() - static_cast<long>(fit), photos.end()));

  std::vector<std::string> files;
  for (size_t i = 0; i < fit + 4; ++i)
    files.push_back(api.addCloudFile("photo", "f.png", std::string(mib, 'f')));
  // Cloud files keep the same byte bound: indices 0 to 3 are evicted and every later one remains.
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(api.cloudFile(files[i]).has_value(), i >= 4) << i;
  // A deleted file makes room: the next one takes its place and the oldest stays.
  EXPECT_EQ(answer(api.handle(getRequest("weiyun/delete_photo", "file_id=" + files.back()))).first, 0);
  files.push_back(api.addCloudFile("photo", "f.png", std::string(mib, 'f')));
  // files[4], now the oldest, survives because deleting the newest freed a MiB for the added file.
  EXPECT_TRUE(api.cloudFile(files[4]));
  EXPECT_TRUE(api.cloudFile(files.back()));

  // CallLog<int>::kMaxCalls gives only the count limit. The five extra shares push out titles t0
  // to t4, so t5 is first.
  const size_t shares = hotspot::CallLog<int>::kMaxCalls + 5;
  for (size_t i = 0; i < shares; ++i)
    ASSERT_EQ(
        answer(api.handle(getRequest("share/add_share", "title=t" + std::to_string(i) + "&url=u"))).first, 0);
  const auto keptShares = api.shares();
  ASSERT_EQ(keptShares.size(), hotspot::CallLog<int>::kMaxCalls);
  EXPECT_EQ(keptShares.front().at("title"), "t5");
  EXPECT_EQ(keptShares.back().at("title"), "t" + std::to_string(shares - 1));
}

}  // namespace
