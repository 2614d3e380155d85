// Incremental PNG and JPEG decoding with libpng's progressive reader and libjpeg-turbo's suspending
// data source (buffered-image mode for progressive JPEGs).
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <bit>
#include <new>
#include <span>
#include <string>

#include "platform/ui/image_incremental.h"
#include "platform/ui/image_rows.h"

namespace ui {
namespace detail {
uint32_t packPremultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
}  // namespace detail

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr char kJpegSignature[] = "\xFF\xD8\xFF";

// The state both formats keep, and its accessors.
class DecoderBase : public IncrementalImageDecoder {
 public:
  explicit DecoderBase(size_t maxBytes) : maxBytes_(maxBytes) {}
  ImageDecodeError error() const override { return error_; }
  int pixelWidth() const override { return width_; }
  int pixelHeight() const override { return height_; }
  bool isComplete() const override { return complete_; }

 protected:
  // After a library error (a longjmp back to append()): Corrupt unless a cause was set already.
  ImageDecodeError failed() {
    if (error_ == ImageDecodeError::None) error_ = ImageDecodeError::Corrupt;
    return error_;
  }
  bool done() const { return error_ != ImageDecodeError::None || complete_; }
  // `pixels` as an image; none when the memory for it is not there.
  static ImagePtr imageOf(int width, int rows, double scale, std::optional<Pixels> pixels, bool alpha) {
    if (!pixels) return nullptr;
    try {
      return Image::create(width, rows, scale, std::move(*pixels), alpha);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  const size_t maxBytes_;
  detail::RowBitmap bitmap_;  // grows with the rows decoded
  int width_ = 0, height_ = 0, rows_ = 0;
  bool complete_ = false;
  ImageDecodeError error_ = ImageDecodeError::None;
};

// ---- JPEG ----

class JpegDecoder final : public DecoderBase {
 public:
  explicit JpegDecoder(size_t maxBytes) : DecoderBase(maxBytes) {
    cinfo_.err = jpeg_std_error(&err_.mgr);
    err_.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<Err*>(c->err)->jump, 1); };
    err_.mgr.output_message = [](j_common_ptr) {};
    err_.mgr.emit_message = detail::jpegCutIsAnError;
    // Making the decompressor allocates; without that memory the decoder is failed from the start.
    if (setjmp(err_.jump)) {
      error_ = ImageDecodeError::OutOfMemory;
      return;
    }
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    src_.init_source = [](j_decompress_ptr) {};
    // No more bytes yet: suspend; libjpeg backs up to the start of the unit it could not finish.
    src_.fill_input_buffer = [](j_decompress_ptr) -> boolean { return FALSE; };
    src_.skip_input_data = [](j_decompress_ptr c, long count) {
      auto* self = static_cast<JpegDecoder*>(c->client_data);
      if (count <= 0) return;
      size_t n = static_cast<size_t>(count);
      size_t now = std::min(n, c->src->bytes_in_buffer);
      c->src->next_input_byte += now;
      c->src->bytes_in_buffer -= now;
      self->pendingSkip_ += n - now;
    };
    src_.resync_to_restart = jpeg_resync_to_restart;
    src_.term_source = [](j_decompress_ptr) {};
    src_.next_input_byte = nullptr;
    src_.bytes_in_buffer = 0;
    cinfo_.src = &src_;
    cinfo_.client_data = this;
  }
  ~JpegDecoder() override {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }

  ImageDecodeError append(std::string_view bytes) override {
    if (done()) return error_;
    // Bytes before the resume point are never read again.
    size_t consumed =
        src_.next_input_byte
            ? static_cast<size_t>(src_.next_input_byte - reinterpret_cast<const JOCTET*>(data_.data()))
            : 0;
    data_.erase(0, consumed);
    try {
      data_.append(bytes);
    } catch (const std::bad_alloc&) {
      error_ = ImageDecodeError::OutOfMemory;
      return error_;
    }
    size_t skip = std::min(pendingSkip_, data_.size());
    pendingSkip_ -= skip;
    src_.next_input_byte = reinterpret_cast<const JOCTET*>(data_.data()) + skip;
    src_.bytes_in_buffer = data_.size() - skip;
    if (setjmp(err_.jump)) {
      // libjpeg's own limits: its whole-image buffers past the bitmap limit, or its memory gone.
      if (err_.mgr.msg_code == JERR_NO_BACKING_STORE && error_ == ImageDecodeError::None)
        error_ = ImageDecodeError::TooLarge;
      if (err_.mgr.msg_code == JERR_OUT_OF_MEMORY && error_ == ImageDecodeError::None)
        error_ = ImageDecodeError::OutOfMemory;
      return failed();
    }
    run();
    return error_;
  }
  ImagePtr partialImage(double scale) const override {
    if (rows_ == 0) return nullptr;
    return imageOf(width_, rows_, scale, bitmap_.copyRows(size_t(rows_)), false);
  }

 private:
  enum class Stage { Header, Start, Rows, Scans, Done };
  struct Err {
    jpeg_error_mgr mgr;
    jmp_buf jump;
  };

