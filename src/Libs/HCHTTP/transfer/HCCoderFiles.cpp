/*
 * Drives a zlib stream over memory or over a whole file. codeBytes feeds input in slices, hands
 * zlib free output, grows that output or drains it through an optional sink, and leaves the
 * deflate or inflate call itself to the step callback. codeFile opens the destination and then the
 * source and reads fixed chunks into the coder's code() callback, with a file writer as its sink.
 * It writes what each call answers, makes one extra call flagged last, then closes both files and
 * ends the coder.
 */
#include "src/Libs/HCHTTP/transfer/HCCoderFiles.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/net/errors.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"
#include "src/Libs/HCHTTP/transfer/HCPrivateFiles.h"

namespace hchttp::detail {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr size_t kMinGrowth = 16384;
// The largest slice of input or output given to zlib at once: 1 GiB, well within its 32-bit
// counts.
constexpr size_t kMaxSlice = size_t{1} << 30;
}  // namespace

size_t codingGrowth(size_t length) {
  return std::max(length / 2, kMinGrowth);
}

std::optional<std::string> codeBytes(z_stream_s& z, const void* bytes, size_t length, size_t initialSize,
                                     const std::function<ZStep(bool inputLeft)>& step, const CodeSink* sink) {
  const size_t growth = codingGrowth(length);
  std::string out(initialSize, '\0');
  size_t written = 0;
  // next_in is set once and zlib advances it itself; only avail_in is topped up below. Example: a
  // 3 GiB input goes in as three 1 GiB slices, each handed over once the last is used up.
  z.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
  size_t remaining = length;
  for (;;) {
    if (z.avail_in == 0 && remaining > 0) {
      z.avail_in = static_cast<uInt>(std::min(remaining, kMaxSlice));
      remaining -= z.avail_in;
    }
    // When the output is full and there is a sink with at least a chunk made, the bytes go to the
    // sink and the buffer is reused from its start. Otherwise the buffer grows by growth, so
    // without a sink it holds the whole result.
    if (written == out.size()) {
      if (sink && written >= kCoderFileChunk) {
        if (!(*sink)(std::string_view(out.data(), written))) return std::nullopt;
        written = 0;
      } else {
        out.resize(out.size() + growth);
      }
    }
    size_t room = std::min(out.size() - written, kMaxSlice);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + written);
    z.avail_out = static_cast<uInt>(room);
    ZStep next = step(remaining > 0);
    // The bytes made by this call are the room given minus what zlib left unused.
    written += room - z.avail_out;
    if (next == ZStep::Failed) return std::nullopt;
    if (next == ZStep::Done) break;
  }
  // Trims the unused tail, so the answer holds only the bytes made since the last hand-off to the
  // sink.
  out.resize(written);
  return out;
}

bool codeFile(const std::string& source, const std::string& destination, const FileCoder& coder,
              base::ErrorPtr* error) {
  // Every failure path returns through here, and the success path ends the coder below, so
  // coder.end() runs once on each way out.
  auto fail = [&](base::ErrorPtr e) {
    coder.end();
    if (error) *error = std::move(e);
    return false;
  };
  File out(openPrivateFile(destination, false));
  if (!out) {
    return fail(
        makeError(HCCompressionError, base::format("%@ of %@ failed because we were to create a file at %@",
                                                   coder.word, source, destination)));
  }
  if (!base::files::exists(source) || base::files::isDirectory(source)) {
    return fail(makeError(HCCompressionError,
                          base::format("%@ of %@ failed the file does not exist", coder.word, source)));
  }
  // A FIFO or a device at the source is refused, never waited on or read without end.
  auto opened = base::files::openRegularFile(source);
  // fdopen takes over the descriptor only when it succeeds; when it fails, the descriptor is
  // closed by hand below.
  File in(opened ? ::fdopen(*opened, "rb") : nullptr);
  if (!in) {
    // The errno comes from fdopen when the file opened, and otherwise from the open's own error.
    const int e = opened ? errno : static_cast<int>(opened.error()->code());
    if (opened) ::close(*opened);
    return fail(
        makeError(HCCompressionError,
                  base::format("%@ of %@ failed because we were unable to read from the source data file",
                               coder.word, source),
                  net::posixError(e)));
  }
  // Without the memory for its buffer the coding fails as a failed read does: let out, the exception
  // would leave the caller's road (a worker's inflation, a request's end) unfinished and the
  // destination file behind.
  std::vector<char> buffer;
  try {
    buffer.resize(kCoderFileChunk);
  } catch (const std::bad_alloc&) {
    return fail(
        makeError(HCCompressionError,
                  base::format("%@ of %@ failed because there was not enough memory", coder.word, source),
                  net::posixError(ENOMEM)));
  }
  bool writeFailed = false;
  int writeErrno = 0;
  // A failed write records its errno here, because the coder sees only false and would report an
  // error of its own.
  CodeSink sink = [&](std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size()) return true;
    writeFailed = true;
    writeErrno = errno;
    return false;
  };
  auto writeError = [&](int e) {
    return makeError(
        HCCompressionError,
        base::format("%@ of %@ failed because we were unable to write to the destination data file at &@",
                     coder.word, source, destination),
        net::posixError(e));
  };
  for (;;) {
    size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (std::ferror(in.get())) {
      return fail(
          makeError(HCCompressionError,
                    base::format("%@ of %@ failed because we were unable to read from the source data file",
                                 coder.word, source),
                    net::posixError(errno)));
    }
    // The end of the source still goes through the coder once, so the stream is always ended (or
    // found unfinished) rather than silently left open.
    bool last = n == 0;
    base::ErrorPtr codingError;
    auto coded = coder.code(buffer.data(), n, last, sink, &codingError);
    // This is checked before the coding error: a coder stopped by the sink failed because of the
    // write, and that is the error given.
    if (writeFailed) return fail(writeError(writeErrno));
    if (!coded) return fail(codingError);
    if (!coded->empty() && !sink(*coded)) return fail(writeError(writeErrno));
    if (last) break;
  }
  in.reset();
  // Both the flush and the close are tried. The errno reported is the flush's, or the close's when
  // only the close failed.
  bool flushed = std::fflush(out.get()) == 0;
  int flushErrno = errno;
  bool closed = std::fclose(out.release()) == 0;
  if (!closed && flushed) flushErrno = errno;
  if (!flushed || !closed) return fail(writeError(flushErrno));
  // The coder is ended directly rather than through fail, which would end it a second time.
  if (auto e = coder.end()) {
    if (error) *error = e;
    return false;
  }
  return true;
}

}  // namespace hchttp::detail
