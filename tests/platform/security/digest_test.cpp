/*
 * Checks the MD5, SHA-1 and SHA-256 digests, HMAC-SHA1 and hex encoding against known-answer
 * vectors, computing each both in one call and through the streaming Md5, Sha1 and Sha256 objects
 * fed piece by piece. The streaming objects take update() any number of times and give the digest
 * from final(), which also resets them for reuse. The last test forks a child that exits while
 * detached threads are still hashing and watches it through a pidfd, so a hang at exit fails the
 * test instead of stalling it.
 */
#include "platform/security/digest.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/base/hex.h"

namespace {

using base::hexEncode;

// Turns each pair of hex digits into one byte; a trailing odd digit is dropped.
std::string unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// One input with its expected lowercase hex MD5 and SHA-1 digests.
struct Vector {
  std::string input;
  const char* md5;
  const char* sha1;
};

// MD5 from RFC 1321 appendix A.5; SHA-1 from FIPS 180 and its companion examples.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
     "32d10c7b8cf96570ca04ce37f2a19d84240d3a89"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f",
     "761c457bf73b14d27e9e9265c46f4b4dda11f940"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
     "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(Digest, KnownAnswersOneShotAndStreaming) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.input.substr(0, 20));
    EXPECT_EQ(hexEncode(security::md5(v.input)), v.md5);
    EXPECT_EQ(hexEncode(security::sha1(v.input)), v.sha1);
    // Pieces of 1, 63 and 64 bytes cross the 64-byte block boundary at every offset.
    for (size_t piece : {size_t{1}, size_t{63}, size_t{64}}) {
      // A million one-byte updates are skipped for the largest input, which the 63- and 64-byte
      // pieces still cover.
      if (piece == 1 && v.input.size() > 1000) continue;
      security::Md5 md5;
      security::Sha1 sha1;
      // substr clips the last piece at the end of the input, so a short tail is fed as it is.
      for (size_t at = 0; at < v.input.size(); at += piece) {
        md5.update(std::string_view(v.input).substr(at, piece));
        sha1.update(std::string_view(v.input).substr(at, piece));
      }
      // The streamed digest must match the one-shot answer for every piece size.
      EXPECT_EQ(hexEncode(md5.final()), v.md5) << piece;
      EXPECT_EQ(hexEncode(sha1.final()), v.sha1) << piece;
    }
  }
}

TEST(Digest, FinalStartsOver) {
  security::Md5 md5;
  // final() resets the state, so the bytes fed before it do not enter the next digest.
  md5.update("ignored");
  md5.final();
  md5.update("ab");
  md5.update("c");
  EXPECT_EQ(hexEncode(md5.final()), "900150983cd24fb0d6963f7d28e17f72");
  // A final() with nothing fed since gives the digest of the empty input, the first vector's MD5.
  EXPECT_EQ(hexEncode(md5.final()), "d41d8cd98f00b204e9800998ecf8427e");
  // A Sha1 returned by value keeps the "a" it was fed, so adding "bc" gives the digest of "abc".
  security::Sha1 moved = [] {
    security::Sha1 s;
    s.update("a");
    return s;
  }();
  moved.update("bc");
  EXPECT_EQ(hexEncode(moved.final()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digest, Sha256) {
  EXPECT_EQ(hexEncode(security::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexEncode(security::sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  security::Sha256 s;
  s.update("a");
  s.update("bc");
  // Two updates must give the same raw bytes as one call.
  EXPECT_EQ(s.final(), security::sha256("abc"));
}

// RFC 2202 section 3, all seven HMAC-SHA1 cases.
TEST(Digest, HmacSha1Rfc2202) {
  struct Case {
    std::string key, data;
    const char* mac;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  // Keys run from shorter than the 64-byte block up to 80 bytes in the last two cases, longer than
  // the block.
  for (const auto& c : cases) EXPECT_EQ(hexEncode(security::hmacSha1(c.key, c.data)), c.mac) << c.data;
  // An empty key is a key of zero bytes, not "no key".
  EXPECT_EQ(hexEncode(security::hmacSha1("", "")), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

TEST(Digest, HexCaseAndAllBytes) {
  // The explicit length keeps the leading NUL; lower case is the default.
  EXPECT_EQ(base::hexEncode(std::string("\x00\x7f\xab\xff", 4), base::HexCase::Upper), "007FABFF");
  EXPECT_EQ(base::hexEncode(std::string("\x00\x7f\xab\xff", 4)), "007fabff");
  EXPECT_EQ(base::hexEncode(""), "");
  // Bytes after a NUL are digested too.
  EXPECT_NE(security::md5(std::string("a\0b", 3)), security::md5("a"));
}

// A worker still hashing while the process exits (a cache write in flight when the app ends) must
// not crash or hang the exit: the digest state outlives the exit handlers.
TEST(Digest, WorkersStillHashingDoNotBreakTheProcessExit) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child starts four detached threads that hash without end, waits until all four are
  // running, then exits with them still inside md5.
  if (child == 0) {
    std::atomic<int> running{0};
    for (int i = 0; i < 4; ++i) {
      std::thread([&running] {
        running.fetch_add(1);
        for (;;) (void)security::md5("cache key");
      }).detach();
    }
    while (running.load() < 4) std::this_thread::yield();
    // std::exit runs the exit handlers and static destructors while the threads keep hashing.
    std::exit(0);
  }
  // A pidfd becomes readable when the child ends, so poll waits up to 30 s for the exit without a
  // busy loop.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  ASSERT_GE(pidfd, 0);
  pollfd ended{pidfd, POLLIN, 0};
  bool exited = ::poll(&ended, 1, 30'000) == 1;
  ::close(pidfd);
  // A hung child is killed so that waitpid below can reap it.
  if (!exited) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(exited) << "the process hung at exit";
  // Exit status 0 rules out a crash during exit as well as a hang.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
