// The cloud store's binary frames, both ways: the kit's reading of a storage server's upload and
// download answers, and the world's reading of an upload frame. Nothing may read past the bytes; an
// answer read as a status has a status of 0 to 2 and a body within the bytes (5 bytes for status 0);
// an error frame is 16 bytes after the magic; an upload frame read is written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "src/QQServices/WeiYunRequests.h"
#include "tools/hotspot/qq_openapi.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 * 1024 * 1024) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const WeiYunUploadAnswer answer = readWeiYunUploadAnswer(bytes);
  if (answer.kind == WeiYunUploadAnswer::Status) {
    check(answer.status <= 2);
    check(size >= 17);
    const uint32_t length = (uint32_t(data[12]) << 24) | (uint32_t(data[13]) << 16) |
                            (uint32_t(data[14]) << 8) | uint32_t(data[15]);
    check(length <= size - 16);
    if (answer.status == 0) check(length >= 5);
  }
  if (answer.kind == WeiYunUploadAnswer::ServerError) check(answer.error != 0);
  if (auto error = readWeiYunDownloadError(bytes)) check(size == 16 && data[0] == 0xAB && data[3] == 0x76);
  if (auto frame = hotspot::qqstorage::readUploadFrame(bytes)) {
    check(frame->key.size() == hotspot::qqstorage::kKeyFieldSize && frame->sha1.size() == 20);
    check(frame->chunk.size() == frame->length);
    check(makeWeiYunUploadFrame(frame->key, frame->sha1, frame->total, frame->offset, frame->chunk) == bytes);
  }
  if (size <= 4096) {
    if (auto decoded = hexDataFromString(bytes)) check(decoded->size() <= size / 2);
  }
  return 0;
}
