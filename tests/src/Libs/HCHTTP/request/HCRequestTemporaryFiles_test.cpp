// A request's temporary files on their own: what a failure removes and what it keeps, a removal
// that fails handed over once while the other files still go, and a failed write failing the request
// after its load is dropped.

#include "src/Libs/HCHTTP/request/HCRequestTemporaryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"
#include "tests/support/temp_dir.h"

namespace {

class TemporaryFiles : public ::testing::Test {
 protected:
  std::string make(std::string_view name) {
    std::string path = dir_ / name;
    std::ofstream(path) << "x";
    return path;
  }

  testsupport::TempDir dir_{"hc-temporary-files"};
  HCResponseBodySink download_;
  HCRequestBodySource upload_;
  std::vector<base::ErrorPtr> failures_;
};

TEST_F(TemporaryFiles, AFailureKeepsOnlyAResumablePartialDownload) {
  HCRequestTemporaryFiles files{download_, upload_, [&](const base::ErrorPtr& e) { failures_.push_back(e); }};
  for (bool resumable : {false, true}) {
    SCOPED_TRACE(resumable ? "resumable" : "not resumable");
    std::string partial = make("partial");
    download_.setTemporaryPath(partial);
    download_.setDownloadEntity(HCBodyEntity{"", "\"v1\"", "", 1});
    files.removeAfterFailure(resumable, false);
    EXPECT_EQ(std::filesystem::exists(partial), resumable);
  }
  EXPECT_TRUE(failures_.empty());
}

TEST_F(TemporaryFiles, ARemovalThatFailsIsHandedOverOnceAndTheOtherFilesStillGo) {
  // A file the system refuses to remove, even to root, stands where the download file was.
  const std::string blocked = "/proc/self/status";
  download_.setTemporaryPath(blocked);
  std::string body = make("body");
  upload_.setFilePath(body);
  upload_.setMadeFile(true);
  int cleanUps = 0;
  HCRequestTemporaryFiles* self = nullptr;
  HCRequestTemporaryFiles files{download_, upload_, [&](const base::ErrorPtr& e) {
                                  failures_.push_back(e);
                                  // The request fails with it, and its failure cleans up again.
                                  ++cleanUps;
                                  self->removeAfterFailure(false, false);
                                }};
  self = &files;
  files.removeAfterFailure(false, false);
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0]->code(), HCFileManagementError);
  EXPECT_EQ(cleanUps, 1);
  EXPECT_FALSE(std::filesystem::exists(body));
  EXPECT_FALSE(upload_.madeFile());
}

TEST_F(TemporaryFiles, AFailedWriteDropsTheLoadBeforeTheRequestFailsWithIt) {
  std::vector<std::string> steps;
  HCRequestTemporaryFiles files{download_, upload_,
                                [&](const base::ErrorPtr& e) {
                                  steps.push_back("failed");
                                  failures_.push_back(e);
                                },
                                [&] { steps.push_back("dropped"); }};
  EXPECT_FALSE(files.failedOnFile(nullptr));
  EXPECT_TRUE(steps.empty());
  auto error = hchttp::makeError(HCFileManagementError, "disk full");
  EXPECT_TRUE(files.failedOnFile(error));
  EXPECT_EQ(steps, (std::vector<std::string>{"dropped", "failed"}));
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0], error);
}

}  // namespace
