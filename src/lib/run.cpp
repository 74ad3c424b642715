#include "lib/run.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "lib/cli.h"

namespace lib {

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "call") return call_cli({args.begin() + 1, args.end()});
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << "usage: morvane                      start the tray application\n"
                 "       morvane call NAME [ARGS_JSON]\n"
                 "       morvane call --batch\n";
    return 0;
  }
  std::cerr << "morvane: the desktop shell is not part of this build yet; use `morvane call`\n";
  return 2;
}

}  // namespace lib
