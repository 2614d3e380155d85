#include "platform/security/keychain_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/security/openssl_util.h"
#include "platform/security/random.h"

namespace security::detail {
namespace {

constexpr std::string_view kMagic = "LWKC\x01";  // name and format version, authenticated too
constexpr size_t kKeyLength = 32, kNonceLength = 12, kTagLength = 16;
constexpr const char* kLockFileName = "keychain.lock";

enum class ReadResult { Ok, Missing, TooLarge, Failed };

// Reads a whole regular file without following a symbolic link, up to `limit` bytes. Non-blocking
// open: a FIFO planted under the name is refused instead of waiting for a writer. On Failed,
// *why says what went wrong.
ReadResult readFile(const std::filesystem::path& path, size_t limit, std::string* out, std::string* why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::Missing;
    *why = std::strerror(errno);
    return ReadResult::Failed;
  }
  struct stat st;
  ReadResult result = ReadResult::Failed;
  *why = "read error";
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    result = ReadResult::Failed;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    result = ReadResult::TooLarge;
  } else {
    out->assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < out->size()) {
      ssize_t n = ::read(fd, out->data() + got, out->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == out->size()) result = ReadResult::Ok;
  }
  ::close(fd);
  return result;
}

// Writes `bytes` to `path` whole, so readers see the old or the new file: through the platform's
// atomic write (which replaces only a regular file and removes what killed writes left), or, with
// `exclusive`, through a new 0600 file linked to the path, so an existing `path` is kept and the
// call fails. The temporary file's name has the atomic write's form, so its sweep finds a leftover.
bool writeFileAtomically(const std::filesystem::path& folder, const std::filesystem::path& path,
                         std::string_view bytes, bool exclusive) {
  if (!exclusive) return static_cast<bool>(base::files::writeAtomically(path.string(), bytes));
  auto file = base::files::TemporaryFile::create((folder / path.filename()).string());  // mode 0600
  if (!file) return false;
  const std::string& temp = file->path();
  const int fd = file->fd();
  bool ok = fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = file->closeForWriting() == 0 && ok;
  ok = ok && ::link(temp.c_str(), path.c_str()) == 0;
  ::unlink(temp.c_str());
  if (ok) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);  // makes the link itself durable; failure here loses nothing already written
      ::close(dir);
    }
  }
  return ok;
}

// A usable folder is a real folder (no symbolic link) owned by us that nobody else may write to.
bool folderIsUsable(const std::filesystem::path& folder) {
  struct stat st;
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> seal(std::string_view key, std::string_view plain) {
  if (plain.size() > kMaxStoreBytes) return std::nullopt;
  std::string out(kMagic);
  out += randomBytes(kNonceLength);
  size_t start = out.size();
  out.resize(start + plain.size() + kTagLength);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  Owned<EVP_CIPHER_CTX> ctx(checkedAlloc(EVP_CIPHER_CTX_new()));
  int n = 0, last = 0;
  if (!EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, ucharData(key), dst + kMagic.size()) ||
      !EVP_EncryptUpdate(ctx.get(), nullptr, &n, ucharData(kMagic), static_cast<int>(kMagic.size())) ||
      !EVP_EncryptUpdate(ctx.get(), dst + start, &n, ucharData(plain), static_cast<int>(plain.size())) ||
      !EVP_EncryptFinal_ex(ctx.get(), dst + start + n, &last) ||
      !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, dst + start + plain.size())) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> unseal(std::string_view key, std::string_view sealed) {
  if (sealed.size() < kMagic.size() + kNonceLength + kTagLength ||
      sealed.substr(0, kMagic.size()) != kMagic) {
    return std::nullopt;
  }
  std::string_view nonce = sealed.substr(kMagic.size(), kNonceLength);
  std::string_view body = sealed.substr(kMagic.size() + kNonceLength);
  std::string_view cipher = body.substr(0, body.size() - kTagLength);
  std::string tag(body.substr(cipher.size()));
  std::string plain(cipher.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(plain.data());
  Owned<EVP_CIPHER_CTX> ctx(checkedAlloc(EVP_CIPHER_CTX_new()));
  int n = 0, last = 0;
  if (!EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, ucharData(key), ucharData(nonce)) ||
      !EVP_DecryptUpdate(ctx.get(), nullptr, &n, ucharData(kMagic), static_cast<int>(kMagic.size())) ||
      !EVP_DecryptUpdate(ctx.get(), dst, &n, ucharData(cipher), static_cast<int>(cipher.size())) ||
      !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) ||
      EVP_DecryptFinal_ex(ctx.get(), dst + n, &last) <= 0) {
    return std::nullopt;  // wrong key, or the file was changed
  }
  return plain;
}

}  // namespace

