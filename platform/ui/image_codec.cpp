// PNG and JPEG decoding and encoding for ui::Image with libpng and libjpeg-turbo.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <new>

#include "platform/ui/image.h"
#include "platform/ui/image_rows.h"

namespace ui {
namespace detail {

bool acceptableSize(uint64_t w, uint64_t h) {
  return checkedPixelCount(w, h).has_value();
}

uint32_t packPremultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  auto pm = [a](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
  return (uint32_t{a} << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b);
}

void unpack(uint32_t px, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) {
  a = px >> 24;
  auto un = [a](uint32_t c) -> uint8_t {
    return a ? static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)) : 0;
  };
  r = un((px >> 16) & 0xFF), g = un((px >> 8) & 0xFF), b = un(px & 0xFF);
}

bool RowBitmap::ensureRows(size_t rows, bool cleared) noexcept {
  rows = std::min(rows, height_);
  if (rows <= held_) return true;
  if (rows > capacity_) {
    // Doubling keeps the copies to about one bitmap in all; the last step stops at the height, so a
    // finished bitmap is exactly its size.
    const size_t grown = std::min(height_, std::max({rows, 2 * capacity_, size_t{16}}));
    auto more = Pixels::allocate(grown * width_, false);
    if (!more) return false;
    if (held_) std::memcpy(more->data(), pixels_.data(), held_ * width_ * sizeof(uint32_t));
    pixels_ = std::move(*more);
    capacity_ = grown;
  }
  if (cleared) std::memset(row(held_), 0, (rows - held_) * width_ * sizeof(uint32_t));
  held_ = rows;
  return true;
}

std::optional<Pixels> RowBitmap::copyRows(size_t rows) const noexcept {
  rows = std::min(rows, held_);
  auto copy = Pixels::allocate(rows * width_, false);
  if (copy && rows) std::memcpy(copy->data(), pixels_.data(), rows * width_ * sizeof(uint32_t));
  return copy;
}

Pixels RowBitmap::take() {
  held_ = capacity_ = 0;
  return std::move(pixels_);
}

bool fitJpegOutput(jpeg_decompress_struct& cinfo, size_t maxBytes) {
  if (cinfo.image_width > kMaxImageSide || cinfo.image_height > kMaxImageSide) return false;
  // libjpeg asks for more than this only for whole-image buffers, and then fails the decode.
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min(maxBytes, kMaxDecodedImageBytes));
  for (unsigned m = 8; m >= 1; --m) {
    cinfo.scale_num = m;
    cinfo.scale_denom = 8;
    jpeg_calc_output_dimensions(&cinfo);
    if (checkedPixelCount(cinfo.output_width, cinfo.output_height, maxBytes)) return true;
  }
  return false;
}

namespace {

struct PngReader {
  const uint8_t* data;
  size_t size, pos;
};

void pngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (n > r->size - r->pos) png_error(png, "truncated");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

void pngWarning(png_structp, png_const_charp) {}
void pngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

ImagePtr decodePNG(const base::Data& data, double scale, size_t maxBytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return nullptr;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  PngReader reader{data.bytes(), data.size(), 0};
  // Everything that owns memory is made before setjmp and freed on both paths: a longjmp skips
  // destructors.
  auto* bitmap = new (std::nothrow) RowBitmap;
  if (!bitmap) {
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  if (setjmp(png_jmpbuf(png))) {
    delete bitmap;
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  png_set_read_fn(png, &reader, pngRead);
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!checkedPixelCount(w, h, maxBytes)) png_error(png, "too large");
  int colorType = png_get_color_type(png, info);
  bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{w} * 4) png_error(png, "unexpected format");
  // The RGBA bytes of each row go straight into the bitmap's words and are packed in place at the
  // end; the bitmap grows with the rows read (an interlaced picture's first pass reaches its last row).
  *bitmap = RowBitmap(w, h);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) {
      if (!bitmap->ensureRows(size_t{y} + 1, false)) png_error(png, "out of memory");
      png_read_row(png, reinterpret_cast<png_bytep>(bitmap->row(y)), nullptr);
    }
  png_read_end(png, nullptr);
  Pixels pixels = bitmap->take();
  delete bitmap;
  png_destroy_read_struct(&png, &info, nullptr);
  uint32_t* words = pixels.data();
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint8_t p[4];
    std::memcpy(p, words + i, 4);
    words[i] = packPremultiplied(p[0], p[1], p[2], p[3]);
  }
  return Image::create(static_cast<int>(w), static_cast<int>(h), scale, std::move(pixels), alpha);
}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void jpegSilence(j_common_ptr) {}

}  // namespace

void jpegCutIsAnError(j_common_ptr cinfo, int level) {
  if (level < 0 && (cinfo->err->msg_code == JWRN_HIT_MARKER || cinfo->err->msg_code == JWRN_JPEG_EOF))
    (*cinfo->err->error_exit)(cinfo);
}

