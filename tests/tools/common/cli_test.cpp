// The commands under bad input, run as a user runs them: clear errors and exit status 2, nothing
// echoed raw to the terminal, and no run folder left behind under the temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A command started with its own TMPDIR, its output read through pipes; every wait has a deadline.
class Command {
 public:
  // `home`: the command's HOME, with no XDG_DATA_HOME (where the user's own keychain would be).
  Command(std::vector<std::string> args, const fs::path& tmp, const fs::path& folder = {},
          const fs::path& home = {}) {
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("TMPDIR=", 0) && v.rfind("LW_SANDBOX=", 0) && v.rfind("LW_KEYCHAIN=", 0) &&
          (home.empty() || (v.rfind("HOME=", 0) && v.rfind("XDG_DATA_HOME=", 0))))
        env.push_back(v);
    }
    env.push_back("TMPDIR=" + tmp.string());
    if (!home.empty()) env.push_back("HOME=" + home.string());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0) << args[0];
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    deadline_ = Clock::now() + std::chrono::seconds(90);
  }
  ~Command() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
  }

  // Reads until standard output holds `text`; false at the deadline or the end of the output.
  bool waitForOutput(const std::string& text) {
    while (out.find(text) == std::string::npos)
      if (!readSome()) return false;
    return true;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  // Reads everything until both pipes end, then the exit status; -1 at the deadline.
  int finish() {
    while (outFd_ >= 0 || errFd_ >= 0)
      if (!readSome()) break;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    pollfd p{pidfd, POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count());
    bool ended = pidfd >= 0 && ::poll(&p, 1, std::max(left, 0)) == 1;
    if (pidfd >= 0) ::close(pidfd);
    if (!ended) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string out, err;

 private:
  bool readSome() {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count());
    if (left <= 0 || (outFd_ < 0 && errFd_ < 0) || ::poll(fds, 2, left) <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      int& fd = i == 0 ? outFd_ : errFd_;
      if (n <= 0) {
        ::close(fd);
        fd = -1;
      } else {
        (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int outFd_ = -1, errFd_ = -1;
  Clock::time_point deadline_;
};

class CommandTest : public ::testing::Test {
 protected:
  fs::path write(const char* name, const std::string& text) {
    std::ofstream(tmp_ / name, std::ios::binary) << text;
    return tmp_ / name;
  }
  std::vector<std::string> runFolders() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_))
      if (e.path().filename().string().find("-run-") != std::string::npos)
        names.push_back(e.path().filename());
    return names;
  }
  testsupport::TempDir dir_{"lw-cli-test"};
  const fs::path tmp_ = dir_.path();
};

TEST_F(CommandTest, BadInputGetsAClearErrorAndStatus2) {
  const fs::path folder = tmp_ / "scripts";
  fs::create_directory(folder);
  const fs::path good = write("good.txt", "dump\n");
  const fs::path evil = write("evil.txt", "dump\njump \x1b[2J\x1b]0;owned\x07\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;  // standard error, whole
  } cases[] = {
      {{LW_HOTSPOT_COMMAND, "--max-devices", "99999999999"},
       "hotspot: --max-devices: 99999999999 is out of range (0 to 1000)\n"},
      {{LW_HOTSPOT_COMMAND, "--max-devices", "abc"},
       "hotspot: --max-devices: \"abc\" is not a whole number\n"},
      {{LW_PHONE_COMMAND, "--script", folder.string()},
       "phone: " + folder.string() + " is a folder, not a script\n"},
      {{LW_PHONE_COMMAND, "--script", evil.string()},
       "phone: line 2: unknown action: jump \\x1b[2J\\x1b]0;owned\\x07\n"},
      {{LW_PHONE_COMMAND, "--script", good.string(), "--settings", "/dev/zero"},
       "phone: settings /dev/zero: settings file \"/dev/zero\" is larger than 1048576 bytes\n"},

      {{LW_HOTSPOT_COMMAND, "--scenario", "x\x1b[2J"},
       "hotspot: unknown scenario x\\x1b[2J (gateway, wechat, device-limit, no-internet, no-gateway-params, "
       "speed, speed-slow)\n"},
      {{LW_HOTSPOT_COMMAND, "--mac", "\x1b]0;owned\x07"},
       "hotspot: --mac: \"\\x1b]0;owned\\x07\" is not a MAC address\n"},
  };
  for (const auto& c : cases) {
    Command command(c.args, tmp_);
    EXPECT_EQ(command.finish(), 2) << c.args[1] << " " << c.args[2];
    EXPECT_EQ(command.err, c.error);
  }
  // A sandbox that cannot hold anything is refused before the app starts or any step runs: the reason
  // ends standard error (after what the app's log said), escaped, and nothing is played.
  const std::pair<std::string, std::string> sandboxes[] = {
      {"/dev/null", "phone: the sandbox /dev/null cannot hold files: Not a directory\n"},
      {good.string(), "phone: the sandbox " + good.string() + " cannot hold files: Not a directory\n"},
      {"/proc/self/\x1b[2J",
       "phone: the sandbox /proc/self/\\x1b[2J cannot be made: No such file or directory\n"},
      {"/proc", "phone: the sandbox /proc cannot hold a file in its root: No such file or directory\n"},
  };
  for (const auto& [sandbox, reason] : sandboxes) {
    Command phone({LW_PHONE_COMMAND, "--script", good.string(), "--sandbox", sandbox}, tmp_);
    EXPECT_EQ(phone.finish(), 2) << sandbox;
    EXPECT_TRUE(phone.err.ends_with(reason)) << phone.err;
    EXPECT_EQ(phone.err.find('\x1b'), std::string::npos) << phone.err;
    EXPECT_EQ(phone.out, "") << sandbox;
  }
  // The phone echoes a scenario and a MAC it cannot use escaped too, before any run folder is made.
  {
    Command phone({LW_PHONE_COMMAND, "--scenario", "x\x1b[2J"}, tmp_);
    EXPECT_EQ(phone.finish(), 2);
    EXPECT_EQ(phone.err.rfind("phone: unknown scenario x\\x1b[2J (gateway, ", 0), 0u) << phone.err;
    EXPECT_EQ(phone.err.find('\x1b'), std::string::npos) << phone.err;
  }
  {
    // A MAC that is none is a usage error like the others: standard error, status 2, no run folder.
    Command phone({LW_PHONE_COMMAND, "--mac", "\x1b]0;owned\x07", "--out", (tmp_ / "out").string()}, tmp_);
    EXPECT_EQ(phone.finish(), 2);
    EXPECT_EQ(phone.err, "phone: --mac: \"\\x1b]0;owned\\x07\" is not a MAC address\n");
    EXPECT_EQ(phone.out, "");
    EXPECT_FALSE(fs::exists(tmp_ / "out"));
  }
  // Folders the user names are echoed escaped: the phone's run folder (a usage error on standard
  // error), the world's package and folder.
  {
    Command phone({LW_PHONE_COMMAND, "--out", "/proc/\x1b[2J"}, tmp_);
    EXPECT_EQ(phone.finish(), 2);
    EXPECT_NE(phone.err.find("phone: cannot make /proc/\\x1b[2J: "), std::string::npos) << phone.err;
    EXPECT_EQ(phone.out.find("cannot make"), std::string::npos) << phone.out;
    EXPECT_NE(phone.out.find("run folder /proc/\\x1b[2J\n"), std::string::npos) << phone.out;
    EXPECT_EQ((phone.out + phone.err).find('\x1b'), std::string::npos) << phone.out << phone.err;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{LW_HOTSPOT_COMMAND, "--package", "/proc/\x1b[2J"},
        std::vector<std::string>{LW_HOTSPOT_COMMAND, "--package", (tmp_ / "package").string(), "--folder",
                                 "/proc/\x1b[2J"}}) {
    Command hotspot(args, tmp_);
    EXPECT_NE(hotspot.finish(), 0) << args[1];
    EXPECT_NE(hotspot.err.find("hotspot: cannot make /proc/\\x1b[2J: "), std::string::npos) << hotspot.err;
    EXPECT_EQ(hotspot.err.find('\x1b'), std::string::npos) << hotspot.err;
  }
  EXPECT_TRUE(runFolders().empty());
}

