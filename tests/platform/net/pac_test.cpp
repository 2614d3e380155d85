// PAC scripts run by the real engine (libpacparser) in its helper process: answers parsed in order,
// and scripts that throw, loop or answer garbage end in an error within the budget.

#include "platform/net/pac.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "tests/support/failing_new.h"
#include "tests/support/temp_dir.h"

namespace {

using net::ProxyEntry;

TEST(PAC, ScriptsAnswerForTheURL) {
  const std::string script = R"(
    function FindProxyForURL(url, host) {
      if (host == "direct.example") return "DIRECT";
      if (shExpMatch(url, "https://*")) return "PROXY tls.proxy:8443";
      if (dnsDomainIs(host, ".socks.example")) return "SOCKS5 127.0.0.1:1080";
      if (isPlainHostName(host)) return "PROXY a.proxy:3128; DIRECT";
      return "PROXY b.proxy:80; PROXY c.proxy:81";
    })";
  const struct {
    const char* url;
    std::vector<ProxyEntry> expected;
  } cases[] = {
      {"http://direct.example/x", {ProxyEntry{}}},
      {"https://secure.example/", {{"HTTP", "tls.proxy", 8443, ""}}},
      {"http://a.socks.example/", {{"SOCKS", "127.0.0.1", 1080, ""}}},
      {"http://intranet/page", {{"HTTP", "a.proxy", 3128, ""}, ProxyEntry{}}},
      {"http://www.example.org/", {{"HTTP", "b.proxy", 80, ""}, {"HTTP", "c.proxy", 81, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = net::proxiesForAutoConfigurationScript(script, *base::URL::parse(c.url), 10);
    ASSERT_TRUE(got) << got.error()->localizedDescription();
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(PAC, BrokenScriptsEndInAnErrorWithinTheBudget) {
  const struct {
    const char* name;
    std::string script;
    net::PACError error;
  } cases[] = {
      {"throws", "function FindProxyForURL(u, h) { throw 'no'; }", net::kPACScriptFailed},
      {"syntax", "function FindProxyForURL(u, h) { return ", net::kPACScriptFailed},
      {"loops", "function FindProxyForURL(u, h) { for (;;) {} }", net::kPACScriptTimedOut},
      {"garbage", "function FindProxyForURL(u, h) { return 'FTP x:1'; }", net::kPACBadAnswer},
      {"no port", "function FindProxyForURL(u, h) { return 'PROXY x'; }", net::kPACBadAnswer},
      {"empty", "function FindProxyForURL(u, h) { return ''; }", net::kPACBadAnswer},
      {"huge", std::string(net::kMaxPACScriptSize + 1, ' '), net::kPACTooLarge},
      // A megabyte more on every turn, without end: the helper's memory runs out long before its time.
      {"hoards",
       "function FindProxyForURL(u, h) { var a = [], s = 'x'; for (var i = 0; i < 20; i++) s += s;"
       " for (;;) a.push(s + a.length); }",
       net::kPACScriptFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the endless script runs into the budget; the others get room for a slow machine.
    double budget = c.error == net::kPACScriptTimedOut ? 1.0 : 30.0;
    auto got = net::proxiesForAutoConfigurationScript(c.script, *base::URL::parse("http://h/"), budget);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error()->domain(), net::kPACErrorDomain);
    EXPECT_EQ(got.error()->code(), c.error) << net::to_string(net::PACError(got.error()->code()));
  }
  // No helper held more than its allowance (and what a process starts with).
  rusage helpers{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &helpers), 0);
  EXPECT_LT(helpers.ru_maxrss, 128 * 1024) << "KiB";
}

// Many requests evaluating at once share two helpers: the most alive at any moment is counted by a
// wrapper around the real helper, under a lock, so the count does not depend on timing.
TEST(PAC, HelpersRunningAtOnceAreBounded) {
  testsupport::TempDir dir("lw-pac-test");
  for (const char* name : {"alive", "most"}) std::ofstream(dir / name) << "0\n";
  const std::string wrapper = dir / "counting_helper";
  std::ofstream(wrapper) << "#!/bin/sh\n"
                            "d='"
                         << dir.str()
                         << "'\n"
                            "step() {\n"
                            "  exec 9>>\"$d/lock\"; flock 9\n"
                            "  n=$(($(cat \"$d/alive\") + $1)); echo $n >\"$d/alive\"\n"
                            "  [ $n -le $(cat \"$d/most\") ] || echo $n >\"$d/most\"\n"
                            "  exec 9>&-\n"
                            "}\n"
                            "step 1\n"
                            "'" LW_PAC_HELPER_PATH
                            "' \"$@\"; rc=$?\n"
                            "step -1\n"
                            "exit $rc\n";
  ASSERT_EQ(::chmod(wrapper.c_str(), 0700), 0);
  ASSERT_EQ(::setenv("LW_PAC_HELPER", wrapper.c_str(), 1), 0);
  struct Unset {
    ~Unset() { ::unsetenv("LW_PAC_HELPER"); }
  } unset;

  // A script that runs a while, so that helpers started together overlap.
  const std::string script =
      "function FindProxyForURL(u, h) { for (var i = 0; i < 3000000; i++) {} return 'PROXY ' + h + ':8080'; "
      "}";
  constexpr int kEvaluations = 8;
  std::vector<std::optional<base::ErrorOr<std::vector<ProxyEntry>>>> got(kEvaluations);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kEvaluations; ++i)
      threads.emplace_back([&, i] {
        auto url = base::URL::parse("http://h" + std::to_string(i) + "/");
        got[i].emplace(net::proxiesForAutoConfigurationScript(script, *url, 120));
      });
  }
  for (int i = 0; i < kEvaluations; ++i) {
    SCOPED_TRACE(i);
    const auto& result = *got[i];
    ASSERT_TRUE(result) << result.error()->localizedDescription();
    EXPECT_EQ(*result, (std::vector<ProxyEntry>{{"HTTP", "h" + std::to_string(i), 8080, ""}}));
  }
  int alive = -1, most = -1;
  std::ifstream(dir / "alive") >> alive;
  std::ifstream(dir / "most") >> most;
  EXPECT_EQ(alive, 0);
  EXPECT_GE(most, 1);
  EXPECT_LE(most, 2);
}

// Memory running out after the helper started (the answer growing past its first block): the
// evaluation lets the failure out with nothing left behind: no helper running or unreaped, no pipe
// open, and the next evaluation gets a helper.
TEST(PAC, AFailedAllocationLeavesNoHelperBehind) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  const auto filesBefore = openFiles();
  const std::string longAnswer =
      "function FindProxyForURL(u, h) { var s = 'DIRECT'; for (var i = 0; i < 1500; i++) s += '; DIRECT'; "
      "return s; }";
  auto url = base::URL::parse("http://h/");
  bool failed = false;
  try {
    testsupport::FailingAllocations failing(4000);
    (void)net::proxiesForAutoConfigurationScript(longAnswer, *url, 30);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(openFiles(), filesBefore);
  int status = 0;
  errno = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "a helper was left unreaped";
  auto again =
      net::proxiesForAutoConfigurationScript("function FindProxyForURL(u, h) { return 'DIRECT'; }", *url, 30);
  EXPECT_TRUE(again);
}

// Memory running out before the helper starts (the address handed to it cannot be copied): nothing is
// left behind either, no pipe open.
TEST(PAC, AFailedAllocationBeforeTheHelperStartsLeavesNoPipeOpen) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  auto url = base::URL::parse("http://h/" + std::string(4000, 'a'));
  ASSERT_TRUE(url);
  const auto filesBefore = openFiles();
  bool failed = false;
  try {
    testsupport::FailingAllocations failing(2000);
    (void)net::proxiesForAutoConfigurationScript("function FindProxyForURL(u, h) { return 'DIRECT'; }", *url,
                                                 30);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(openFiles(), filesBefore);
}

}  // namespace
