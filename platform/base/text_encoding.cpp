#include "platform/base/text_encoding.h"

#include <unicode/ucnv.h>

#include <memory>
#include <new>

namespace base {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

}  // namespace

std::optional<std::string> convertText(std::string_view bytes, const char* to, const char* from) {
  if (!to || !from) return std::nullopt;
  if (bytes.empty()) return std::string();
  UErrorCode status = U_ZERO_ERROR;
  Converter target(ucnv_open(to, &status));
  Converter source(ucnv_open(from, &status));
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // One source byte gives at most 4 target bytes for the encodings in use (UTF-32 the widest). No
  // memory for them is a failure like ICU's own (a converter it cannot allocate).
  std::string out;
  try {
    out.resize(bytes.size() * 4 + 16);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  char* outStart = out.data();
  char* outPtr = outStart;
  const char* inPtr = bytes.data();
  UChar pivot[1024];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  ucnv_convertEx(target.get(), source.get(), &outPtr, outStart + out.size(), &inPtr,
                 bytes.data() + bytes.size(), pivot, &pivotSource, &pivotTarget, pivot + 1024, true, true,
                 &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(outPtr - outStart));
  return out;
}

}  // namespace base