// Options the phone cannot use are named on standard error with status 2, before anything runs: an
// unknown one, one without its value or with an empty one, and one of the other mode's (a script's
// folders with a scenario, a scenario's run folder with a script).
TEST_F(CommandTest, AnOptionThatCannotBeUsedIsNamed) {
  const fs::path script = write("good.txt", "dump\n");
  const std::string out = (tmp_ / "out").string();
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;  // of standard error
  } cases[] = {
      {{LW_PHONE_COMMAND, "--hepl"}, "phone: unknown option \"--hepl\""},
      {{LW_PHONE_COMMAND, "--out", out, "\x1b[2J"}, "phone: unknown option \"\\x1b[2J\""},
      {{LW_PHONE_COMMAND, "--out"}, "phone: --out needs a value"},
      {{LW_PHONE_COMMAND, "--out", ""}, "phone: --out needs a value, not an empty one"},
      {{LW_PHONE_COMMAND, "--mac", "", "--out", out}, "phone: --mac needs a value, not an empty one"},
      {{LW_PHONE_COMMAND, "--scenario", "gateway", "--out", out, "--sandbox", out},
       "phone: --sandbox applies only to a script (--script FILE), not to a scenario"},
      {{LW_PHONE_COMMAND, "--out", out, "--real-clock"},
       "phone: --real-clock applies only to a script (--script FILE), not to a scenario"},
      {{LW_PHONE_COMMAND, "--out", out, "--world", out},
       "phone: --world applies only to a script (--script FILE), not to a scenario"},
      {{LW_PHONE_COMMAND, "--script", script.string(), "--out", out},
       "phone: --out applies only to a scenario, not to a script (--script)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstLine);
    Command command(c.args, tmp_);
    EXPECT_EQ(command.finish(), 2);
    EXPECT_EQ(command.err.substr(0, command.err.find('\n')), c.firstLine) << command.err;
    EXPECT_EQ(command.out, "");
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_TRUE(runFolders().empty());
}

// A script against a world on the real clock: a wait that would take the phone's virtual clock past
// what the world's hosts accept fails the script (exit 1, the reason under the step) instead of ending 0
// with every signed call after it refused.
TEST_F(CommandTest, AWaitPastTheWorldsWindowFailsTheScript) {
  const fs::path script = write("wait.txt", "wait 700\n");
  fs::create_directory(tmp_ / "world");
  Command phone({LW_PHONE_COMMAND, "--script", script.string(), "--world", (tmp_ / "world").string()}, tmp_);
  EXPECT_EQ(phone.finish(), 1) << phone.out << phone.err;
  EXPECT_NE(phone.out.find("> wait 700\n  refused: it would put the phone's clock "), std::string::npos)
      << phone.out;
}

// Settings that send the account's identity over plain http stop the phone before the app starts:
// the setting named on standard error, status 2.
TEST_F(CommandTest, APlainHttpBackEndOrServiceOriginStopsThePhone) {
  const fs::path script = write("script.txt", "dump\n");
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
  const std::string tls = "<key>portal_base_url</key><string>https://127.0.0.1:9/api</string>";
  const std::string accounts = "<key>accounts_base_url</key><string>http://127.0.0.1:9</string>";
  const std::string hosts =
      "<key>service_hosts</key><array><string>https://127.0.0.1:9</string><string>http://127.0.0.1:8</string>"
      "</array>";
  const std::pair<std::string, std::string> cases[] = {
      {accounts,
       "phone: settings: the setting accounts_base_url is not an https URL (http://127.0.0.1:9): "
       "the back end is reached only over TLS\n"},
      {hosts,
       "phone: settings: the setting service_hosts names an origin that is not https "
       "(http://127.0.0.1:8): the service's pages are reached only over TLS\n"},
  };
  for (const auto& [entry, reason] : cases) {
    const fs::path settings = write("settings.plist", head + tls + entry + "</dict></plist>");
    Command phone({LW_PHONE_COMMAND, "--script", script.string(), "--settings", settings.string()}, tmp_);
    EXPECT_EQ(phone.finish(), 2) << entry;
    EXPECT_TRUE(phone.err.ends_with(reason)) << phone.err;
  }
}

// Each run removes its folder at exit, and the folder a killed run left goes at the next start.
TEST_F(CommandTest, RunFoldersGoAtExitAndStaleOnesAtTheNextStart) {
  fs::create_directory(tmp_ / "lw-phone-run-killed");
  write("lw-phone-run-killed/run.lock", "");
  write("lw-phone-run-killed/Settings.plist", "keys");
  const fs::path script = write("script.txt", "dump\n");
  {
    Command phone({LW_PHONE_COMMAND, "--script", script.string()}, tmp_);
    EXPECT_EQ(phone.finish(), 0) << phone.err;
    EXPECT_NE(phone.out.find("sandbox: " + tmp_.string() + "/lw-phone-run-"), std::string::npos) << phone.out;
  }
  EXPECT_TRUE(runFolders().empty());

  Command hotspot({LW_HOTSPOT_COMMAND}, tmp_);
  ASSERT_TRUE(hotspot.waitForOutput("demo account")) << hotspot.err;
  EXPECT_NE(hotspot.out.find("package   " + tmp_.string() + "/lw-hotspot-run-"), std::string::npos)
      << hotspot.out;
  EXPECT_EQ(runFolders().size(), 1u);
  hotspot.signal(SIGTERM);
  EXPECT_EQ(hotspot.finish(), 0) << hotspot.err;
  EXPECT_TRUE(runFolders().empty());
}

// Modes of everything below `root` that is not as private as a file (0600) or folder (0700) should
// be; links are not followed.
std::vector<std::string> openItems(const fs::path& root) {
  std::vector<std::string> open;
  auto check = [&](const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    if ((st.st_mode & 07777) != (S_ISDIR(st.st_mode) ? 0700u : 0600u))
      open.push_back(p.string() + " " + std::to_string(st.st_mode & 07777));
  };
  check(root);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    check(it->path());
  return open;
}

// What the phone and the world write is private with the umask at 0 (the device folder's pasteboard
// files: pasteboard_test); a FIFO or a link where a screenshot or the settings go is a clear error
// and stays as it was.
TEST_F(CommandTest, WrittenFilesArePrivateAndOnlyRegularFilesAreReplaced) {
  const fs::path fifo = tmp_ / "fifo", link = tmp_ / "link", target = write("target", "target");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(target, link);
  const fs::path shots = tmp_ / "shots";
  const fs::path script = write("script.txt", "screenshot " + (shots / "a.png").string() + "\nscreenshot " +
                                                  fifo.string() + "\nscreenshot " + link.string() + "\n");
  fs::create_directory(shots);
  ASSERT_EQ(::chmod(shots.c_str(), 0700), 0);
  const mode_t old = ::umask(0);
  {
    Command phone({LW_PHONE_COMMAND, "--script", script.string(), "--sandbox", (tmp_ / "box").string(),
                   "--device", (tmp_ / "device").string()},
                  tmp_);
    EXPECT_EQ(phone.finish(), 1) << phone.err;
    for (const auto& [path, kind] : {std::pair{fifo, "a FIFO"}, std::pair{link, "a symbolic link"}})
      EXPECT_NE(phone.out.find("could not write " + path.string() + ": cannot write \"" + path.string() +
                               "\": it is " + kind + ", not a regular file; left as it is"),
                std::string::npos)
          << phone.out;
  }
  {
    Command refused(
        {LW_HOTSPOT_COMMAND, "--package", (tmp_ / "package").string(), "--settings", link.string()}, tmp_);
    EXPECT_EQ(refused.finish(), 1);
    EXPECT_EQ(refused.err, "hotspot: cannot write \"" + link.string() +
                               "\": it is a symbolic link, not a regular file; left as it is\n");
  }
  Command hotspot({LW_HOTSPOT_COMMAND, "--package", (tmp_ / "package").string(), "--settings",
                   (tmp_ / "settings/Settings.plist").string(), "--folder", (tmp_ / "world").string()},
                  tmp_);
  ASSERT_TRUE(hotspot.waitForOutput("demo account")) << hotspot.err;
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "target");
  EXPECT_TRUE(fs::is_regular_file(shots / "a.png"));
  EXPECT_TRUE(fs::exists(tmp_ / "world/accounts.sqlite"));
  for (const char* root : {"shots", "box", "package", "settings", "world"})
    EXPECT_EQ(openItems(tmp_ / root), std::vector<std::string>{}) << root;
  hotspot.signal(SIGTERM);
  EXPECT_EQ(hotspot.finish(), 0) << hotspot.err;
}

