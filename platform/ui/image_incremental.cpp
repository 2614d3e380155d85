// Incremental PNG and JPEG decoding with libpng's progressive reader and libjpeg-turbo's suspending
// data source (buffered-image mode for progressive JPEGs).
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>

#include <bit>
#include <string>
#include <vector>

#include "platform/ui/image_incremental.h"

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

  int width_ = 0, height_ = 0, rows_ = 0;
  bool complete_ = false;
  ImageDecodeError error_ = ImageDecodeError::None;
};

// ---- JPEG ----

class JpegDecoder final : public DecoderBase {
 public:
  JpegDecoder() {
    cinfo_.err = jpeg_std_error(&err_.mgr);
    err_.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<Err*>(c->err)->jump, 1); };
    err_.mgr.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&cinfo_);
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
  ~JpegDecoder() override { jpeg_destroy_decompress(&cinfo_); }

  ImageDecodeError append(std::string_view bytes) override {
    if (done()) return error_;
    // Bytes before the resume point are never read again.
    size_t consumed =
        src_.next_input_byte
            ? static_cast<size_t>(src_.next_input_byte - reinterpret_cast<const JOCTET*>(data_.data()))
            : 0;
    data_.erase(0, consumed);
    data_.append(bytes);
    size_t skip = std::min(pendingSkip_, data_.size());
    pendingSkip_ -= skip;
    src_.next_input_byte = reinterpret_cast<const JOCTET*>(data_.data()) + skip;
    src_.bytes_in_buffer = data_.size() - skip;
    if (setjmp(err_.jump)) return failed();
    run();
    return error_;
  }
  ImagePtr partialImage(double scale) const override {
    if (rows_ == 0) return nullptr;
    std::vector<uint32_t> px(pixels_.begin(),
                             pixels_.begin() + static_cast<ptrdiff_t>(size_t(rows_) * width_));
    return Image::create(width_, rows_, scale, std::move(px), false);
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
      if (!checkedPixelCount(cinfo_.image_width, cinfo_.image_height)) {
        error_ = ImageDecodeError::TooLarge;
        return;
      }
      width_ = static_cast<int>(cinfo_.image_width);
      height_ = static_cast<int>(cinfo_.image_height);
      // Straight into the bitmap's native-endian ARGB words, with an opaque alpha byte.
      cinfo_.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
      progressive_ = jpeg_has_multiple_scans(&cinfo_);
      cinfo_.buffered_image = progressive_ ? TRUE : FALSE;
      stage_ = Stage::Start;
    }
    if (stage_ == Stage::Start) {
      if (!jpeg_start_decompress(&cinfo_)) return;
      auto count = checkedPixelCount(cinfo_.output_width, cinfo_.output_height);
      if (!count || cinfo_.output_components != 4 || int(cinfo_.output_width) != width_ ||
          int(cinfo_.output_height) != height_) {
        error_ = ImageDecodeError::TooLarge;
        return;
      }
      pixels_.assign(*count, 0);
      stage_ = progressive_ ? Stage::Scans : Stage::Rows;
    }
    if (stage_ == Stage::Rows) {
      while (cinfo_.output_scanline < cinfo_.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels_.data() + size_t(cinfo_.output_scanline) * width_);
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
      if (show > shownScan_) outputScan(show);
      if (jpeg_input_complete(&cinfo_)) finish();
    }
  }

  // The scan is complete, so reading it back never needs more input.
  void outputScan(int scan) {
    jpeg_start_output(&cinfo_, scan);
    while (cinfo_.output_scanline < cinfo_.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels_.data() + size_t(cinfo_.output_scanline) * width_);
      if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) break;
    }
    jpeg_finish_output(&cinfo_);
    shownScan_ = scan;
    rows_ = height_;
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
  std::vector<uint32_t> pixels_;
};

// ---- PNG ----

class PngDecoder final : public DecoderBase {
 public:
  PngDecoder() {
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
    std::vector<uint32_t> px(size_t(rows_) * width_);
    for (size_t i = 0; i < px.size(); ++i) {
      const uint8_t* p = rgba_.data() + i * 4;
      px[i] = detail::packPremultiplied(p[0], p[1], p[2], p[3]);
    }
    return Image::create(width_, rows_, scale, std::move(px), alpha_ || (interlaced_ && !complete_));
  }

 private:
  static PngDecoder& self(png_structp png) { return *static_cast<PngDecoder*>(png_get_progressive_ptr(png)); }

  static void onInfo(png_structp png, png_infop info) {
    PngDecoder& d = self(png);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    auto count = checkedPixelCount(w, h);
    if (!count) {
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
    d.rgba_.assign(*count * 4, 0);
  }

  static void onRow(png_structp png, png_bytep row, png_uint_32 y, int pass) {
    PngDecoder& d = self(png);
    if (!row || y >= png_uint_32(d.height_)) return;
    png_progressive_combine_row(png, d.rgba_.data() + size_t(y) * d.width_ * 4, row);
    if (!d.interlaced_) {
      d.rows_ = static_cast<int>(y) + 1;
    } else if (pass > d.passesDone_) {
      // A row of a later pass: the earlier passes are complete.
      d.passesDone_ = pass;
      d.rows_ = d.height_;
    }
  }

  static void onEnd(png_structp png, png_infop) {
    PngDecoder& d = self(png);
    d.complete_ = true;
    d.rows_ = d.height_;
    d.passesDone_ = 7;
  }

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int passesDone_ = 0;
  bool alpha_ = false, interlaced_ = false;
  std::vector<uint8_t> rgba_;
};

// Holds the first bytes until the signature tells the format.
class SniffingDecoder final : public IncrementalImageDecoder {
 public:
  ImageDecodeError append(std::string_view bytes) override {
    if (inner_) return inner_->append(bytes);
    if (error_ != ImageDecodeError::None) return error_;
    head_.append(bytes);
    auto matches = [&](std::string_view sig) {
      size_t n = std::min(sig.size(), head_.size());
      return head_.compare(0, n, sig.substr(0, n)) == 0;
    };
    const std::string_view png(kPngSignature, 8), jpeg(kJpegSignature, 3);
    if (head_.size() >= png.size() && matches(png)) {
      inner_ = std::make_unique<PngDecoder>();
    } else if (head_.size() >= jpeg.size() && matches(jpeg)) {
      inner_ = std::make_unique<JpegDecoder>();
    } else if (!matches(png) && !matches(jpeg)) {
      error_ = ImageDecodeError::UnknownFormat;
      return error_;
    } else {
      return error_;  // too few bytes to tell yet
    }
    std::string head = std::move(head_);
    return inner_->append(head);
  }
  ImageDecodeError error() const override { return inner_ ? inner_->error() : error_; }
  int pixelWidth() const override { return inner_ ? inner_->pixelWidth() : 0; }
  int pixelHeight() const override { return inner_ ? inner_->pixelHeight() : 0; }
  bool isComplete() const override { return inner_ && inner_->isComplete(); }
  ImagePtr partialImage(double scale) const override {
    return inner_ ? inner_->partialImage(scale) : nullptr;
  }

 private:
  std::string head_;
  std::unique_ptr<IncrementalImageDecoder> inner_;
  ImageDecodeError error_ = ImageDecodeError::None;
};

}  // namespace

std::unique_ptr<IncrementalImageDecoder> IncrementalImageDecoder::create() {
  return std::make_unique<SniffingDecoder>();
}

}  // namespace ui
