#include "lib/run.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "lib/beautify_cli.h"
#include "lib/cli.h"
#include "lib/startup.h"
#ifdef MORVANE_HAVE_DESKTOP
#include "lib/gtk/desktop.h"
#endif

namespace lib {

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "call") return call_cli({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "beautify") {
    startup_core();
    return beautify_cli({args.begin() + 1, args.end()});
  }
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << "usage: morvane                      start the tray application\n"
                 "       morvane call NAME [ARGS_JSON]\n"
                 "       morvane call --batch\n"
                 "       morvane beautify INPUT -o OUTPUT [--settings JSON|@FILE] [--ink JSON|@FILE] [--ratio R]\n";
    return 0;
  }
#ifdef MORVANE_HAVE_DESKTOP
  return run_desktop(argc, argv);
#else
  std::cerr << "morvane: this build has no desktop shell; use `morvane call`\n";
  return 2;
#endif
}

}  // namespace lib
