/*
 * Generates, in memory, the advertisement pictures that are named "<digits>-<digits>.png" with one
 * to four digits on each side of the dash. advertisementPicture checks the name, fills a 320 × 150
 * RGB image whose stripe colour comes from the CRC-32 of the name without ".png", deflates it with
 * zlib and joins the PNG signature, IHDR, IDAT and IEND. chunk frames each of those with put32's
 * big-endian integers.
 */
#include "tools/hotspot/ad_picture.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace hotspot {

namespace {

void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A PNG chunk is the big-endian data length, then the type and the data, then the CRC-32 of the
// type plus the data; the length is not part of that CRC.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

bool digitsOnly(std::string_view s) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<std::string> advertisementPicture(std::string_view name) {
  if (!name.ends_with(".png")) return std::nullopt;
  name.remove_suffix(4);
  size_t dash = name.find('-');
  if (dash == std::string_view::npos || !digitsOnly(name.substr(0, dash)) || !digitsOnly(name.substr(dash + 1)))
    return std::nullopt;

  // A diagonal band of a colour picked from the name over a light background, 320 × 150 pixels.
  uint32_t seed = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(name.data()), name.size()));
  // Each channel lands in 60..219, so the band never matches the pale background.
  const uint8_t r = 60 + seed % 160, g = 60 + (seed >> 8) % 160, b = 60 + (seed >> 16) % 160;
  const int width = 320, height = 150;
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (1 + width * 3));
  for (int y = 0; y < height; ++y) {
    // Every scanline starts with its own filter byte, so a row is 1 + 320 × 3 = 961 bytes.
    raw += '\0';  // filter: none
    for (int x = 0; x < width; ++x) {
      // The stripes are 40 pixels wide along x + y. For example, (0,0) through (39,0) are band and
      // (40,0) is background.
      bool band = ((x + y) / 40) % 2 == 0;
      raw += static_cast<char>(band ? r : 235);
      raw += static_cast<char>(band ? g : 240);
      raw += static_cast<char>(band ? b : 245);
    }
  }
  uLongf packedSize = compressBound(raw.size());
  std::vector<Bytef> packed(packedSize);
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6) != Z_OK)
    return std::nullopt;

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
  chunk(png, "IEND", "");
  return png;
}

}  // namespace hotspot
