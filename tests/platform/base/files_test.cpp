#include "platform/base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
    auto opened = files::openRegularFile(c.path);
    EXPECT_EQ(opened ? 0 : opened.error()->code(), c.error == EFBIG ? 0 : c.error);
    if (opened) ::close(*opened);
  }
  // The plain read takes a device as it is, but never waits on a FIFO for a writer either.
  EXPECT_EQ(files::read(path("pipe")).error()->code(), EINVAL);
  EXPECT_EQ(files::read("/dev/zero", 10).error()->code(), EFBIG);
}

// A copy or a move across file systems that runs out of room says so and leaves no part behind.
TEST_F(FilesTest, CopyOntoAFullDiskSaysWhyAndLeavesNothing) {
  testsupport::SmallFileSystem full(path("full"), "64k");
  ASSERT_EQ(full.error(), "") << "mounting a tmpfs needs root";
  ASSERT_TRUE(files::writeAtomically(path("big"), std::string(256 * 1024, 'x')));
  ASSERT_TRUE(files::createDirectory(path("tree/inner")));
  ASSERT_TRUE(files::writeAtomically(path("tree/inner/big"), std::string(256 * 1024, 'y')));
  struct Case {
    const char* name;
    bool move;
    const char* from;
    const char* to;
  } cases[] = {
      {"copy a file", false, "big", "full/big"},
      {"move a file", true, "big", "full/moved"},
      {"copy a folder", false, "tree", "full/tree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = c.move ? files::move(path(c.from), path(c.to)) : files::copy(path(c.from), path(c.to));
    ASSERT_TRUE(done.isError());
    EXPECT_EQ(done.error()->code(), ENOSPC);
    EXPECT_NE(done.error()->localizedDescription().find(std::strerror(ENOSPC)), std::string::npos)
        << done.error()->localizedDescription();
    EXPECT_FALSE(files::exists(path(c.to)));
    EXPECT_TRUE(files::exists(path(c.from)));  // a failed move keeps its source
  }
}

// A copy checks that its source is a regular file, then opens it. A FIFO put at the path between the
// two, at that very step, is refused, never waited on (the open would hold the caller until a writer
// came) nor copied as an empty file.
TEST_F(FilesTest, CopyRefusesAFifoSwappedInAfterItsCheck) {
  ASSERT_TRUE(files::writeAtomically(path("source"), std::string_view("data")));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  static std::string fifo;  // for the hook, a plain function
  fifo = path("fifo");
  struct Hooked {
    Hooked() {
      files::detail::setCopyBeforeOpenHookForTesting(
          [](const std::string& from) { EXPECT_EQ(::rename(fifo.c_str(), from.c_str()), 0) << from; });
    }
    ~Hooked() { files::detail::setCopyBeforeOpenHookForTesting(nullptr); }
  };
  ErrorOr<void> copied;
  {
    Hooked hooked;
    copied = files::copy(path("source"), path("copy"));
  }
  ASSERT_TRUE(copied.isError()) << "a FIFO was opened and copied as a file";
  EXPECT_EQ(copied.error()->code(), EINVAL) << copied.errorDescription();
  EXPECT_FALSE(files::exists(path("copy")));
  EXPECT_FALSE(files::exists(path("fifo")));  // the swap was made
}

// A temporary file's descriptors stay with its writer: a program started while it is written does not
// inherit them, and so does not keep the file open and locked after the writer is gone.
TEST_F(FilesTest, ATemporaryFileIsNotInheritedByAProgramStartedMeanwhile) {
  auto temporary = files::TemporaryFile::create(path("f.txt"));
  ASSERT_TRUE(temporary);
  const std::string check = "[ ! -e /proc/self/fd/" + std::to_string(temporary->fd()) + " ]";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", check.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program holds " << temporary->path();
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

// A date that is no calendar time (not a number, infinite, beyond any file system's clock) is refused,
// rather than converted to whole seconds undefined; the file keeps its date.
TEST_F(FilesTest, ModificationDateThatIsNoCalendarTimeIsRefused) {
  std::string f = path("f.bin");
  ASSERT_TRUE(files::writeAtomically(f, "x"));
  ASSERT_TRUE(files::setModificationDate(f, 1500000000));
  for (double date : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e19}) {
    auto done = files::setModificationDate(f, date);
    ASSERT_TRUE(done.isError()) << date;
    EXPECT_EQ(done.error()->code(), EINVAL) << date;
    EXPECT_DOUBLE_EQ(files::attributes(f)->modificationDate, 1500000000) << date;
  }
}

// What the system makes is private whatever the umask, in the sandbox and outside it: folders 0700,
// files 0600.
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
      {path("public.txt"), 0600},
      {path("public-copy.txt"), 0600},
      {path("public"), 0700},
      {path("app"), 0700},
  };
  for (const auto& c : cases) EXPECT_EQ(files::attributes(c.path)->permissions, c.mode) << c.path;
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

