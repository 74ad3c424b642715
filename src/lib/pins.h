#pragma once
// Pictures pinned on the screen: what the history, the beautify window, the
// command line and the "close_all_pins" action ask of the shell.
#include <optional>

#include "common/image.h"
#include "common/result.h"
#include "lib/pin_geometry.h"

namespace lib {

class App;

// Pins `img` with the pin settings of the current configuration; any thread.
// `origin` is where the picture was taken on the screen, when known. Errors:
// those of the shell ("pin: {}").
common::Status pin_picture(App& app, common::Image img, std::optional<pin::Point> origin = std::nullopt);

}  // namespace lib
