#include "tools/common/run_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class RunFolderTest : public ::testing::Test {
 protected:
  testsupport::TempDir tmp_{"lw-run-folder-test"};
  const fs::path root_ = tmp_.path();
};

TEST_F(RunFolderTest, ARunFolderIsPrivateAndGoesWithItsRun) {
  auto created = tools::RunFolder::create("tool", root_);
  ASSERT_TRUE(created) << created.errorDescription();
  auto run = created.releaseValue();
  EXPECT_EQ(run->path().parent_path(), root_);
  EXPECT_EQ(run->path().filename().string().rfind("lw-tool-run-", 0), 0u);
  struct stat st;
  ASSERT_EQ(::stat(run->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ofstream(run->path() / "secret") << "keys";

  // A second run of the tool sees the first one in use and leaves it.
  auto second = tools::RunFolder::create("tool", root_);
  ASSERT_TRUE(second) << second.errorDescription();
  EXPECT_TRUE(fs::exists(run->path() / "secret"));
  const fs::path first = run->path();
  run.reset();
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists((*second)->path()));
}

// What a killed run leaves (its lock file, nobody holding it) goes at the next start; nothing else.
TEST_F(RunFolderTest, StaleFoldersOfKilledRunsAreRemovedAtTheNextStart) {
  auto makeFolder = [&](const char* name, bool withLock) {
    fs::create_directory(root_ / name);
    if (withLock) std::ofstream(root_ / name / "run.lock");
    std::ofstream(root_ / name / "Settings.plist") << "keys";
  };
  makeFolder("lw-tool-run-killed", true);
  makeFolder("lw-tool-run-nolock", false);  // not made by a run folder: kept
  makeFolder("lw-other-run-killed", true);  // another tool's
  makeFolder("lw-tool-run-alive", true);    // its run still holds the lock
  int held = ::open((root_ / "lw-tool-run-alive/run.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::ofstream(root_ / "lw-tool-run-file");  // a file, not a folder
  fs::create_directory(root_ / "target");
  std::ofstream(root_ / "target/run.lock");
  fs::create_directory_symlink(root_ / "target", root_ / "lw-tool-run-link");

  auto run = tools::RunFolder::create("tool", root_);
  ASSERT_TRUE(run) << run.errorDescription();
  EXPECT_FALSE(fs::exists(root_ / "lw-tool-run-killed"));
  for (const char* kept : {"lw-tool-run-nolock", "lw-other-run-killed", "lw-tool-run-alive",
                           "lw-tool-run-file", "lw-tool-run-link", "target/run.lock"})
    EXPECT_TRUE(fs::exists(root_ / kept)) << kept;
  ::close(held);
  EXPECT_EQ(tools::RunFolder::removeStale("tool", root_), 1u);  // the alive one's run is over now
  EXPECT_FALSE(fs::exists(root_ / "lw-tool-run-alive"));
  EXPECT_TRUE(fs::exists((*run)->path()));
}

}  // namespace