StoreFile::~StoreFile() {
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

OSStatus StoreFile::open(bool forWriting) {
  std::error_code ec;
  if (forWriting && !std::filesystem::exists(folder_, ec)) {
    if (folder_.has_parent_path()) std::filesystem::create_directories(folder_.parent_path(), ec);
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return errSecNotAvailable;
  }
  struct stat st;
  if (!forWriting && lstat(folder_.c_str(), &st) != 0 && errno == ENOENT) return errSecSuccess;
  if (!folderIsUsable(folder_)) return errSecNotAvailable;
  lockFd_ = ::open(path(kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return errSecNotAvailable;
  while (flock(lockFd_, forWriting ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) return errSecNotAvailable;
  }
  // The folder is ours alone: what a writer killed midway left in it goes before the next write.
  if (forWriting) base::files::removeStaleTemporaryFiles(folder_.string(), false);
  return errSecSuccess;
}

StoreFile::KeyState StoreFile::loadKey() {
  switch (readFile(path(KeychainStore::kKeyFileName), kKeyLength + 1, &key_, &keyError_)) {
    case ReadResult::Missing:
      return KeyState::Missing;
    case ReadResult::TooLarge:
      return KeyState::Damaged;
    case ReadResult::Failed:
      return KeyState::Unreadable;
    case ReadResult::Ok:
      break;
  }
  return key_.size() == kKeyLength ? KeyState::Good : KeyState::Damaged;
}

OSStatus StoreFile::read(std::optional<std::string>* content) {
  content->reset();
  if (lockFd_ < 0) return errSecSuccess;  // no folder: nothing stored yet
  const std::filesystem::path store = path(KeychainStore::kStoreFileName);
  auto damaged = [&](const std::string& why) {
    base::log(base::LogLevel::Error, "keychain: the store " + store.string() + " is damaged (" + why + ")");
    return errSecDecode;
  };
  auto unavailable = [&](const std::filesystem::path& file, const std::string& why) {
    base::log(base::LogLevel::Error,
              "keychain: cannot read " + file.string() + ": " + why + "; left as it is");
    return errSecNotAvailable;
  };
  std::string sealed, why;
  switch (readFile(store, kMaxStoreBytes + 64, &sealed, &why)) {
    case ReadResult::Missing:
      return errSecSuccess;
    case ReadResult::TooLarge:
      return damaged("larger than the limit");
    case ReadResult::Failed:
      return unavailable(store, why);
    case ReadResult::Ok:
      break;
  }
  switch (loadKey()) {
    case KeyState::Good:
      break;
    case KeyState::Missing:
      return damaged("its device key is missing");
    case KeyState::Damaged:
      return damaged("its device key is damaged");
    case KeyState::Unreadable:
      return unavailable(path(KeychainStore::kKeyFileName), keyError_);
  }
  *content = unseal(key_, sealed);
  return *content ? errSecSuccess : damaged("it does not decrypt with the device key");
}

void StoreFile::setAside(const char* name) {
  std::filesystem::path from = path(name);
  std::filesystem::path to = from;
  to += KeychainStore::kSetAsideSuffix;
  ::rename(from.c_str(), to.c_str());  // a store that is not there needs no setting aside
}

void StoreFile::setAsideDamaged() {
  setAside(KeychainStore::kStoreFileName);
  if (loadKey() == KeyState::Damaged) setAside(KeychainStore::kKeyFileName);
}

OSStatus StoreFile::write(std::string_view content) {
  if (lockFd_ < 0) return errSecNotAvailable;
  switch (loadKey()) {
    case KeyState::Good:
      break;
    case KeyState::Unreadable:
      return errSecNotAvailable;
    case KeyState::Damaged:
      setAside(KeychainStore::kKeyFileName);
      [[fallthrough]];
    case KeyState::Missing: {
      std::string fresh = randomBytes(kKeyLength);
      // Exclusive: never replace a key that some other writer made meanwhile.
      bool made = writeFileAtomically(folder_, path(KeychainStore::kKeyFileName), fresh, true);
      if (!made || loadKey() != KeyState::Good) return errSecNotAvailable;
      break;
    }
  }
  std::optional<std::string> sealed = seal(key_, content);
  if (!sealed) return errSecAllocate;
  if (!writeFileAtomically(folder_, path(KeychainStore::kStoreFileName), *sealed, false))
    return errSecNotAvailable;
  return errSecSuccess;
}

}  // namespace security::detail
