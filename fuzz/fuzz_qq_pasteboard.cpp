// The QQ kit's pasteboards, written by another app: every reader takes the archive bounded and by the
// kit's allow-list, gives only the kit's own objects (or nothing), and a registration made over
// whatever was there keeps every record that read and adds or replaces exactly one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "platform/base/value.h"
#include "platform/device/pasteboard.h"
#include "src/QQApi/QQApiDatastore.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const base::Data bytes(data, size);
  for (const char* name : {kQQRegisterAppPluginPasteboard, kQQApiMessagePasteboard, kQQApiLargeDataPasteboard,
                           kQQAdItemsPasteboard})
    device::Pasteboard::withName(name)->setData(bytes, name);
  device::Pasteboard::general()->setData(bytes, kQQApiLargeDataPasteboard);

  if (auto message = QQApiDatastore::getApiMessage())
    check(!message->object || !message->object->className().empty());
  if (auto items = QQApiDatastore::getAdItemArray())
    for (const auto& item : *items) check(item != nullptr);
  (void)QQApiDatastore::getApiLargeData();
  (void)QQApiDatastore::getApiLargeDataByGeneralPastboard();

  const auto before = QQApiDatastore::getPluginMetadataArray();
  bool ours = false;
  for (const auto& r : before) ours = ours || r->bundleIdentifier == std::string("com.fuzz.app");
  auto record = std::make_shared<QQPluginMetadata>();
  record->bundleIdentifier = "com.fuzz.app";
  record->scheme = "QQ00000001";
  check(QQApiDatastore::registerWithMetadata(record) == 0);
  const auto after = QQApiDatastore::getPluginMetadataArray();
  check(after.size() == before.size() + (ours ? 0 : 1));
  return 0;
}
