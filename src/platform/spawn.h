#pragma once
// Starting helper programs (file manager, capture tools).
#include <string>
#include <vector>

#include "common/result.h"

namespace platform {

// Starts argv[0] (searched in PATH) without waiting; the child is reaped by a
// background thread so no zombie is left. Error: the system's text.
common::Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace platform
