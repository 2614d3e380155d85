// The small utilities: Base64, URL escaping, MD5 helpers, text files, interface addresses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/base/sandbox.h"
#include "src/ZqUtils/Base64.h"
#include "src/ZqUtils/CommonUtil.h"
#include "src/ZqUtils/DeviceFacts.h"
#include "src/ZqUtils/FileOpt.h"
#include "src/ZqUtils/MacAddress.h"
#include "src/ZqUtils/UrlEncode.h"
#include "src/ZqUtils/ZqMD5Util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Inputs of 1, 2, 3 and 6 bytes cover two pad characters, one and none; the last case carries a
// zero byte and 0xff to show binary data survives.
TEST(Base64Test, EncodeAndDecode) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foobar", "Zm9vYmFy"},
               {std::string("\0\xff", 2), "AP8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64::encode(base::Data(c.bytes)), c.text);
    auto back = Base64::decode(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(back->str(), c.bytes);
  }
  // Empty data encodes to empty text, even though decoding empty text is refused below.
  EXPECT_EQ(Base64::encode(base::Data()), "");
  // Refused: empty, not a multiple of four, not ASCII.
  for (std::string bad : {"", "Zg=", "Zm9vY", "Zm9v\xC3\xA9==="}) EXPECT_FALSE(Base64::decode(bad)) << bad;
  // Forgiving inside: a character outside the alphabet reads as "A".
  EXPECT_EQ(Base64::decode("Z!9v")->str(), Base64::decode("ZA9v")->str());
  // Four pad characters are valid input and decode to zero bytes, unlike the empty string.
  EXPECT_EQ(Base64::decode("====")->size(), 0u);
}

