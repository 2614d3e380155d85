#include "src/Config/WXUtil.h"

#include "platform/security/digest.h"

std::string WXUtil::md5(std::string_view text) {
  return security::hexUpper(security::md5(text));
}

std::string WXUtil::sha1(std::string_view text) {
  return security::hexLower(security::sha1(text));
}
