/*
 * Passes path to xdg-open as one argument, with no shell to split it.
 */
#include "platform/open_folder.h"

#include "platform/spawn.h"

namespace platform {

common::Status open_folder(const std::string& path) { return spawn_detached({"xdg-open", path}); }

}  // namespace platform
