#include "src/ZqUtils/DeviceFacts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace {

std::mutex& slotMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<DeviceFacts>& slot() {
  static std::shared_ptr<DeviceFacts> facts;
  return facts;
}

}  // namespace

std::vector<InterfaceAddress> DeviceFacts::interfaceAddresses() {
  std::vector<InterfaceAddress> result;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return result;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || !it->ifa_name) continue;
    int family = it->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr)
                                        : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(it->ifa_addr)->sin6_addr);
    if (!inet_ntop(family, raw, text, sizeof text)) continue;
    result.push_back(InterfaceAddress{it->ifa_name, (it->ifa_flags & IFF_UP) != 0, (it->ifa_flags & IFF_LOOPBACK) != 0,
                                      family == AF_INET6, text});
  }
  freeifaddrs(list);
  return result;
}

std::optional<std::string> DeviceFacts::hardwareAddress(std::string_view interface, std::string* printed) {
  std::string name(interface);
  if (name.empty() || name.size() >= IFNAMSIZ || if_nametoindex(name.c_str()) == 0) {
    if (printed) *printed = "Error: if_nametoindex error/n";
    return std::nullopt;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  ifreq request{};
  std::memcpy(request.ifr_name, name.c_str(), name.size() + 1);
  bool ok = ioctl(fd, SIOCGIFHWADDR, &request) == 0;
  close(fd);
  if (!ok) {
    if (printed) *printed = "Error: sysctl, take 1/n";
    return std::nullopt;
  }
  return std::string(request.ifr_hwaddr.sa_data, 6);
}

std::shared_ptr<DeviceFacts> DeviceFacts::current() {
  std::lock_guard<std::mutex> lock(slotMutex());
  if (!slot()) slot() = std::make_shared<DeviceFacts>();
  return slot();
}

void DeviceFacts::setCurrent(std::shared_ptr<DeviceFacts> facts) {
  std::lock_guard<std::mutex> lock(slotMutex());
  slot() = std::move(facts);
}