namespace {

// The bytes ended without an end marker. A progressive picture may then lack whole scans, which
// libjpeg would not notice: it is cut. A baseline one is given the marker: a row that needed more bits
// then runs into it and fails (jpegCutIsAnError), while the decoder's read-ahead past its last row
// does not.
boolean jpegEndOfData(j_decompress_ptr cinfo) {
  if (cinfo->progressive_mode) {
    cinfo->err->msg_code = JERR_INPUT_EOF;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  static const unsigned char kEnd[2] = {0xFF, JPEG_EOI};
  cinfo->src->next_input_byte = kEnd;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

ImagePtr decodeJPEG(const base::Data& data, double scale, size_t maxBytes) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.output_message = jpegSilence;
  err.mgr.emit_message = jpegCutIsAnError;
  auto* bitmap = new (std::nothrow) RowBitmap;
  if (!bitmap) return nullptr;
  if (setjmp(err.jump)) {
    delete bitmap;
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.bytes(), static_cast<unsigned long>(data.size()));
  cinfo.src->fill_input_buffer = jpegEndOfData;
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) longjmp(err.jump, 1);
  // Straight into the bitmap's native-endian ARGB words with an opaque alpha byte (already
  // premultiplied), so no pass over the pixels follows.
  cinfo.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  if (!fitJpegOutput(cinfo, maxBytes)) longjmp(err.jump, 1);
  jpeg_start_decompress(&cinfo);
  const unsigned w = cinfo.output_width, h = cinfo.output_height;
  if (cinfo.output_components != 4 || !checkedPixelCount(w, h, maxBytes)) longjmp(err.jump, 1);
  // Every row is written below (a short read fails the decode), so the rows are not cleared first.
  *bitmap = RowBitmap(w, h);
  while (cinfo.output_scanline < h) {
    if (!bitmap->ensureRows(size_t{cinfo.output_scanline} + 1, false)) longjmp(err.jump, 1);
    JSAMPROW rp = reinterpret_cast<JSAMPROW>(bitmap->row(cinfo.output_scanline));
    if (jpeg_read_scanlines(&cinfo, &rp, 1) != 1) longjmp(err.jump, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  Pixels pixels = bitmap->take();
  delete bitmap;
  return Image::create(static_cast<int>(w), static_cast<int>(h), scale, std::move(pixels), false);
}

void pngWrite(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void pngFlush(png_structp) {}

}  // namespace

ImagePtr decodeImage(const base::Data& data, double scale, size_t maxDecodedBytes) {
  maxDecodedBytes = std::min(maxDecodedBytes, kMaxDecodedImageBytes);
  if (data.size() >= 8 && std::memcmp(data.bytes(), "\x89PNG\r\n\x1a\n", 8) == 0)
    return decodePNG(data, scale, maxDecodedBytes);
  if (data.size() >= 3 && std::memcmp(data.bytes(), "\xFF\xD8\xFF", 3) == 0)
    return decodeJPEG(data, scale, maxDecodedBytes);
  return nullptr;
}

}  // namespace detail

std::optional<size_t> checkedPixelCount(uint64_t width, uint64_t height, size_t maxBytes) {
  uint64_t count = 0;
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return std::nullopt;
  if (__builtin_mul_overflow(width, height, &count) || count > kMaxImagePixels) return std::nullopt;
  if (count > maxBytes / 4) return std::nullopt;
  return static_cast<size_t>(count);
}

std::optional<base::Data> pngRepresentation(const Image& image) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  const bool alpha = image.hasAlpha();
  const int channels = alpha ? 4 : 3;
  std::vector<uint8_t> rows(size_t(w) * h * channels);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    uint8_t r, g, b, a;
    detail::unpack(image.pixels()[i], r, g, b, a);
    uint8_t* p = rows.data() + i * channels;
    p[0] = r, p[1] = g, p[2] = b;
    if (alpha) p[3] = a;
  }
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::pngError, detail::pngWarning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::string* out = new std::string;
  std::vector<png_bytep> rowPointers(h);
  for (int y = 0; y < h; ++y) rowPointers[y] = rows.data() + size_t(y) * w * channels;
  if (!info || setjmp(png_jmpbuf(png))) {
    delete out;
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, out, detail::pngWrite, detail::pngFlush);
  png_set_IHDR(png, info, w, h, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, rowPointers[y]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  base::Data data(std::move(*out));
  delete out;
  return data;
}

std::optional<base::Data> jpegRepresentation(const Image& image, double quality) {
  // Computed before setjmp and never changed after it, so a longjmp cannot see a stale value.
  const int jpegQuality = !(quality >= 0) ? 0 : quality > 1 ? 100 : static_cast<int>(quality * 100 + 0.5);
  const int w = image.pixelWidth(), h = image.pixelHeight();
  jpeg_compress_struct cinfo;
  detail::JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = detail::jpegErrorExit;
  err.mgr.output_message = detail::jpegSilence;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row(size_t(w) * 3);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return std::nullopt;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, jpegQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t r, g, b, a;
      detail::unpack(image.pixels()[size_t(y) * w + x], r, g, b, a);
      // Transparent parts come out black, as a bitmap without alpha shows them.
      row[x * 3] = r * a / 255, row[x * 3 + 1] = g * a / 255, row[x * 3 + 2] = b * a / 255;
    }
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&cinfo, &rp, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  base::Data data(buffer, size);
  free(buffer);
  return data;
}

}  // namespace ui