// A sandbox is the phone: two script runs in two sandboxes keep two keychains (the device id each launch
// stores with the world's settings, and the log-in beside it), each in its sandbox beside the app's data,
// so a log-in in one never replaces the other's; the user's own keychain is not touched, and a later run
// in the first sandbox finds its keychain as it left it.
TEST_F(CommandTest, EachSandboxOfAScriptKeepsItsOwnKeychain) {
  const fs::path home = tmp_ / "home", script = write("script.txt", "wait 1\n");
  const fs::path settings = tmp_ / "settings/Settings.plist";
  fs::create_directories(home);
  Command hotspot({LW_HOTSPOT_COMMAND, "--package", (tmp_ / "package").string(), "--settings",
                   settings.string(), "--folder", (tmp_ / "world").string()},
                  tmp_);
  ASSERT_TRUE(hotspot.waitForOutput("demo account")) << hotspot.err;
  auto play = [&](const char* box) {
    Command phone({LW_PHONE_COMMAND, "--script", script.string(), "--sandbox", (tmp_ / box).string(),
                   "--settings", settings.string()},
                  tmp_, {}, home);
    EXPECT_EQ(phone.finish(), 0) << phone.err;
  };
  auto contents = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  play("a");
  play("b");
  const fs::path a = tmp_ / "a/Keychain/keychain.db", b = tmp_ / "b/Keychain/keychain.db";
  EXPECT_TRUE(fs::is_regular_file(a));
  EXPECT_TRUE(fs::is_regular_file(b));
  EXPECT_FALSE(fs::exists(home / ".local/share/lw-keychain"));
  const std::string first = contents(a);
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, contents(b));
  play("a");
  EXPECT_EQ(contents(a), first);
  hotspot.signal(SIGTERM);
  EXPECT_EQ(hotspot.finish(), 0) << hotspot.err;
}

