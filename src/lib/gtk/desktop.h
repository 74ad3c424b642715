#pragma once

namespace lib {

// The tray application: single instance, start-up routine, event loop.
// Returns the process's exit code.
int run_desktop(int argc, char** argv);

}  // namespace lib
