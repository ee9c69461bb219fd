#include "app/startup.h"

#include <cstdio>

int runProgram(int, char**) {
  std::fprintf(stderr, "vyrel2: start-up is being built\n");
  return 1;
}
