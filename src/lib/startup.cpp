#include "lib/startup.h"

#include "common/log.h"
#include "config/store.h"

namespace lib {

void startup_core() {
  common::resolve_data_dir();
  common::open_log();
  common::install_crash_hook();
  config::move_old_folder();
  config::load();
}

}  // namespace lib
