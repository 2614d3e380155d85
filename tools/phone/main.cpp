// The headless phone: boots the app on a device environment of our own.
#include <cstdio>

int main() {
  std::puts("lingwifi phone: the app is not built yet.");
  return 0;
}