// Only letters, digits and - . _ ~ survive. A non-ASCII character is escaped byte by byte as
// uppercase hex, so one CJK character becomes three %XX groups. % itself becomes %25.
TEST(UrlEncodeTest, EscapesAllButUnreservedCharacters) {
  EXPECT_EQ(UrlEncode::encodeURL("a b&c/中-._~Z9"), "a%20b%26c%2F%E4%B8%AD-._~Z9");
  EXPECT_EQ(UrlEncode::encodeURL("!*'();:@&=+$,/?%#[]"),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
}

// The data case has an embedded zero, which checks that hashing uses the full length rather than
// stopping at the first NUL.
TEST(ZqMD5UtilTest, TextDataAndFiles) {
  EXPECT_EQ(ZqMD5Util::getmd5WithString("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(ZqMD5Util::getMD5WithData(base::Data(std::string("a\0b", 3))),
            "70350f6027bce3713f6b76473084309b");
  EXPECT_EQ(CommonUtil::md5("中"), "aed1dfbc31703955e64806b799b67645");
  EXPECT_EQ(CommonUtil::sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");

  testsupport::TempDir dir("lw-md5");
  std::string path = dir / "big";
  // 20000 bytes is two full 8192-byte chunks plus 3616, so the last partial chunk must be hashed
  // too for the file digest to match the string digest.
  std::string big(20000, 'x');  // several 8 KiB chunks
  { std::ofstream(path, std::ios::binary) << big; }
  EXPECT_EQ(ZqMD5Util::getFileMD5WithPath(path), ZqMD5Util::getmd5WithString(big));
  fs::remove(path);
  // Once the file is removed, the path gives an empty result.
  EXPECT_FALSE(ZqMD5Util::getFileMD5WithPath(path));
}

// Files live under the sandbox's documents path. A second write replaces the first rather than
// appending, and the process's working directory must be unchanged afterwards.
TEST(FileOptTest, TextFilesInDocumentsWithoutChangingDirectory) {
  testsupport::TempDir dir("lw-fileopt");
  const std::string root = dir.str();
  base::sandbox::setRoot(root);
  fs::path cwd = fs::current_path();

  FileOpt files;
  EXPECT_FALSE(files.readTextFormFile("note.txt"));
  files.writeTextToFile("第一", "note.txt");
  files.writeTextToFile("second", "note.txt");
  EXPECT_EQ(files.readTextFormFile("note.txt"), "second");
  EXPECT_TRUE(fs::exists(fs::path(base::sandbox::documentsPath()) / "note.txt"));
  EXPECT_EQ(fs::current_path(), cwd);

  // Names that would leave the folder are refused.
  for (const char* name : {"../escape.txt", "a/b", "..", ""}) {
    files.writeTextToFile("x", name);
    EXPECT_FALSE(files.readTextFormFile(name)) << name;
  }
  EXPECT_FALSE(fs::exists(fs::path(root) / "escape.txt"));
  { std::ofstream(fs::path(base::sandbox::documentsPath()) / "bad.txt") << "\xff\xfe"; }
  // Bytes that are not valid UTF-8 make the read fail instead of returning garbled text.
  EXPECT_FALSE(files.readTextFormFile("bad.txt"));

  // Clears the sandbox root so later tests do not write into the deleted folder.
  base::sandbox::setRoot("");
}

// Serves the interface list and en0's hardware address from public fields, so the test can change
// them between calls.
class FakeInterfaces : public DeviceFacts {
 public:
  std::vector<InterfaceAddress> interfaceAddresses() override { return list; }
  std::optional<std::string> hardwareAddress(std::string_view name, std::string* printed) override {
    if (name == "en0" && mac) return mac;
    // For any other name, or while mac is empty, the error text goes into `printed` when a pointer
    // is given.
    if (printed) *printed = "Error: if_nametoindex error/n";
    return std::nullopt;
  }
  std::vector<InterfaceAddress> list;
  std::optional<std::string> mac;
};

TEST(CommonUtilTest, InterfaceAddresses) {
  auto device = std::make_shared<FakeInterfaces>();
  DeviceFacts::setCurrent(device);
  // With no interfaces, the map is empty and the single-address call falls back to 0.0.0.0.
  EXPECT_FALSE(CommonUtil::getIPAddresses());
  EXPECT_EQ(CommonUtil::getIPAddress(true), "0.0.0.0");

  device->list = {
      {"lo", true, true, false, "127.0.0.1"},
      {"en0", true, false, true, "fe80::1"},
      {"en0", false, false, false, "10.9.9.9"},  // down
      {"pdp_ip0", true, false, false, "10.1.1.1"},
      {"pdp_ip0", true, false, false, "10.1.1.2"},  // a later one of the same key wins
  };
  auto all = CommonUtil::getIPAddresses();
  ASSERT_TRUE(all);
  // The loopback and down entries are dropped and the two pdp_ip0 IPv4 entries share one key. That
  // leaves two keys: en0's IPv6 and pdp_ip0/ipv4 at 10.1.1.2.
  EXPECT_EQ(all->count(), 2u);
  EXPECT_EQ(all->valueForKey("pdp_ip0/ipv4").str(), "10.1.1.2");
  // Asking for IPv4 still returns en0's IPv6 address over pdp_ip0's IPv4, so interface order
  // outranks address family.
  EXPECT_EQ(CommonUtil::getIPAddress(true), "fe80::1");  // en0 before pdp_ip0
  device->list.push_back({"en0", true, false, false, "192.168.1.5"});
  // Once en0 has an IPv4 address it wins for true, while false keeps en0's IPv6.
  EXPECT_EQ(CommonUtil::getIPAddress(true), "192.168.1.5");
  EXPECT_EQ(CommonUtil::getIPAddress(false), "fe80::1");

  EXPECT_FALSE(MacAddress::macaddress());
  device->mac = std::string("\x00\x1a\x2b\xcc\xdd\xee", 6);
  // Six raw bytes become twelve uppercase hex digits with no separators.
  EXPECT_EQ(MacAddress::macaddress(), "001A2BCCDDEE");
  DeviceFacts::setCurrent(nullptr);
}

}  // namespace

#include "platform/base/exception.h"
#include "platform/base/log.h"
#include "platform/base/runloop.h"
#include "platform/base/shared_instance.h"
#include "src/ZqUtils/ZQUncaughtException.h"
#include "src/ZqUtils/ZqLocation.h"

namespace {

// Each case starts and ends as a start of the app does, so a presenter or geocoder it sets never
// reaches the next case, whatever fails in between.
class AppStart : public ::testing::Test {
 protected:
  // Clearing app-scope shared instances on both sides keeps a presenter or geocoder from leaking
  // between cases.
  void SetUp() override { base::resetSharedInstances(base::SharedScope::kApp); }
  void TearDown() override { base::resetSharedInstances(base::SharedScope::kApp); }
};
using ZQUncaughtExceptionTest = AppStart;
using ZqLocationTest = AppStart;

// The presenter queues two clicks on the handler's run loop, index 1 and then 0. The handler must
// keep running until 0 arrives and then rethrow the exception with its original name and reason.
TEST_F(ZQUncaughtExceptionTest, WaitsForQuitThenRaisesAgain) {
  std::vector<ZQUncaughtException::Alert> shown;
  ZQUncaughtException::setAlertPresenter(
      [&](const ZQUncaughtException::Alert& alert, std::function<void(long)> clicked) {
        shown.push_back(alert);
        // "继续" first, "退出" on a later pass of the handler's run loop.
        base::RunLoop::current()->perform([clicked] { clicked(1); }, base::kDefaultRunLoopMode);
        base::RunLoop::current()->perform([clicked] { clicked(0); }, base::kDefaultRunLoopMode);
      });
  base::LogCapture log;
  ZQUncaughtException handler;
  // The addresses string from the info dictionary is appended to the alert message after the
  // reason.
  auto info = base::Dictionary::create({{kUncaughtExceptionHandlerAddressesKey, "0x1 0x2"}});
  try {
    handler.handleException("NSRangeException", "index 3 beyond bounds", info);
    ADD_FAILURE() << "returned normally";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.name(), "NSRangeException");
    EXPECT_EQ(e.reason(), "index 3 beyond bounds");
  }
  EXPECT_TRUE(handler.dismissed());
  EXPECT_TRUE(log.contains("ssssssss"));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "抱歉，程序出现了异常");
  EXPECT_EQ(shown[0].message,
            "如果点击继续，程序有可能会出现其他的问题，建议您还是点击退出按钮并重新打开\n\n异常原因如下:"
            "\nindex 3 beyond "
            "bounds\n0x1 0x2");
  EXPECT_EQ(shown[0].cancelButton, "退出");
  EXPECT_EQ(shown[0].otherButton, "继续");
  EXPECT_LE(ZQUncaughtException::backtrace()->count(), 5u);
}

// A restart of the app forgets the presenter: the handler then quits without an alert.
TEST_F(ZQUncaughtExceptionTest, RestartForgetsThePresenter) {
  int shown = 0;
  ZQUncaughtException::setAlertPresenter(
      [&](const ZQUncaughtException::Alert&, std::function<void(long)> clicked) {
        ++shown;
        clicked(0);
      });
  // The reset happens after the presenter is set, so the handler sees none and throws without
  // showing anything.
  base::resetSharedInstances(base::SharedScope::kApp);
  ZQUncaughtException handler;
  EXPECT_THROW(handler.handleException("NSRangeException", "index 3 beyond bounds", nullptr),
               base::Exception);
  EXPECT_EQ(shown, 0);
}

// With no geocoder both calls return an empty string. With one, the first placemark's name and
// administrative area are logged, while the return value stays empty.
TEST_F(ZqLocationTest, AnswersEmptyAndLogsTheFirstPlace) {
  base::LogCapture log;
  EXPECT_EQ(ZqLocation::addressWithLatitude(31.2, 121.5), "");
  EXPECT_TRUE(log.contains("No results were returned."));
  ZqLocation::setGeocoder([](ZqCoordinate c, ZqLocation::Answer answer) {
    EXPECT_DOUBLE_EQ(c.latitude, 31.2);
    ZqPlacemark place;
    place.name = "外滩";
    place.administrativeArea = "上海市";
    answer({place}, nullptr);
  });
  EXPECT_EQ(ZqLocation::addressWithCoordinate({31.2, 121.5}), "");
  EXPECT_TRUE(log.contains("111111111city = 外滩"));
  EXPECT_TRUE(log.contains("city = 上海市"));
}

TEST_F(ZqLocationTest, RestartForgetsTheGeocoder) {
  int asked = 0;
  ZqLocation::setGeocoder([&](ZqCoordinate, ZqLocation::Answer) { ++asked; });
  // The reset drops the geocoder, so it is never asked and the no-result line is logged instead.
  base::resetSharedInstances(base::SharedScope::kApp);
  base::LogCapture log;
  EXPECT_EQ(ZqLocation::addressWithLatitude(31.2, 121.5), "");
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(log.contains("No results were returned."));
}

}  // namespace
