#include "platform/base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/base/sandbox.h"
#include "tests/support/temp_dir.h"

namespace base {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void TearDown() override { sandbox::setRoot(""); }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  testsupport::TempDir tmp_{"lw-files-test"};
  const std::string dir_ = tmp_.str();
};

TEST(PathStrings, FollowThePlatformRules) {
  struct Case {
    const char* path;
    const char* last;
    const char* deletingLast;
    const char* extension;
    const char* deletingExtension;
  };
  const Case cases[] = {
      {"/tmp/scratch.tiff", "scratch.tiff", "/tmp", "tiff", "/tmp/scratch"},
      {"/tmp/scratch", "scratch", "/tmp", "", "/tmp/scratch"},
      {"/tmp/", "tmp", "/", "", "/tmp"},
      {"/tmp/lock/", "lock", "/tmp", "", "/tmp/lock"},
      {"scratch///", "scratch", "", "", "scratch"},
      {"/", "/", "/", "", "/"},
      {"", "", "", "", ""},
      {"a.tar.gz", "a.tar.gz", "", "gz", "a.tar"},
      {"/dir.d/.profile", ".profile", "/dir.d", "", "/dir.d/.profile"},
      {"/dir.d/file", "file", "/dir.d", "", "/dir.d/file"},
      {"//a//b.txt/", "b.txt", "/a", "txt", "/a/b"},
      {"scratch..tiff", "scratch..tiff", "", "tiff", "scratch."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files::lastPathComponent(c.path), c.last);
    EXPECT_EQ(files::stringByDeletingLastPathComponent(c.path), c.deletingLast);
    EXPECT_EQ(files::pathExtension(c.path), c.extension);
    EXPECT_EQ(files::stringByDeletingPathExtension(c.path), c.deletingExtension);
  }
  EXPECT_EQ(files::stringByAppendingPathComponent("/tmp/", "a"), "/tmp/a");
  EXPECT_EQ(files::stringByAppendingPathComponent("/", "a"), "/a");
  EXPECT_EQ(files::stringByAppendingPathComponent("", "a/"), "a");
  EXPECT_EQ(files::stringByAppendingPathComponent("/tmp", ""), "/tmp");
  EXPECT_EQ(files::stringByAppendingPathComponent("/tmp", "/b//c"), "/tmp/b/c");
}

TEST_F(FilesTest, FoldersAndItems) {
  std::string deep = path("a/b/c");
  EXPECT_TRUE(files::createDirectory(deep));
  EXPECT_TRUE(files::createDirectory(deep));  // already there
  EXPECT_TRUE(files::isDirectory(deep));
  ErrorPtr error = files::createDirectory(path("x/y"), false).error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kPOSIXErrorDomain);
  EXPECT_EQ(error->code(), ENOENT);

  ASSERT_TRUE(files::writeAtomically(path("a/one.txt"), std::string_view("1")));
  ASSERT_TRUE(files::writeAtomically(path("a/b/two.txt"), std::string_view("22")));
  EXPECT_TRUE(files::exists(path("a/one.txt")));
  EXPECT_FALSE(files::isDirectory(path("a/one.txt")));
  EXPECT_EQ(*files::contentsOfDirectory(path("a")), (std::vector<std::string>{"b", "one.txt"}));

  auto all = files::enumerate(path("a"));
  ASSERT_TRUE(all);
  std::vector<std::string> names;
  for (auto& e : *all) names.push_back(e.relativePath);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "b/c", "b/two.txt", "one.txt"}));
  EXPECT_EQ((*all)[2].attributes.size, 2u);

  EXPECT_TRUE(files::copy(path("a"), path("copy")));
  EXPECT_EQ(files::read(path("copy/b/two.txt"))->str(), "22");
  error = files::copy(path("a"), path("copy")).error();  // destination exists
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EEXIST);

  EXPECT_TRUE(files::move(path("copy"), path("moved")));
  EXPECT_FALSE(files::exists(path("copy")));
  EXPECT_TRUE(files::exists(path("moved/b/two.txt")));
  error = files::move(path("a"), path("moved")).error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EEXIST);

  ASSERT_EQ(::symlink(path("a").c_str(), path("moved/link").c_str()), 0);
  EXPECT_TRUE(files::remove(path("moved")));
  EXPECT_FALSE(files::exists(path("moved")));
  EXPECT_TRUE(files::exists(path("a/b/two.txt")));  // the link was removed, not followed
  error = files::remove(path("moved")).error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT);
  error = files::read(path("missing")).error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT);
  EXPECT_FALSE(files::read(path("a")));
}

// A path that must hold a regular file: a FIFO without a writer or a device is refused at once, a
// file past the bound is refused, a link to a regular file is followed.
TEST_F(FilesTest, ReadRegularFileRefusesPipesDevicesAndOversizeFiles) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  ASSERT_TRUE(files::writeAtomically(path("big"), std::string(11, 'x')));
  ASSERT_TRUE(files::writeAtomically(path("ok"), std::string(10, 'y')));
  ASSERT_EQ(::symlink(path("ok").c_str(), path("link").c_str()), 0);
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {path("pipe"), EINVAL},    {"/dev/zero", EINVAL}, {path("big"), EFBIG}, {dir_, EISDIR},
      {path("missing"), ENOENT}, {path("ok"), 0},       {path("link"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = files::readRegularFile(c.path, 10);
    if (c.error == 0) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->str(), std::string(10, 'y'));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error()->code(), c.error) << got.error()->localizedDescription();
    }
  }
}

