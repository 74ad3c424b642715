#pragma once

namespace lib {
// The single entry point: the tray application, or one of the command-line
// modes (`call`, `beautify`, `--action`).
int run(int argc, char** argv);
}  // namespace lib
