/*
 * Checks the shape of each log line, that debug lines appear only while enabled, and that control
 * characters are escaped. It also checks that whole lines written to standard error by many
 * threads at once never mix, and that setLogDescriptor sends lines to a descriptor, with an
 * optional copy to standard error. Standard error is moved onto a temporary file with dup2 and
 * restored before that file is read back.
 */
#include "platform/base/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/base/files.h"

namespace base {
namespace {

// One line of the log: date, time to the millisecond, level, message.
const auto kLine = testing::MatchesRegex(
    "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} (DEBUG|INFO |WARN |ERROR) .*");

// The date and time take 24 characters ("2024-01-02 03:04:05.678 " is 10 + 1 + 12 + 1), so
// substr(24) starts at the five-letter level field.
TEST(Log, LineFormAndLevels) {
  setLogDebugEnabled(false);
  LogCapture capture;
  log(LogLevel::Info, "hello");
  log(LogLevel::Debug, "hidden");
  setLogDebugEnabled(true);
  log(LogLevel::Debug, "shown");
  // Newline, carriage return and other control bytes are written as escapes, so one call stays one
  // line.
  log(LogLevel::Warning, "two\nlines\r\x01");
  log(LogLevel::Error, "bad");
  logf(LogLevel::Info, "%@ = %d", "answer", 42);
  // Debug output is switched off again so later tests start from the default.
  setLogDebugEnabled(false);

  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 5u);
  for (const auto& l : lines) EXPECT_THAT(l, kLine);
  EXPECT_EQ(lines[0].substr(24), "INFO  hello");
  EXPECT_EQ(lines[1].substr(24), "DEBUG shown");
  EXPECT_EQ(lines[2].substr(24), "WARN  two\\nlines\\r\\x01");
  EXPECT_EQ(lines[3].substr(24), "ERROR bad");
  EXPECT_EQ(lines[4].substr(24), "INFO  answer = 42");
}

TEST(Log, ConcurrentLinesOnStandardErrorNeverInterleave) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/log-test-XXXXXX";
  int fd = ::mkstemp(path.data());
  ASSERT_GE(fd, 0);
  // The saved copy of standard error is what dup2 puts back once the threads are done.
  int saved = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      // Each thread writes its own letter and its own length, so a line's first letter tells its
      // expected size: thread 3 writes 350 'd's.
      std::string body(200 + t * 50, static_cast<char>('a' + t));
      for (int i = 0; i < 100; ++i) log(LogLevel::Info, body);
    });
  }
  for (auto& th : threads) th.join();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fd);
  std::string text = files::read(path)->str();
  ::unlink(path.c_str());

  size_t count = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    ASSERT_THAT(line, kLine);
    // The body starts at 30: 24 for the timestamp, then five for the level and one space.
    std::string body = line.substr(30);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos) << "mixed line";
    EXPECT_EQ(body.size(), 200u + static_cast<size_t>(body[0] - 'a') * 50);
    ++count;
    start = end + 1;
  }
  // Eight threads of 100 lines each give 800 whole lines.
  EXPECT_EQ(count, 800u);
}

TEST(Log, ADescriptorTakesTheLinesAndStandardErrorACopyWhenAsked) {
  const char* tmp = std::getenv("TMPDIR");
  auto temp = [&] {
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/log-test-XXXXXX";
    int fd = ::mkstemp(path.data());
    return std::make_pair(fd, path);
  };
  auto [errFd, errPath] = temp();
  auto [fileFd, filePath] = temp();
  ASSERT_GE(errFd, 0);
  ASSERT_GE(fileFd, 0);
  int saved = ::dup(STDERR_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  // With only a descriptor given, lines go to that file and standard error gets none.
  setLogDescriptor(fileFd);
  log(LogLevel::Info, "file only");
  setLogDescriptor(fileFd, true);
  log(LogLevel::Error, "both");
  // A descriptor of -1 sends lines back to standard error alone.
  setLogDescriptor(-1, true);
  log(LogLevel::Info, "standard error again");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(errFd);
  ::close(fileFd);
  const std::string err = files::read(errPath)->str(), file = files::read(filePath)->str();
  ::unlink(errPath.c_str());
  ::unlink(filePath.c_str());
  auto bodies = [](const std::string& text) {
    std::vector<std::string> out;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      out.push_back(text.substr(start + 24, end - start - 24));
    return out;
  };
  EXPECT_EQ(bodies(file), (std::vector<std::string>{"INFO  file only", "ERROR both"}));
  EXPECT_EQ(bodies(err), (std::vector<std::string>{"ERROR both", "INFO  standard error again"}));
}

}  // namespace
}  // namespace base
