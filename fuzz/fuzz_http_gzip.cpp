// The client's gzip body handling on arbitrary bytes: HCDataDecompressor fed a reply body in one piece
// and split into pieces as a stream delivers it. Nothing may crash, and the outcome must not depend on
// the split: the same bytes come out, or both fail. A body that stops before its gzip member ends
// must never pass for a whole one in the one-shot form.
//
// Input: one flags byte, then the body. Flag bit 0 set: the body is first compressed (so inflate gets
// past the header into real deflate data) and then damaged at a position and with a mask taken from
// the next two bytes, or cut short (bit 1). Bits 2..7: the piece size for the split feeding.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"
#include "src/Libs/HCHTTP/transfer/HCDataDecompressor.h"

using fuzz::check;

namespace {

// Deflate expands at most about 1032:1; bounding the input keeps every run small and quick.
constexpr size_t kMaxBody = 16384;

struct Fed {
  std::optional<std::string> out;  // none on a coding error
  bool ended = false;
};

Fed feed(std::string_view body, size_t piece) {
  HCDataDecompressor d;
  check(d.setupStream() == nullptr);
  Fed r;
  r.out.emplace();
  for (size_t pos = 0; pos < body.size(); pos += piece) {
    std::string_view chunk = body.substr(pos, piece);
    base::ErrorPtr error;
    auto got = d.uncompressBytes(chunk.data(), chunk.size(), &error);
    if (!got) {
      check(error != nullptr);
      check(error->code() == 11);
      r.out.reset();
      break;
    }
    r.out->append(*got);
  }
  r.ended = d.streamEnded();
  check(d.closeStream() == nullptr || !r.out);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t flags = data[0];
  std::string body(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kMaxBody));

  if (flags & 1) {
    uint8_t at = body.size() > 0 ? static_cast<uint8_t>(body[0]) : 0;
    uint8_t mask = body.size() > 1 ? static_cast<uint8_t>(body[1]) : 0;
    auto compressed = HCDataCompressor::compressData(body, nullptr);
    check(compressed.has_value());
    // The undamaged form must come back exactly.
    auto back = HCDataDecompressor::uncompressData(*compressed, nullptr);
    check(back && *back == body);
    if (flags & 2) {
      compressed->resize(compressed->size() * at / 256);
    } else if (!compressed->empty()) {
      (*compressed)[at * compressed->size() / 256] ^= static_cast<char>(mask);
    }
    body = std::move(*compressed);
  }

  size_t piece = 1 + (flags >> 2);
  Fed whole = feed(body, body.size() + 1);
  Fed split = feed(body, piece);
  check(whole.out.has_value() == split.out.has_value());
  if (whole.out) {
    check(*whole.out == *split.out);
    check(whole.ended == split.ended);
  }

  base::ErrorPtr error;
  auto once = HCDataDecompressor::uncompressData(body, &error);
  if (body.empty()) {
    check(once && once->empty());
  } else if (whole.out && whole.ended) {
    check(once && *once == *whole.out);
  } else {
    check(!once && error && error->code() == 11);
  }
  return 0;
}