  // Runs as far as the bytes allow; libjpeg errors longjmp to append().
  void run() {
    if (stage_ == Stage::Header) {
      if (jpeg_read_header(&cinfo_, TRUE) == JPEG_SUSPENDED) return;
      // Straight into the bitmap's native-endian ARGB words, with an opaque alpha byte.
      cinfo_.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
      if (!detail::fitJpegOutput(cinfo_, maxBytes_)) {
        error_ = ImageDecodeError::TooLarge;
        return;
      }
      width_ = static_cast<int>(cinfo_.output_width);
      height_ = static_cast<int>(cinfo_.output_height);
      bitmap_ = detail::RowBitmap(cinfo_.output_width, cinfo_.output_height);
      progressive_ = jpeg_has_multiple_scans(&cinfo_);
      cinfo_.buffered_image = progressive_ ? TRUE : FALSE;
      stage_ = Stage::Start;
    }
    if (stage_ == Stage::Start) {
      if (!jpeg_start_decompress(&cinfo_)) return;
      if (!checkedPixelCount(cinfo_.output_width, cinfo_.output_height, maxBytes_) ||
          cinfo_.output_components != 4 || int(cinfo_.output_width) != width_ ||
          int(cinfo_.output_height) != height_) {
        error_ = ImageDecodeError::TooLarge;
        return;
      }
      stage_ = progressive_ ? Stage::Scans : Stage::Rows;
    }
    if (stage_ == Stage::Rows) {
      while (cinfo_.output_scanline < cinfo_.output_height) {
        if (!bitmap_.ensureRows(size_t(cinfo_.output_scanline) + 1, false)) {
          error_ = ImageDecodeError::OutOfMemory;
          return;
        }
        JSAMPROW row = reinterpret_cast<JSAMPROW>(bitmap_.row(cinfo_.output_scanline));
        if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) return;
        rows_ = static_cast<int>(cinfo_.output_scanline);
      }
      finish();
      return;
    }
    if (stage_ == Stage::Scans) {
      // Shows the newest complete scan once per call: every scan shown costs a whole pass.
      int show = 0;
      for (;;) {
        int r = jpeg_consume_input(&cinfo_);
        if (r == JPEG_SUSPENDED) break;
        if (r == JPEG_REACHED_EOI) {
          show = cinfo_.input_scan_number;
          break;
        }
        if (r == JPEG_REACHED_SOS && cinfo_.input_scan_number - 1 > shownScan_)
          show = cinfo_.input_scan_number - 1;
      }
      if (show > shownScan_ && !outputScan(show)) return;
      if (jpeg_input_complete(&cinfo_)) finish();
    }
  }

  // The scan is complete, so reading it back never needs more input. The bitmap is made at the first
  // complete scan, whose bytes are there.
  bool outputScan(int scan) {
    if (!bitmap_.ensureRows(size_t(height_), true)) {
      error_ = ImageDecodeError::OutOfMemory;
      return false;
    }
    jpeg_start_output(&cinfo_, scan);
    while (cinfo_.output_scanline < cinfo_.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(bitmap_.row(cinfo_.output_scanline));
      if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) break;
    }
    jpeg_finish_output(&cinfo_);
    shownScan_ = scan;
    rows_ = height_;
    return true;
  }

  void finish() {
    complete_ = true;
    stage_ = Stage::Done;
    rows_ = height_;
    data_.clear();
    data_.shrink_to_fit();
    src_.next_input_byte = nullptr;
    src_.bytes_in_buffer = 0;
  }

  jpeg_decompress_struct cinfo_{};
  Err err_{};
  jpeg_source_mgr src_{};
  std::string data_;
  size_t pendingSkip_ = 0;
  Stage stage_ = Stage::Header;
  bool progressive_ = false;
  int shownScan_ = 0;
  bool created_ = false;
};

// ---- PNG ----