TEST_F(FilesTest, AttributesAndModificationDate) {
  std::string f = path("f.bin");
  ASSERT_TRUE(files::writeAtomically(f, std::string(1000, 'x')));
  ASSERT_TRUE(files::setModificationDate(f, 1500000000.5));
  auto a = files::attributes(f);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size, 1000u);
  EXPECT_DOUBLE_EQ(a->modificationDate, 1500000000.5);
  EXPECT_FALSE(a->isDirectory);
  EXPECT_EQ(a->permissions, 0600u);  // dir_ is closed to others
  EXPECT_TRUE(files::attributes(dir_)->isDirectory);
  EXPECT_FALSE(files::attributes(path("missing")));
}

// The sandbox is private whatever the umask: its folders 0700, the files written in it 0600; outside
// a private folder new items stay readable by others.
TEST_F(FilesTest, SandboxItemsArePrivateWhateverTheUmask) {
  const mode_t old = ::umask(0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  sandbox::setRoot(path("app/home"));
  std::string file = sandbox::documentsPath() + "/notes.txt";
  ASSERT_TRUE(files::writeAtomically(file, std::string_view("x")));
  std::string nested = sandbox::cachesPath() + "/images/a";
  ASSERT_TRUE(files::createDirectory(nested));
  ASSERT_TRUE(files::writeAtomically(path("public.txt"), std::string_view("x")));
  ASSERT_TRUE(files::createDirectory(path("public")));
  // Copies of items open to others, into the sandbox and beside them.
  std::string copied = sandbox::cachesPath() + "/copied.txt";
  ASSERT_TRUE(files::copy(path("public.txt"), copied));
  std::string copiedFolder = sandbox::cachesPath() + "/copied";
  ASSERT_TRUE(files::copy(path("public"), copiedFolder));
  ASSERT_TRUE(files::copy(path("public.txt"), path("public-copy.txt")));
  ::umask(old);
  struct Case {
    std::string path;
    uint32_t mode;
  } cases[] = {
      {sandbox::homePath(), 0700},
      {sandbox::documentsPath(), 0700},
      {sandbox::libraryPath(), 0700},
      {sandbox::cachesPath(), 0700},
      {sandbox::preferencesPath(), 0700},
      {sandbox::temporaryPath(), 0700},
      {nested, 0700},
      {file, 0600},
      {copied, 0600},
      {copiedFolder, 0700},
      {path("public.txt"), 0644},
      {path("public-copy.txt"), 0644},
      {path("public"), 0755},
      {path("app"), 0755},
  };
  for (const auto& c : cases) EXPECT_EQ(files::attributes(c.path)->permissions, c.mode) << c.path;

  // A root that exists already open to others is closed.
  ASSERT_TRUE(files::createDirectory(path("open")));
  sandbox::setRoot(path("open"));
  EXPECT_EQ(files::attributes(sandbox::homePath())->permissions, 0700u);
}

TEST_F(FilesTest, AtomicWriteKeepsModeAndLeavesNoTemporaries) {
  std::string f = path("keep.txt");
  ASSERT_TRUE(files::writeAtomically(f, std::string_view("old")));
  ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
  ASSERT_TRUE(files::writeAtomically(f, std::string_view("new")));
  EXPECT_EQ(files::read(f)->str(), "new");
  EXPECT_EQ(files::attributes(f)->permissions, 0600u);
  EXPECT_EQ(*files::contentsOfDirectory(dir_), std::vector<std::string>{"keep.txt"});

  // A write that cannot happen changes nothing.
  ErrorPtr error = files::writeAtomically(path("no/such/folder.txt"), std::string_view("x")).error();
  ASSERT_TRUE(error);
  ASSERT_TRUE(files::createDirectory(path("dir")));
  EXPECT_FALSE(files::writeAtomically(path("dir"), std::string_view("x")));  // a folder is in the way
  EXPECT_TRUE(files::isDirectory(path("dir")));
  EXPECT_EQ(*files::contentsOfDirectory(dir_), (std::vector<std::string>{"dir", "keep.txt"}));
}

TEST_F(FilesTest, ReadersSeeTheOldOrTheNewContentsNeverAMix) {
  std::string f = path("flip.bin");
  const std::string a(256 * 1024, 'a'), b(256 * 1024 + 7, 'b');
  ASSERT_TRUE(files::writeAtomically(f, a));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(files::writeAtomically(f, i % 2 ? a : b));
    done = true;
  });
  int reads = 0;
  while (!done || reads == 0) {
    auto got = files::read(f);
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->str() == a || got->str() == b) << "size " << got->size();
    ++reads;
  }
  writer.join();
}

TEST_F(FilesTest, SandboxFoldersAreMadeOnDemand) {
  sandbox::setRoot(dir_ + "/box/");
  EXPECT_EQ(sandbox::homePath(), dir_ + "/box");
  EXPECT_EQ(sandbox::documentsPath(), dir_ + "/box/Documents");
  EXPECT_EQ(sandbox::cachesPath(), dir_ + "/box/Library/Caches");
  EXPECT_EQ(sandbox::preferencesPath(), dir_ + "/box/Library/Preferences");
  EXPECT_EQ(sandbox::temporaryPath(), dir_ + "/box/tmp");
  for (const char* sub : {"Documents", "Library/Caches", "Library/Preferences", "tmp"})
    EXPECT_TRUE(files::isDirectory(dir_ + "/box/" + sub)) << sub;

  // Without the hook: LW_SANDBOX, else a private per-user folder under TMPDIR.
  sandbox::setRoot("");
  ::setenv("LW_SANDBOX", path("env").c_str(), 1);
  EXPECT_EQ(sandbox::documentsPath(), path("env/Documents"));
  ::unsetenv("LW_SANDBOX");
  const char* home = std::getenv("HOME");
  std::string fallback = sandbox::homePath();
  if (home && *home) {
    EXPECT_NE(fallback.rfind(home, 0), 0u) << fallback;
  }
  struct stat st;
  ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

}  // namespace
}  // namespace base
