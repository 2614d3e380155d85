// The request body on its own: measured as sent (compressed or not, in memory or from a file), a
// body file that lost bytes refused when built, and the file the source made shared with copies and
// gone with the last of them.

#include "src/Libs/HCHTTP/request/HCRequestBodySource.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "platform/base/files.h"
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(RequestBodySource, LengthIsWhatGoesOut) {
  std::string text(4096, 'a');
  auto gz = HCDataCompressor::compressData(text, nullptr);
  ASSERT_TRUE(gz);
  struct Case {
    bool toFile;
    bool compress;
    uint64_t length;
  } cases[] = {
      {false, false, text.size()}, {false, true, gz->size()}, {true, false, text.size()}, {true, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.toFile ? "file" : "memory") << (c.compress ? " compressed" : ""));
    HCRequestBodySource body;
    body.append(text.substr(0, 1000), c.toFile);
    body.append(text.substr(1000), c.toFile);
    ASSERT_EQ(body.build(c.compress), nullptr);
    if (c.toFile && c.compress) {
      EXPECT_GT(body.length(), 0u);
      EXPECT_LT(body.length(), text.size());
    } else {
      EXPECT_EQ(body.length(), c.length);
    }
    EXPECT_EQ(body.madeFile(), c.toFile);
    EXPECT_EQ(body.data(), c.toFile ? "" : text);
    ASSERT_EQ(body.removeFile(), nullptr);
    ASSERT_EQ(body.removeCompressedFile(), nullptr);
  }
}

TEST(RequestBodySource, LostBytesAreRefusedWhenBuilt) {
  testsupport::TempDir dir("hc-body-source");
  HCRequestBodySource body;
  body.setFilePath(dir / "body");
  body.append("part", true);
  body.noteWriteFailure(ENOSPC);  // a part that could not be read
  base::ErrorPtr e = body.build(false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code(), HCFileManagementError);
  EXPECT_EQ(e->localizedDescription(), "Failed to write to file at path '" + (dir / "body") + "'");
  EXPECT_FALSE(body.madeFile());  // the caller's file
}

TEST(RequestBodySource, MadeFileGoesWithTheLastCopy) {
  std::string path;
  {
    HCRequestBodySource copy;
    {
      HCRequestBodySource body;
      body.append("shared", true);
      ASSERT_EQ(body.build(false), nullptr);
      path = body.filePath();
      body.copyTo(copy);
      EXPECT_EQ(copy.filePath(), path);
      EXPECT_EQ(copy.length(), 6u);
    }
    EXPECT_TRUE(base::files::exists(path));
  }
  EXPECT_FALSE(base::files::exists(path));
}

TEST(RequestBodySource, RedirectDropsTheBody) {
  HCRequestBodySource body;
  body.setData("form");
  ASSERT_EQ(body.build(true), nullptr);
  EXPECT_TRUE(body.hasData());
  body.dropForRedirect();
  EXPECT_FALSE(body.hasData());
  EXPECT_EQ(body.length(), 0u);
}

}  // namespace