class PngDecoder final : public DecoderBase {
 public:
  explicit PngDecoder(size_t maxBytes) : DecoderBase(maxBytes) {
    png_ = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
      error_ = ImageDecodeError::Corrupt;
      return;
    }
    // The size is judged in onInfo, before any bitmap exists, so that it fails as TooLarge.
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_progressive_read_fn(png_, this, onInfo, onRow, onEnd);
  }
  ~PngDecoder() override {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }

  ImageDecodeError append(std::string_view bytes) override {
    if (done()) return error_;
    if (setjmp(png_jmpbuf(png_))) return failed();
    png_process_data(png_, info_, reinterpret_cast<png_bytep>(const_cast<char*>(bytes.data())), bytes.size());
    return error_;
  }
  ImagePtr partialImage(double scale) const override {
    if (rows_ == 0) return nullptr;
    // The rows hold RGBA bytes as libpng writes them; the copy is packed in place.
    auto px = bitmap_.copyRows(size_t(rows_));
    if (px)
      for (uint32_t& word : std::span(px->data(), px->size())) {
        uint8_t p[4];
        std::memcpy(p, &word, 4);
        word = detail::packPremultiplied(p[0], p[1], p[2], p[3]);
      }
    return imageOf(width_, rows_, scale, std::move(px), alpha_ || (interlaced_ && !complete_));
  }

 private:
  static PngDecoder& self(png_structp png) { return *static_cast<PngDecoder*>(png_get_progressive_ptr(png)); }

  static void onInfo(png_structp png, png_infop info) {
    PngDecoder& d = self(png);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!checkedPixelCount(w, h, d.maxBytes_)) {
      d.error_ = ImageDecodeError::TooLarge;
      png_error(png, "too large");
    }
    int colorType = png_get_color_type(png, info);
    d.alpha_ = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    d.interlaced_ = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    (void)png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{w} * 4) png_error(png, "unexpected format");
    d.width_ = static_cast<int>(w);
    d.height_ = static_cast<int>(h);
    d.passesDone_ = d.interlaced_ ? 0 : 7;
    // No pixel yet: the rows come with their bytes.
    d.bitmap_ = detail::RowBitmap(w, h);
  }

  // The rows up to `rows` held, cleared (an interlaced picture's pixels not yet decoded are clear);
  // a failed allocation fails the decode through libpng's error road, never by a throw.
  static void holdRows(png_structp png, PngDecoder& d, size_t rows) {
    if (d.bitmap_.ensureRows(rows, true)) return;
    d.error_ = ImageDecodeError::OutOfMemory;
    png_error(png, "out of memory");
  }

  static void onRow(png_structp png, png_bytep row, png_uint_32 y, int pass) {
    PngDecoder& d = self(png);
    if (!row || y >= png_uint_32(d.height_)) return;
    // A row of a later pass: the earlier passes are complete, and the whole picture shows.
    const bool laterPass = d.interlaced_ && pass > d.passesDone_;
    holdRows(png, d, laterPass ? size_t(d.height_) : size_t(y) + 1);
    png_progressive_combine_row(png, reinterpret_cast<png_bytep>(d.bitmap_.row(y)), row);
    if (!d.interlaced_) {
      d.rows_ = static_cast<int>(y) + 1;
    } else if (laterPass) {
      d.passesDone_ = pass;
      d.rows_ = d.height_;
    }
  }

  static void onEnd(png_structp png, png_infop) {
    PngDecoder& d = self(png);
    // libpng's progressive reader ends at the end chunk even when the image data stopped short of the
    // last row: the picture is whole only when its reader went past the last row (of the last pass).
    const bool whole = d.interlaced_ ? png_get_current_pass_number(png) > 6
                                     : png_get_current_row_number(png) >= png_uint_32(d.height_);
    if (!whole) png_error(png, "cut short");
    holdRows(png, d, size_t(d.height_));
    d.complete_ = true;
    d.rows_ = d.height_;
    d.passesDone_ = 7;
  }

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int passesDone_ = 0;
  bool alpha_ = false, interlaced_ = false;
};

// Holds the first bytes until the signature tells the format.
class SniffingDecoder final : public IncrementalImageDecoder {
 public:
  explicit SniffingDecoder(size_t maxBytes) : maxBytes_(maxBytes) {}
  ImageDecodeError append(std::string_view bytes) override {
    if (inner_) return inner_->append(bytes);
    if (error_ != ImageDecodeError::None) return error_;
    try {
      return sniff(bytes);
    } catch (const std::bad_alloc&) {
      inner_.reset();
      error_ = ImageDecodeError::OutOfMemory;
      return error_;
    }
  }
  ImageDecodeError error() const override { return inner_ ? inner_->error() : error_; }
  int pixelWidth() const override { return inner_ ? inner_->pixelWidth() : 0; }
  int pixelHeight() const override { return inner_ ? inner_->pixelHeight() : 0; }
  bool isComplete() const override { return inner_ && inner_->isComplete(); }
  ImagePtr partialImage(double scale) const override {
    return inner_ ? inner_->partialImage(scale) : nullptr;
  }

 private:
  ImageDecodeError sniff(std::string_view bytes) {
    head_.append(bytes);
    auto matches = [&](std::string_view sig) {
      size_t n = std::min(sig.size(), head_.size());
      return head_.compare(0, n, sig.substr(0, n)) == 0;
    };
    const std::string_view png(kPngSignature, 8), jpeg(kJpegSignature, 3);
    if (head_.size() >= png.size() && matches(png)) {
      inner_ = std::make_unique<PngDecoder>(maxBytes_);
    } else if (head_.size() >= jpeg.size() && matches(jpeg)) {
      inner_ = std::make_unique<JpegDecoder>(maxBytes_);
    } else if (!matches(png) && !matches(jpeg)) {
      error_ = ImageDecodeError::UnknownFormat;
      return error_;
    } else {
      return error_;  // too few bytes to tell yet
    }
    std::string head = std::move(head_);
    return inner_->append(head);
  }

  const size_t maxBytes_;
  std::string head_;
  std::unique_ptr<IncrementalImageDecoder> inner_;
  ImageDecodeError error_ = ImageDecodeError::None;
};

}  // namespace

std::unique_ptr<IncrementalImageDecoder> IncrementalImageDecoder::create(size_t maxDecodedBytes) {
  return std::make_unique<SniffingDecoder>(std::min(maxDecodedBytes, kMaxDecodedImageBytes));
}

}  // namespace ui
