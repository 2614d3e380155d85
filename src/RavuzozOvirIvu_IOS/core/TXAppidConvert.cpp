#include "src/RavuzozOvirIvu_IOS/core/TXAppidConvert.h"

#include <cstdio>
#include <cstring>

#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"

namespace {

struct Record {
  char connectionAppId[12];
  char mqqAppId[12];
};

// The record of the id last given; a restart of the app starts without one. ConnectionAppId() and
// MQQAppId() hand out pointers into it, so a dropped record is kept, never freed.
constinit base::SharedInstance<Record> gShared;

Record& record() {
  return *gShared.get([] { return base::keptWhenDropped(new Record{}); });
}

}  // namespace

const CTXAppidConvert::Pair* CTXAppidConvert::GetAppIdTable() {
  LW_DCHECK_MAIN_THREAD();
  // {mobile QQ id, connection app id}; not sorted; ends in {0, 0}.
  static const Pair arAppIdTable[] = {
      {624521252u, 100393032u},
      {400924063u, 201293u},
      {123456789u, 100383924u},
      {1094885638u, 100393105u},
      {0u, 0u},
  };
  return arAppIdTable;
}

int CTXAppidConvert::IsConnectionAppId(const char* text) {
  LW_DCHECK_MAIN_THREAD();
  if (!text) return 0;
  size_t length = std::strlen(text);
  if (length > 10) return 0;
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char digit = static_cast<unsigned char>(text[i] - '0');
    if (digit >= 10) return 0;
    value = value * 10 + digit;
  }
  // Ten digits reach past 32 bits; such an id would wrap into another id and scheme.
  return value <= UINT32_MAX ? 1 : 0;
}

int CTXAppidConvert::InitWithAppId(const char* text) {
  LW_DCHECK_MAIN_THREAD();
  Record& current = record();
  std::memset(&current, 0, sizeof current);
  if (!IsConnectionAppId(text)) return 0;
  uint32_t number = 0;
  for (const char* p = text; *p; ++p) number = number * 10 + static_cast<uint32_t>(*p - '0');
  uint32_t mapped = number;
  for (const Pair* pair = GetAppIdTable(); pair->connectionAppId != 0; ++pair) {
    if (pair->connectionAppId == number) {
      mapped = pair->mobileQQId;
      break;
    }
  }
  std::snprintf(current.connectionAppId, sizeof current.connectionAppId, "%u", number);
  std::snprintf(current.mqqAppId, sizeof current.mqqAppId, "QQ%08X", mapped);
  return 1;
}

const char* CTXAppidConvert::ConnectionAppId() {
  LW_DCHECK_MAIN_THREAD();
  return record().connectionAppId;
}

const char* CTXAppidConvert::MQQAppId() {
  LW_DCHECK_MAIN_THREAD();
  return record().mqqAppId;
}

bool TXAppidConvert::InitWithAppId(const std::optional<std::string>& appId) {
  LW_DCHECK_MAIN_THREAD();
  return CTXAppidConvert::InitWithAppId(appId ? appId->c_str() : nullptr) == 1;
}

std::optional<std::string> TXAppidConvert::GetConnectionAppId() const {
  LW_DCHECK_MAIN_THREAD();
  if (!*CTXAppidConvert::ConnectionAppId()) return std::nullopt;
  return std::string(CTXAppidConvert::ConnectionAppId());
}

std::optional<std::string> TXAppidConvert::GetMQQAppId() const {
  LW_DCHECK_MAIN_THREAD();
  if (!*CTXAppidConvert::ConnectionAppId()) return std::nullopt;
  return std::string(CTXAppidConvert::MQQAppId());
}