TEST_F(CommandTest, HelpNamesEveryOptionAndScenarioOnALineOfItsOwn) {
  Command phone({LW_PHONE_COMMAND, "--help"}, tmp_);
  EXPECT_EQ(phone.finish(), 0);
  EXPECT_EQ(phone.err, "");
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = phone.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(phone.out.substr(at, end - at));
  auto describedOnce = [&](const std::string& name) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("  " + name + " ") &&
             l.find_first_not_of(' ', 2 + name.size()) != std::string::npos;
    });
  };
  for (const char* option :
       {"--scenario", "--out", "--mac", "--wechat-client", "--no-wechat-client", "--verbose", "--script",
        "--sandbox", "--device", "--settings", "--world", "--real-clock", "--help"})
    EXPECT_EQ(describedOnce(option), 1) << option << "\n" << phone.out;
  for (const char* scenario : {"gateway", "wechat", "device-limit", "no-internet", "no-gateway-params",
                               "register", "speed", "speed-slow", "browse"})
    EXPECT_EQ(describedOnce(scenario), 1) << scenario << "\n" << phone.out;
  EXPECT_TRUE(runFolders().empty());

  // The help is a file of the source, which scripts/run.sh prints before it builds anything.
  std::ifstream file(LW_PHONE_HELP);
  const std::string help{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(phone.out, help);
  Command script({LW_RUN_SCRIPT, "--scenario", "gateway", "--help"}, tmp_);
  EXPECT_EQ(script.finish(), 0) << script.err;
  EXPECT_TRUE(script.out.starts_with("usage: scripts/run.sh ")) << script.out;
  EXPECT_TRUE(script.out.ends_with("\n\n" + help)) << script.out;
  EXPECT_EQ(script.err, "");

  // A wrong option says how to get the help.
  Command wrong({LW_PHONE_COMMAND, "--hepl"}, tmp_);
  EXPECT_EQ(wrong.finish(), 2);
  EXPECT_NE(wrong.err.find("phone --help"), std::string::npos) << wrong.err;
}

