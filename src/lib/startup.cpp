#include "lib/startup.h"

#include "config/store.h"
#include "lib/log.h"

namespace lib {

void startup_core() {
  resolve_data_dir();
  open_log();
  install_crash_hook();
  config::move_old_folder();
  config::load();
}

}  // namespace lib
