#pragma once

namespace lib {

class App;

// The start-up steps that need no display, in their fixed order: data
// directory, log, crash hook, old-folder move, configuration.
void startup_core();

}  // namespace lib