TEST_F(CommandTest, HotspotHelpNamesEveryOptionAndStartsNothing) {
  Command hotspot({LW_HOTSPOT_COMMAND, "--help"}, tmp_);
  EXPECT_EQ(hotspot.finish(), 0) << hotspot.err;
  EXPECT_EQ(hotspot.err, "");
  EXPECT_TRUE(hotspot.out.starts_with("usage: hotspot ")) << hotspot.out;
  for (const char* option :
       {"--package", "--settings", "--max-devices", "--scenario", "--mac", "--folder", "--help"})
    EXPECT_NE(hotspot.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
  EXPECT_EQ(hotspot.out.find("hotspot world on"), std::string::npos) << hotspot.out;
  EXPECT_TRUE(runFolders().empty());
}

// The main job as a user runs it from a folder of their own: the run folder named relative to it,
// the app's log in it (not on the terminal), the steps and one result line on standard output.
TEST_F(CommandTest, TheRunFolderIsTakenFromTheCallersFolderAndHoldsTheLog) {
  const fs::path caller = tmp_ / "caller";
  fs::create_directory(caller);
  Command phone({LW_PHONE_COMMAND, "--scenario", "no-internet", "--out", "runs/one"}, tmp_, caller);
  EXPECT_EQ(phone.finish(), 0) << phone.out << phone.err;
  const fs::path folder = caller / "runs" / "one";
  EXPECT_TRUE(fs::exists(folder / "01-launch.png"));
  EXPECT_NE(phone.out.find("  screenshot: " + (folder / "01-launch.png").string() + "\n"), std::string::npos)
      << phone.out;
  std::ifstream log(folder / "app.log");
  std::string first;
  EXPECT_TRUE(std::getline(log, first)) << "an empty log";
  EXPECT_EQ(phone.err.find(" INFO "), std::string::npos) << phone.err;
  EXPECT_TRUE(phone.out.ends_with("\nresult: no-internet ok, run folder " + folder.string() + "\n"))
      << phone.out;
}

}  // namespace
