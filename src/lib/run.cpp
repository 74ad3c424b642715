#include "lib/run.h"

#include <cstdio>

namespace lib {
int run(int argc, char** argv) {
  std::fprintf(stderr, "morvane: nothing to run yet\n");
  return 2;
}
}  // namespace lib
