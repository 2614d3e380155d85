// What the QQ client hands back for a login is outside input: the URL it opens on the app's
// "rezevaz<app id>" scheme and the dictionary it leaves on the general or a named pasteboard. Neither
// may crash the kit, and a pending login must end in at most one outcome: success only with a token,
// an open id and an expiry still ahead; a second delivery of the same URL reaches no one.
// Input: the URL's text after the scheme up to the first line feed; the rest is the pasteboard's
// content: with the first byte's bit 0 set, "k=v&..." pairs archived as a dictionary of strings (so
// the fuzzer reaches the grant's fields quickly), else the archive bytes as they are.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "platform/base/clock.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/strings.h"
#include "platform/device/pasteboard.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"

using fuzz::check;

namespace {

constexpr const char* kAppId = "1104528960";
constexpr const char* kScheme = "rezevaz1104528960";

struct Recorder : RezevazLoginDelegate {
  void rezevazDidLogin() override { ++logins; }
  void rezevazDidNotLogin(bool) override { ++failures; }
  void rezevazDidNotNetWork() override { ++failures; }
  int logins = 0, failures = 0;
};

base::Data pasteboardBytes(const std::string& rest, bool pairs) {
  if (!pairs) return base::Data(rest);
  auto d = base::Dictionary::create();
  for (const auto& part : base::componentsSeparatedByString(rest, "&")) {
    const size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    d->setObject(base::Value(part.substr(eq + 1)), base::Value(part.substr(0, eq)));
  }
  return base::KeyedArchiver::archivedDataWithRootObject(base::Value::fromDictionary(d))
      .value_or(base::Data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t newline = input.find('\n');
  const std::string url = std::string(kScheme) + "://" + input.substr(0, newline);
  const base::Data bytes =
      pasteboardBytes(newline == std::string::npos ? std::string() : input.substr(newline + 1), data[0] & 1);

  // An unconfigured facade takes the session without registering anything or going to the network.
  auto oauth = RezevazOAuth::initWithAppId(std::string("not an id"), {});
  OpenApi::resetForTesting();
  OpenApi::registerApp(std::string(kAppId), {}, oauth->loginRoads());
  auto recorder = std::make_shared<Recorder>();
  OpenApi::setPendingLoginForTesting(recorder);
  const std::string type = std::string("com.rezevaz.") + kScheme;
  device::Pasteboard::general()->setData(bytes, type);
  device::Pasteboard::withName(type)->setData(bytes, "qzappDataType");

  OpenApi::handleOpenURL(url);
  check(recorder->logins + recorder->failures <= 1);
  if (recorder->logins == 1) {
    check(oauth->session().accessToken() && !oauth->session().accessToken()->empty());
    check(oauth->session().openId() && !oauth->session().openId()->empty());
    check(oauth->isSessionValid());
  }
  check(!OpenApi::hasPendingLogin() || recorder->logins + recorder->failures == 0);
  const int before = recorder->logins + recorder->failures;
  OpenApi::handleOpenURL(url);
  check(recorder->logins + recorder->failures == before);

  OpenApi::resetForTesting();
  device::Pasteboard::resetAll();
  return 0;
}