// An atomic write replaces a regular file or makes a new one; whatever else stands at the path (a
// FIFO, a link, a device, a folder) is an error and stays as it was.
TEST_F(FilesTest, AtomicWriteReplacesOnlyRegularFiles) {
  ASSERT_TRUE(files::writeAtomically(path("target"), std::string_view("target")));
  ASSERT_TRUE(files::writeAtomically(path("regular"), std::string_view("old")));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(path("target").c_str(), path("link").c_str()), 0);
  ASSERT_EQ(::symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
  ASSERT_TRUE(files::createDirectory(path("folder")));
  struct Case {
    std::string path;
    bool written;
    mode_t type;  // what stands at the path afterwards
    int code;     // the error's code when refused
  };
  const Case cases[] = {
      {path("regular"), true, S_IFREG, 0},        {path("new"), true, S_IFREG, 0},
      {path("fifo"), false, S_IFIFO, EINVAL},     {path("link"), false, S_IFLNK, EINVAL},
      {path("dangling"), false, S_IFLNK, EINVAL}, {path("folder"), false, S_IFDIR, EISDIR},
  };
  bool allRefused = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat before {};
    ::lstat(c.path.c_str(), &before);
    auto written = files::writeAtomically(c.path, std::string_view("new"));
    struct stat after {};
    ASSERT_EQ(::lstat(c.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, c.type);
    if (c.written) {
      EXPECT_TRUE(written) << written.errorDescription();
      EXPECT_EQ(files::read(c.path)->str(), "new");
      continue;
    }
    allRefused = allRefused && !written;
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error()->code(), c.code);
    // A writer that opens the file itself (a database) is refused the same way.
    auto prepared = files::makePrivateFile(c.path);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.errorDescription(), written.errorDescription());
    EXPECT_NE(written.errorDescription().find("not a regular file"), std::string::npos)
        << written.errorDescription();
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  EXPECT_EQ(files::read(path("target"))->str(), "target");  // the link's target is not written either
  EXPECT_FALSE(files::exists(path("nowhere")));
  EXPECT_EQ(*files::contentsOfDirectory(dir_),
            (std::vector<std::string>{"dangling", "fifo", "folder", "link", "new", "regular", "target"}));

  // A character device: only once the write is known to refuse the others, so that a broken write
  // can never replace the system's device.
  ASSERT_TRUE(allRefused);
  struct stat before {
  }, after{};
  ASSERT_EQ(::lstat("/dev/null", &before), 0);
  ASSERT_TRUE(S_ISCHR(before.st_mode));
  auto written = files::writeAtomically("/dev/null", std::string_view("new"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.errorDescription(),
            "cannot write \"/dev/null\": it is a character device, not a regular file; left as it is");
  ASSERT_EQ(::lstat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_rdev, before.st_rdev);
}

// Files and folders made with the umask at 0 are private all the same; an existing file open to
// others is closed by the next write.
TEST_F(FilesTest, WrittenFilesArePrivateWhateverTheUmask) {
  const mode_t old = ::umask(0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  ASSERT_TRUE(files::createDirectory(path("a/b")));
  ASSERT_TRUE(files::writeAtomically(path("a/b/new.txt"), std::string_view("x")));
  ASSERT_TRUE(files::writeAtomically(path("open.txt"), std::string_view("x")));
  ASSERT_EQ(::chmod(path("open.txt").c_str(), 0664), 0);
  ASSERT_TRUE(files::writeAtomically(path("open.txt"), std::string_view("y")));
  ASSERT_TRUE(files::makePrivateFile(path("a/new.db")));
  ASSERT_TRUE(files::writeAtomically(path("open.db"), std::string_view("rows")));
  ASSERT_EQ(::chmod(path("open.db").c_str(), 0644), 0);
  ASSERT_TRUE(files::makePrivateFile(path("open.db")));
  ::umask(old);
  EXPECT_EQ(files::attributes(path("a/new.db"))->permissions, 0600u);
  EXPECT_EQ(files::attributes(path("open.db"))->permissions, 0600u);
  EXPECT_EQ(files::read(path("a/new.db"))->str(), "");
  EXPECT_EQ(files::read(path("open.db"))->str(), "rows");
  EXPECT_EQ(files::attributes(path("a"))->permissions, 0700u);
  EXPECT_EQ(files::attributes(path("a/b"))->permissions, 0700u);
  EXPECT_EQ(files::attributes(path("a/b/new.txt"))->permissions, 0600u);
  EXPECT_EQ(files::attributes(path("open.txt"))->permissions, 0600u);
}

// A process that has ended: its id names no running process (until the system hands it out again).
pid_t deadProcess() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return child;
}

