// The kit's path and string helpers.
#include "src/WeiboSDK/storage/WBSDKFileUtilities.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/exception.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace FileManagerUtilities;

// Creating a directory makes missing parents too, and a directory that already exists counts as
// success.
TEST(WBSDKFileUtilities, FilesAndExtensionsBelowAFolder) {
  testsupport::TempDir tmp("lw-wbsdk-files");
  const std::string root = tmp.path().string();
  ASSERT_TRUE(wbsdk_CreateDirectoryIfNotExisted(root + "/sub/deeper", nullptr));
  EXPECT_TRUE(wbsdk_CreateDirectoryIfNotExisted(root + "/sub", nullptr));  // exists: fine
  std::ofstream(root + "/top.db") << "1";
  std::ofstream(root + "/sub/inner.DB") << "2";
  std::ofstream(root + "/sub/note.txt") << "3";

  // Only files are listed, not the sub folder itself; paths are relative to the root and sorted,
  // and files below sub folders are included.
  EXPECT_EQ(wbsdk_FilesInFolder(root), (std::vector<std::string>{"sub/inner.DB", "sub/note.txt", "top.db"}));
  // The extension match ignores case, so "DB" finds both top.db and inner.DB, gives full paths and
  // skips note.txt.
  EXPECT_EQ(wbsdk_PathsForItemsMatchingExtension("DB", root),
            (std::vector<std::string>{root + "/sub/inner.DB", root + "/top.db"}));
  // The name is joined to the folder whether or not such a file exists.
  EXPECT_EQ(wbsdk_PathForItemNamed("a.db", root), root + "/a.db");

  EXPECT_FALSE(wbsdk_FileExists(std::nullopt));
  EXPECT_TRUE(wbsdk_FileExists(root + "/top.db"));
  // Removing a directory takes its contents with it; removing it a second time fails because
  // nothing is there.
  EXPECT_TRUE(wbsdk_RemoveFileAtPath(root + "/sub"));
  EXPECT_FALSE(wbsdk_FileExists(root + "/sub/note.txt"));
  EXPECT_FALSE(wbsdk_RemoveFileAtPath(root + "/sub"));

  // A file in the way of a directory: an error, not a silent success.
  base::ErrorPtr error;
  // A regular file at the path is reported as an error through the out-parameter.
  EXPECT_FALSE(wbsdk_CreateDirectoryIfNotExisted(root + "/top.db", &error));
  EXPECT_TRUE(error);
}

// Offsets and lengths count UTF-16 code units, not bytes or code points.
TEST(WBSDKFileUtilities, ReplacingARangeCountsUTF16Units) {
  using WBNSStringUtils::wbsdk_stringByReplacingRange;
  EXPECT_EQ(wbsdk_stringByReplacingRange("abc", 0, 0, "x"), "xabc");
  EXPECT_EQ(wbsdk_stringByReplacingRange("abc", 0, 3, "xy"), "xy");
  // In "a😀b" the a is unit 0, the emoji units 1 and 2 and the b unit 3, so the range (1, 2)
  // replaces just the emoji.
  EXPECT_EQ(wbsdk_stringByReplacingRange("a😀b", 1, 2, "-"), "a-b");  // the emoji is two units
  EXPECT_EQ(wbsdk_stringByReplacingRange("中文", 2, 0, "!"), "中文!");
  // The range 2 + 2 = 4 goes past the 3 units of "abc", which throws.
  EXPECT_THROW(wbsdk_stringByReplacingRange("abc", 2, 2, "x"), base::Exception);
  // Spaces, tabs and line breaks go at both ends; the space inside stays.
  EXPECT_EQ(WBNSStringUtils::wbsdk_trimmedString(" \t a b\r\n"), "a b");
}

}  // namespace
