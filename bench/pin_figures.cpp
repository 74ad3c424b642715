// Figures of pins in the real desktop shell: how long from a history card's
// pin request (the `history_open` command on a worker thread, as the page's
// call runs) to the pin window mapped by the X server, median of fifteen, for
// a shot of 1280x800 and one of 2880x1800. Needs a display
// (bench/pin_figures.sh runs it under Xvfb).
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/image.h"
#include "common/log.h"
#include "config/store.h"
#include "export/export.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/gtk/gtk_shell.h"
#include "lib/gtk/pin_window.h"
#include "support/desktop_run.h"

namespace {

using namespace desktop_testing;

std::atomic<double> g_mapped{0};

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Every pin window's map event, heard as it arrives from the X server.
gboolean on_map_event(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GObject* obj = G_OBJECT(g_value_get_object(&params[0]));
  if (GTK_IS_WINDOW(obj) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(obj)), lib::PinWindow::TITLE) == 0)
    g_mapped = now_ms();
  return TRUE;
}

common::Image shot(uint32_t w, uint32_t h) {
  common::Image img(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = uint8_t(x * 7 + y);
      p[1] = uint8_t(y * 3);
      p[2] = uint8_t((x ^ y) & 0xff);
      p[3] = 255;
    }
  return img;
}

void figures(lib::App& app, lib::Dispatcher& dispatcher) {
  const auto dir = std::filesystem::temp_directory_path() / ("pin-figures-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (auto [w, h] : {std::pair{1280u, 800u}, std::pair{2880u, 1800u}}) {
    const std::string path = (dir / ("shot_" + std::to_string(w) + ".png")).string();
    if (!export_::save_image(shot(w, h), path, 92)) return;
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
      g_mapped = 0;
      const double t0 = now_ms();
      auto r = dispatcher.call(app, "history_open", {{"path", path}, {"action", "pin"}});
      if (!r) {
        std::printf("pin failed: %s\n", r.error().c_str());
        return;
      }
      while (g_mapped == 0 && now_ms() - t0 < 10000) pause_ms(1);
      ms.push_back(g_mapped - t0);
      g_shell->close_all_pins();
      pause_ms(150);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("history pin request -> window mapped, %ux%u shot: median %.1f ms (min %.1f, max %.1f)\n", w, h,
                ms[ms.size() / 2], ms.front(), ms.back());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto prepare = [] {
    common::resolve_data_dir();
    config::load();
    g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, on_map_event, nullptr, nullptr);
  };
  run_desktop(argc, argv, "org.morvane.PinFigures", prepare, [](lib::App& app) { figures(app, app.dispatcher()); });
  return 0;
}