// A write killed midway leaves ".NAME.lw-tmp.PID.XXXXXX": the next write to the path removes those of
// its name that no writer holds locked; a start-up sweep removes every such file below its folder.
// Whether the writer runs is told by its lock, not by its process id, which means nothing to a
// process in another PID namespace: a file named after a process that is gone here stays while a
// writer holds it, and one named after a process that runs here goes when nobody does. Names of any
// other form, however temporary they look, stay; so does a PID written with a leading zero, which the
// program never writes.
TEST_F(FilesTest, StaleTemporaryFilesAreRemovedWhenNoWriterHoldsThem) {
  const pid_t child = deadProcess();
  ASSERT_GT(child, 0);
  const std::string dead = std::to_string(child), self = std::to_string(::getpid()),
                    live = std::to_string(::getppid());
  ASSERT_TRUE(files::createDirectory(path("sub")));
  const std::vector<std::string> made = {
      ".f.txt.lw-tmp." + dead + ".aB3xYz",        // stale: removed by the write
      ".f.txt.lw-tmp." + self + ".aB3xYz",        // stale too: nobody holds it
      ".f.txt.lw-tmp." + live + ".aB3xYz",        // stale too: a process of that id runs here
      ".f.txt.lw-tmp." + dead + ".hElD00",        // held by a writer (another namespace's, say)
      ".f.txt.lw-tmp.0" + dead + ".aB3xYz",       // not a name the program makes
      ".f.txt.backup",                            // not a temporary name
      ".f.txt.lw-tmp." + dead + ".toolong7",      // not a temporary name
      ".f.txt." + dead + ".aB3xYz",               // a name of another program's
      ".g.txt.lw-tmp." + dead + ".Qq0000",        // another name: only the sweep removes it
      "sub/.h.d.txt.lw-tmp." + live + ".zZ9zZ9",  // below: only the sweep removes it
      "sub/.h.d.txt.lw-tmp." + dead + ".hElD11",  // below, held
      "sub/.draft." + dead + ".a1b2c3",           // another program's, below
  };
  for (const std::string& name : made)
    ASSERT_TRUE(files::writeAtomically(path(name.c_str()), std::string_view("t")));
  ASSERT_EQ(::symlink("f.txt", path((".f.txt.lw-tmp." + dead + ".lInK00").c_str()).c_str()),
            0);  // not a file
  // The writers that still run hold their files locked, as a TemporaryFile does.
  std::vector<int> held;
  for (const std::string& name : {made[3], made[10]}) {
    int fd = ::open(path(name.c_str()).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    held.push_back(fd);
  }

  ASSERT_TRUE(files::writeAtomically(path("f.txt"), std::string_view("data")));
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(files::exists(path(made[i].c_str()))) << made[i];
  for (size_t i = 3; i < made.size(); ++i) EXPECT_TRUE(files::exists(path(made[i].c_str()))) << made[i];

  EXPECT_EQ(files::removeStaleTemporaryFiles(dir_), 2u);
  EXPECT_EQ(*files::contentsOfDirectory(path("sub")),
            (std::vector<std::string>{".draft." + dead + ".a1b2c3", ".h.d.txt.lw-tmp." + dead + ".hElD11"}));
  std::vector<std::string> kept = {".f.txt." + dead + ".aB3xYz",
                                   ".f.txt.backup",
                                   ".f.txt.lw-tmp.0" + dead + ".aB3xYz",
                                   ".f.txt.lw-tmp." + dead + ".hElD00",
                                   ".f.txt.lw-tmp." + dead + ".lInK00",
                                   ".f.txt.lw-tmp." + dead + ".toolong7",
                                   "f.txt",
                                   "sub"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(*files::contentsOfDirectory(dir_), kept);
  EXPECT_EQ(files::read(path("f.txt"))->str(), "data");
  // Once its writer lets go, a held file is a leftover like any other.
  for (int fd : held) ::close(fd);
  EXPECT_EQ(files::removeStaleTemporaryFiles(dir_), 2u);
  // The file a write goes through has the same form and is held while it lives.
  auto temporary = files::TemporaryFile::create(path("f.txt"));
  ASSERT_TRUE(temporary);
  EXPECT_EQ(temporary->path().substr(0, temporary->path().size() - 6),
            path((".f.txt.lw-tmp." + self + ".").c_str()));
  EXPECT_EQ(files::removeStaleTemporaryFiles(dir_), 0u);
  EXPECT_TRUE(files::exists(temporary->path()));
}

// A sandbox root the user names is theirs when it exists: its mode stays and none of their files go,
// whatever they hold; only the app's own leftovers (".NAME.lw-tmp.PID.XXXXXX" of a process that is
// gone) go from the root and the app's folders in it. A root the app made (a missing one) is
// private, and each start in it removes the app's own stale temporary files anywhere in it, and only
// those.
TEST_F(FilesTest, ASandboxSweepsOnlyTheAppsLeftoversAndClosesOnlyWhatTheAppMade) {
  const pid_t child = deadProcess();
  ASSERT_GT(child, 0);
  const std::string dead = std::to_string(child);
  const std::string ours = "Library/Caches/.img.png.lw-tmp." + dead + ".AbC123";
  const std::string oursAtTheRoot = ".lw-sandbox.lw-tmp." + dead + ".Zz0000";
  const std::string stranger = "projects/notes/.draft." + dead + ".a1b2c3";
  const std::string oursInTheirFolder = "projects/notes/.n.txt.lw-tmp." + dead + ".Qq1111";
  auto plant = [&](const std::string& root) {
    for (const std::string& name : {ours, oursAtTheRoot, stranger, oursInTheirFolder}) {
      ASSERT_TRUE(files::createDirectory(files::stringByDeletingLastPathComponent(root + "/" + name)));
      ASSERT_TRUE(files::writeAtomically(root + "/" + name, std::string_view("t")));
    }
  };
  // Folders of the user's: a shared one (sticky, open to all) and a plain one.
  const struct {
    const char* name;
    mode_t mode;
  } mine[] = {{"shared", 01777}, {"projects", 0755}};
  for (const auto& [name, mode] : mine) {
    const std::string root = path(name);
    ASSERT_TRUE(files::createDirectory(root));
    ASSERT_EQ(::chmod(root.c_str(), mode), 0);
    plant(root);
    sandbox::setRoot(root);
    EXPECT_EQ(sandbox::documentsPath(), root + "/Documents");
    EXPECT_EQ(files::attributes(root)->permissions, static_cast<uint32_t>(mode)) << root;
    EXPECT_TRUE(files::exists(root + "/" + stranger)) << root;
    EXPECT_TRUE(files::exists(root + "/" + oursInTheirFolder)) << root << ": a folder the app does not write";
    EXPECT_FALSE(files::exists(root + "/" + ours)) << root;
    EXPECT_FALSE(files::exists(root + "/" + oursAtTheRoot)) << root;
  }
  // The app's own root: made private, and swept at the next start (another root meanwhile).
  const mode_t old = ::umask(0);
  sandbox::setRoot(path("made/box"));
  EXPECT_EQ(sandbox::homePath(), path("made/box"));
  ::umask(old);
  EXPECT_EQ(files::attributes(path("made/box"))->permissions, 0700u);
  plant(path("made/box"));
  sandbox::setRoot(path("projects"));
  (void)sandbox::homePath();
  sandbox::setRoot(path("made/box"));
  EXPECT_EQ(sandbox::cachesPath(), path("made/box/Library/Caches"));
  EXPECT_FALSE(files::exists(path(("made/box/" + ours).c_str())));
  EXPECT_FALSE(files::exists(path(("made/box/" + oursInTheirFolder).c_str())));
  EXPECT_TRUE(files::exists(path(("made/box/" + stranger).c_str())));
}

// A sandbox that cannot hold anything says so, naming itself and the reason; one that can is fine,
// and the check leaves nothing behind in it.
TEST_F(FilesTest, ASandboxThatCannotHoldAnythingIsUnusable) {
  ASSERT_TRUE(files::writeAtomically(path("a-file"), std::string_view("x")));
  const struct {
    std::string root;
    std::string error;  // empty: usable
  } cases[] = {
      {path("fine/box"), ""},
      {path("a-file"), "the sandbox " + path("a-file") + " cannot hold files: Not a directory"},
      {"/dev/null", "the sandbox /dev/null cannot hold files: Not a directory"},
      {path("a-file/box"), "the sandbox " + path("a-file/box") + " cannot be made: Not a directory"},
      // A folder nobody may write in, whoever runs the test.
      {"/proc", "the sandbox /proc cannot hold a file in its root: No such file or directory"},
  };
  for (const auto& c : cases) {
    sandbox::setRoot(c.root);
    auto usable = sandbox::checkUsable();
    EXPECT_EQ(usable ? std::string() : usable.errorDescription(), c.error) << c.root;
  }
  std::vector<std::string> left;
  auto entries = files::enumerate(path("fine/box"));
  ASSERT_TRUE(entries);
  for (const auto& entry : *entries) left.push_back(entry.relativePath);
  EXPECT_EQ(left, (std::vector<std::string>{".lw-sandbox", "Documents", "Library", "Library/Caches",
                                            "Library/Preferences", "tmp"}));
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
