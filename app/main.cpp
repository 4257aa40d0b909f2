#include <cstdio>

// The test window is not built yet; this entry point only proves the libraries link.
int main() {
  std::puts("telnet-test-utility: the test window is not available in this build yet.");
  return 0;
}
