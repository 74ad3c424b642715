#pragma once
// The one current configuration of the process and its file.
#include <memory>

#include "common/result.h"
#include "config/model.h"

namespace config {

using ConfigPtr = std::shared_ptr<const Config>;

// The current configuration; before `load` the defaults. Cheap: copies a
// shared pointer under a read lock.
ConfigPtr current();

// Writes the configuration to "config.json" in the data directory through a
// temporary file and a rename. Errors: "mkdir {}: {}", "encode config: {}",
// "write {}: {}", "replace {}: {}".
common::Status save(const Config& cfg);

// Saves, then installs as current. On failure nothing changes.
common::Status replace(Config cfg);

// Reads, repairs and upgrades "config.json" once at start-up, writes it back
// in the current form and installs it as current.
ConfigPtr load();

// Moves an old "morvane" folder under LOCALAPPDATA into the data directory.
void move_old_folder();

// Applies the upgrade rules for documents of older versions.
void upgrade(Config& cfg);

}  // namespace config
