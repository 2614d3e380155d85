#pragma once
// Runs a benchmark on the CPUs that are at full speed at the moment it starts.
//
// On a shared virtual machine a CPU whose host core is busy with other work runs the same code up to
// three times slower, and which CPUs those are changes within seconds. A pair whose two sides run
// on different threads then measures where the threads landed as much as the code. So before each
// run the same short loop is timed on every CPU the process may use, and the whole process tree
// (this process, every thread of it, the servers it started and their threads) is moved onto the
// CPUs within 1.25x of the fastest, or onto the four fastest when fewer qualify. On an idle
// machine that is every CPU. LW_BENCH_PLACE=0 leaves every run where the system puts it.

#include <dirent.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lwbench {

namespace placement_detail {

inline double monotonicSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The CPUs the process was allowed when it first asked (an outer taskset stays in force).
inline const std::vector<int>& allowedCPUs() {
  static const std::vector<int> cpus = [] {
    std::vector<int> list;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return list;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) list.push_back(c);
    return list;
  }();
  return cpus;
}

inline bool pinThread(pid_t tid, const cpu_set_t& set) {
  return ::sched_setaffinity(tid, sizeof set, &set) == 0;
}

// About 5 ms on a CPU at full speed.
inline double timeFixedLoop() {
  double start = monotonicSeconds();
  volatile unsigned long sum = 0;
  for (unsigned long i = 0; i < 8'000'000; ++i) sum = sum + i;
  return monotonicSeconds() - start;
}

// This process and every process descended from it.
inline std::vector<pid_t> processTree() {
  std::multimap<pid_t, pid_t> children;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // "pid (name) state ppid ...": the name may hold spaces and parentheses.
      size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      long ppid = 0;
      char state = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
      children.emplace(static_cast<pid_t>(ppid), static_cast<pid_t>(pid));
    }
    ::closedir(proc);
  }
  std::vector<pid_t> tree{::getpid()};
  for (size_t i = 0; i < tree.size(); ++i) {
    auto [from, to] = children.equal_range(tree[i]);
    for (auto it = from; it != to; ++it) tree.push_back(it->second);
  }
  return tree;
}

inline void pinProcessTree(const cpu_set_t& set) {
  for (pid_t pid : processTree()) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) continue;
    while (dirent* e = ::readdir(dir)) {
      long tid = std::strtol(e->d_name, nullptr, 10);
      if (tid > 0) pinThread(static_cast<pid_t>(tid), set);
    }
    ::closedir(dir);
  }
}

}  // namespace placement_detail

// Moves the process tree onto the CPUs at full speed now and returns how many they are (0 when
// placement is off or the CPUs cannot be timed).
inline int placeOnFastCPUs() {
  using namespace placement_detail;
  if (const char* env = std::getenv("LW_BENCH_PLACE"); env && std::strcmp(env, "0") == 0) return 0;
  const std::vector<int>& allowed = allowedCPUs();
  if (allowed.size() < 2) return 0;
  std::vector<std::pair<double, int>> times;
  for (int cpu : allowed) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (!pinThread(0, one)) continue;
    times.emplace_back(timeFixedLoop(), cpu);
  }
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int count = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    if (times[i].first > 1.25 * times.front().first && i >= 4) break;
    CPU_SET(times[i].second, &chosen);
    ++count;
  }
  pinProcessTree(chosen);
  return count;
}

}  // namespace lwbench
