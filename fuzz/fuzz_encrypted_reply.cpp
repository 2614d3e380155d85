// Encrypted replies and Base64 from outside. The first byte chooses the road:
//  0: the bytes are a reply body; its "session" (when a string) is decrypted with the call's key,
//     as the log-in screen does;
//  1: the bytes are AES ciphertext (Base64-encoded here), so decryption reaches the padding and
//     UTF-8 checks;
//  else: the bytes are Base64 text, decoded strictly and leniently.
// Nothing may crash; decoded Base64 encodes back to text that decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/base/base64.h"
#include "src/Config/NSDataAES.h"
#include "src/app/request/JsonResult.h"

using fuzz::check;

namespace {

constexpr std::string_view kKey = "MDEyMzQ1Njc4OWFiY2RlZg==";  // Base64 of 16 bytes

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0]) {
    case 0: {
      auto result = JsonResult::fromReply(200, std::string(bytes));
      check(result != nullptr);
      const base::Value& session = result->data()["session"];
      if (session.isString()) (void)AES::AESDecrypt(session.str(), kKey);
      break;
    }
    case 1: {
      auto plain = AES::AESDecrypt(base::base64Encode(bytes), kKey);
      if (plain) {
        auto again = AES::AESEncrypt(*plain, kKey);
        check(again.has_value() && AES::AESDecrypt(*again, kKey) == plain);
      }
      break;
    }
    default:
      for (auto mode : {base::Base64Decoding::Strict, base::Base64Decoding::IgnoreUnknownCharacters}) {
        auto decoded = base::base64Decode(bytes, mode);
        if (!decoded) continue;
        check(base::base64Decode(base::base64Encode(*decoded)) == decoded);
      }
      (void)AES::AESDecrypt(bytes, kKey);
      (void)AES::AESDecrypt(kKey, bytes);
  }
  return 0;
}
