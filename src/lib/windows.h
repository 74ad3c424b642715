#pragma once
// The three windows of the program, each opened at most once by its label.
// Safe to call from any thread: the shell carries the window work out on the
// main thread. Problems are reported, never returned.
#include <string>

#include "common/image.h"
#include "lib/shell.h"

namespace lib {

class App;

WindowSpec beautify_window_spec();
WindowSpec settings_window_spec(const std::string& tab);
WindowSpec onboarding_window_spec();

// Makes `img` the current beautify image, then shows the beautify window:
// an open one is brought forward and its page reloaded, otherwise a new one
// is built. Closing the window releases the image, the ink and the preview.
void open_beautify(App& app, common::Image img);
// An open settings window keeps the tab it shows.
void open_settings(App& app, const std::string& tab);
void open_onboarding(App& app);

}  // namespace lib
