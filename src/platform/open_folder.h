#pragma once
#include <string>

#include "common/result.h"

namespace platform {

// Opens a folder in the file manager (xdg-open), not waited for. Errors are
// the system's text when the opener cannot be started.
common::Status open_folder(const std::string& path);

}  // namespace platform
