#pragma once
// Message digests and HMAC over OpenSSL.
//
// Bytes travel as std::string (any bytes, NUL included) in and out; a digest is its raw bytes
// (16 for MD5, 20 for SHA-1, 32 for SHA-256), which base::hexEncode prints. Texts are digested
// over exactly the bytes given: callers that want "the UTF-8 bytes up to the first NUL" cut there
// themselves.
//
// Functions are pure and may be called from any thread. A streaming object belongs to one thread
// at a time. Nothing here fails on any input: OpenSSL failing to digest bytes in memory (a broken
// library, exhausted memory) is logged and ends the process, rather than hand out a wrong digest.

#include <memory>
#include <string>
#include <string_view>

namespace security {

inline constexpr size_t kMd5Length = 16;
inline constexpr size_t kSha1Length = 20;
inline constexpr size_t kSha256Length = 32;

std::string md5(std::string_view bytes);
std::string sha1(std::string_view bytes);
std::string sha256(std::string_view bytes);
// HMAC-SHA1: 20 bytes. Any key length (longer keys are hashed first, as HMAC prescribes).
std::string hmacSha1(std::string_view key, std::string_view bytes);

// A digest computed over pieces: update() any number of times, then final(). final() answers
// the digest of everything given since construction (or since the last final()) and starts over.
// A moved-from object may only be assigned to or destroyed.
class StreamingDigest {
 public:
  StreamingDigest(StreamingDigest&&) noexcept;
  StreamingDigest& operator=(StreamingDigest&&) noexcept;
  ~StreamingDigest();

  void update(std::string_view bytes);
  std::string final();

 protected:
  enum class Algorithm { Md5, Sha1, Sha256 };
  explicit StreamingDigest(Algorithm algorithm);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class Md5 final : public StreamingDigest {
 public:
  Md5() : StreamingDigest(Algorithm::Md5) {}
};

class Sha1 final : public StreamingDigest {
 public:
  Sha1() : StreamingDigest(Algorithm::Sha1) {}
};

class Sha256 final : public StreamingDigest {
 public:
  Sha256() : StreamingDigest(Algorithm::Sha256) {}
};

}  // namespace security
