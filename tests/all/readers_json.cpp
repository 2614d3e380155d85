// JSON, XML property lists and compressed replies: the readers of a server's replies (the back end's,
// the QQ and the Weibo kits') and of another app's XML lists.

#include <zlib.h>

#include "platform/base/inflation_bound.h"
#include "platform/base/plist.h"
#include "platform/base/value.h"
#include "src/Libs/HCHTTP/transfer/HCDataDecompressor.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/QQServices/RezevazRequest.h"
#include "src/WeiboSDK/core/WBSDKBase64.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/network/WBHttpRequest.h"
#include "src/app/request/JsonResult.h"
#include "tests/all/outside_readers.h"

namespace {

// `levels` one-member arrays around an empty object, many times over, about `size` bytes.
std::string nestedArrays(size_t size, size_t levels = 10) {
  const std::string one = std::string(levels, '[') + "{}" + std::string(levels, ']');
  std::string text = "[";
  while (text.size() < size) text += one + ",";
  text.back() = ']';
  return text;
}

// <dict><key/><dict/></dict> many times over in an array.
std::string nestedDicts(size_t size) {
  std::string xml = "<plist><array>";
  while (xml.size() < size) xml += "<dict><key/><dict/></dict>";
  return xml + "</array></plist>";
}

std::string gzip(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A gzip reply of the nested shape about `size` bytes long (the text is a hundred times that).
std::string gzipReply(size_t size) {
  return gzip(nestedArrays(size * 100));
}

const bool registered = outside_readers::add({
    {"JSON_ReadOnly_NestedArrays", 1 << 20, [](size_t size) { return nestedArrays(size); },
     [](const std::string& bytes) { (void)JSONCodecDeserializing::objectFromJSONString(bytes); }, true},
    {"JSON_Mutable_NestedArrays", 1 << 20, [](size_t size) { return nestedArrays(size); },
     [](const std::string& bytes) { (void)JSONCodecDeserializing::mutableObjectFromJSONString(bytes); },
     true},
    {"JSON_Mutable_DeeplyNestedArrays", 1 << 20, [](size_t size) { return nestedArrays(size, 100); },
     [](const std::string& bytes) { (void)JSONCodecDeserializing::mutableObjectFromJSONString(bytes); },
     true},
    {"XMLPlist_NestedDicts", 1 << 20, nestedDicts,
     [](const std::string& bytes) { (void)base::plist::read(bytes); }, true},
    // The back end's replies: the HTTP client's body inflated by its default, then the result's read.
    {"BackEndReply_GzipJSON", 8 * 1024, gzipReply,
     [](const std::string& bytes) {
       auto text =
           HCDataDecompressor::uncompressData(bytes, nullptr, base::inflatedBytesAllowed(bytes.size()));
       (void)JsonResult::fromReply(200, text);
     },
     true},
    // The Weibo kit's replies: its own inflater, then its codec's mutable read.
    {"WeiboReply_GzipJSON", 8 * 1024, gzipReply,
     [](const std::string& bytes) {
       auto plain = WBSDKGZIP::wbsdk_gunzippedData(bytes, kWBHttpMaxReplyBytes);
       if (plain) (void)WBSDKJSONCodecDeserializing::weibosdk_mutableObjectFromWBSDKJSONData(*plain);
     },
     true},
    // The QQ kit's replies are read as they came (its connection offers no compression).
    {"QQReply_GzipJSON", 8 * 1024, gzipReply,
     [](const std::string& bytes) { (void)RezevazRequest::parseJsonResponse(base::Data(bytes)); }, true},
});

}  // namespace
