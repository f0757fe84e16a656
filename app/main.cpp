// The program's entry point. Start-up lives in the quarn-app library.
#include <cstdio>

int main() {
  std::fputs("quarn: start-up is not built yet\n", stderr);
  return 1;
}
