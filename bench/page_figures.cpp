// Figures of the beautify window in the real desktop shell, with a 2880x1800
// shot: how long from the window being shown to its first preview decoded
// (five fresh windows, median), how many previews a slider dragged without
// pause for three seconds shows per second, and how long from the pointer
// going up after a pen stroke to the picture with that stroke shown, with 50
// items already on the shot (median of nine). The pointer is moved by
// xdotool, as a hand would. Needs a display (bench/page_figures.sh runs it
// under Xvfb).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/image.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/gtk/gtk_shell.h"
#include "lib/windows.h"
#include "support/desktop_run.h"

namespace {

using namespace desktop_testing;

const std::string WINDOW = "Оформление";

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

GtkWidget* beautify_window() {
  for (GList* l = gtk_application_get_windows(g_app); l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && WINDOW == t) return GTK_WIDGET(l->data);
  }
  return nullptr;
}

std::string title() {
  std::string out;
  on_main([&] {
    GtkWidget* w = beautify_window();
    GtkWidget* view = w ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
    if (view && WEBKIT_IS_WEB_VIEW(view)) {
      const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
      out = t ? t : "";
    }
  });
  return out;
}

// Keeps sending `script` until the page's title starts with `prefix`.
std::string until_title(const std::string& script, const std::string& prefix, int every_ms = 50, int tries = 400) {
  std::string t;
  for (int i = 0; i < tries; ++i) {
    (void)g_shell->eval_script("beautify", script);
    pause_ms(every_ms);
    t = title();
    if (t.rfind(prefix, 0) == 0) break;
  }
  return t;
}

// Installed as soon as the page is there: it notes, in wall-clock time, when
// the first preview has been decoded.
const char* WATCH_FIRST_PREVIEW = R"JS(
if (document.getElementById('preview') && !window.__figures) {
  window.__figures = true;
  document.title = 'watching';
  (function poll() {
    const img = document.getElementById('preview');
    if (img.naturalWidth > 0 && img.complete)
      img.decode().then(() => { document.title = 'decoded:' + (performance.timeOrigin + performance.now()); });
    else setTimeout(poll, 1);
  })();
}
)JS";

void xdo(const std::string& args) {
  const std::string cmd = "xdotool " + args + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "page_figures: %s failed\n", cmd.c_str());
}

common::Image screenshot_like(uint32_t w, uint32_t h) {
  common::Image img(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      const bool text = (y / 18) % 3 != 2 && (x * 7 + y * 3) % 23 < 9 && x > 200 && x < w - 200;
      p[0] = text ? 30 : uint8_t(235 - x * 20 / w);
      p[1] = text ? 34 : uint8_t(238 - y * 20 / h);
      p[2] = text ? 40 : 245;
      p[3] = 255;
    }
  return img;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

size_t ink_items(lib::App& app) {
  auto ink = app.beautify().beautify_ink();
  return ink.ok() ? ink->size() : 0;
}

// Pen strokes on a shot that already has 50 items: pointer up to the next
// picture loaded, in the page's own clock.
void stroke_to_preview(lib::App& app, const common::Image& shot) {
  lib::open_beautify(app, shot);
  until_title(WATCH_FIRST_PREVIEW, "decoded:");
  const std::string where = until_title(
      "(() => { const b = document.querySelector('#tools [data-key=\"pen\"]').getBoundingClientRect();"
      " const c = document.getElementById('ink').getBoundingClientRect();"
      " document.title = 'at:' + [b.x + b.width / 2, b.y + b.height / 2, c.x, c.y, c.width, c.height]"
      ".map(Math.round).join(' '); })()",
      "at:", 50, 100);
  int bx = 0, by = 0, cx = 0, cy = 0, cw = 0, ch = 0, ox = 0, oy = 0;
  std::sscanf(where.c_str(), "at:%d %d %d %d %d %d", &bx, &by, &cx, &cy, &cw, &ch);
  on_main([&] {
    GtkWidget* w = beautify_window();
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(w));
    int dx = 0, dy = 0;
    gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
    gtk_widget_translate_coordinates(view, w, 0, 0, &dx, &dy);
    ox += dx;
    oy += dy;
  });
  auto at = [&](double fx, double fy) {
    return std::to_string(ox + cx + int(cw * fx)) + " " + std::to_string(oy + cy + int(ch * fy));
  };
  xdo("mousemove --sync " + std::to_string(ox + bx) + " " + std::to_string(oy + by) + " click 1");
  pause_ms(300);
  auto stroke = [&](int i) {
    const double y = 0.25 + 0.5 * (i % 25) / 25.0, x = i < 25 ? 0.25 : 0.55;
    xdo("mousemove " + at(x, y) + " mousedown 1");
    for (int k = 1; k <= 4; ++k) xdo("mousemove " + at(x + 0.05 * k, y + (k % 2 ? 0.01 : -0.01)));
    xdo("mouseup 1");
  };
  for (int i = 0; i < 50; ++i) stroke(i);
  for (int i = 0; i < 200 && ink_items(app) < 50; ++i) pause_ms(50);
  if (ink_items(app) != 50) {
    std::printf("stroke to preview: the core holds %zu items, not 50\n", ink_items(app));
    g_shell->close_window("beautify");
    return;
  }
  pause_ms(1500);
  (void)g_shell->eval_script("beautify",
                             "window.__ups = []; window.__shown = [];"
                             "document.getElementById('ink').addEventListener('pointerup', () => "
                             "window.__ups.push(performance.now()));"
                             "document.getElementById('preview').addEventListener('load', () => "
                             "window.__shown.push(performance.now()));");
  pause_ms(300);
  for (int i = 0; i < 9; ++i) {
    stroke(i * 3 + 1);
    pause_ms(2000);
  }
  const std::string got = until_title(
      "document.title = 'lat:' + window.__ups.map((u) => { const s = window.__shown.find((t) => t > u);"
      " return s === undefined ? -1 : Math.round(s - u); }).join(' ');",
      "lat:", 50, 100);
  std::vector<double> lat;
  for (const char* p = got.c_str() + 4; *p;) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) break;
    if (v >= 0) lat.push_back(v);
    p = end;
  }
  if (lat.empty()) {
    std::printf("stroke to preview: no picture followed (%s)\n", got.c_str());
  } else {
    std::printf("  pointer up -> picture with the stroke shown, 50 items on the shot:");
    for (double v : lat) std::printf(" %.0f", v);
    std::printf(" ms\n");
    std::printf("pointer up -> new preview shown (2880x1800 shot, 50 items, median of %zu): %.0f ms\n", lat.size(),
                median(lat));
  }
  g_shell->close_window("beautify");
}

void figures(lib::App& app) {
  const common::Image shot = screenshot_like(2880, 1800);

  // Window shown -> first preview decoded, five fresh windows.
  std::vector<double> first;
  for (int run = 0; run < 5; ++run) {
    lib::open_beautify(app, shot);
    // The show request went to the main thread before this one.
    double shown = 0;
    on_main([&] { shown = now_ms(); });
    const std::string t = until_title(WATCH_FIRST_PREVIEW, "decoded:");
    if (t.rfind("decoded:", 0) != 0) {
      std::printf("first preview: not shown (%s)\n", t.c_str());
      return;
    }
    first.push_back(std::stod(t.substr(8)) - shown);
    std::printf("  window shown -> first preview decoded, run %d: %.0f ms\n", run + 1, first.back());
    g_shell->close_window("beautify");
    pause_ms(300);
  }
  std::printf("window shown -> first preview decoded (2880x1800 shot, median of 5): %.0f ms\n", median(first));

  // A slider dragged back and forth for three seconds.
  lib::open_beautify(app, shot);
  until_title(WATCH_FIRST_PREVIEW, "decoded:");
  const std::string where = until_title(
      "document.querySelector('#ptabs [data-pane=\"layout\"]').click();"
      "(() => { const r = document.getElementById('sh-alpha').getBoundingClientRect();"
      " document.title = 'slider:' + [r.x, r.y + r.height / 2, r.width].map(Math.round).join(' '); })()",
      "slider:", 50, 100);
  int sx = 0, sy = 0, sw = 0, ox = 0, oy = 0;
  std::sscanf(where.c_str(), "slider:%d %d %d", &sx, &sy, &sw);
  on_main([&] {
    GtkWidget* w = beautify_window();
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(w));
    int dx = 0, dy = 0;
    gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
    gtk_widget_translate_coordinates(view, w, 0, 0, &dx, &dy);
    ox += dx;
    oy += dy;
  });
  (void)g_shell->eval_script(
      "beautify",
      "window.__loads = []; window.__addresses = []; const img = document.getElementById('preview');"
      "img.addEventListener('load', () => window.__loads.push(performance.timeOrigin + performance.now()));"
      "new MutationObserver(() => window.__addresses.push(performance.timeOrigin + performance.now()))"
      ".observe(img, {attributes: true, attributeFilter: ['src']});");
  pause_ms(300);
  const int left = ox + sx + 8, right = ox + sx + sw - 8, y = oy + sy;
  xdo("mousemove --sync " + std::to_string(left) + " " + std::to_string(y));
  xdo("mousedown 1");
  // One xdotool run moves the pointer 60 times a second, as a mouse reports
  // a hand's drag; a process per move would take the cores the page needs.
  std::string moves;
  for (int i = 0; i < 180; ++i) {
    const double phase = i / 60.0;  // one sweep a second
    const double f = phase - int(phase);
    const int x = left + int((right - left) * (int(phase) % 2 ? 1 - f : f));
    moves += "mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.0166 ";
  }
  const double start = now_ms();
  xdo(moves);
  const double end = now_ms();
  xdo("mouseup 1");
  pause_ms(1000);
  char count[256];
  std::snprintf(count, sizeof count,
                "document.title = 'loads:' + window.__loads.filter((t) => t >= %.3f && t <= %.3f).length;", start, end);
  const std::string loads = until_title(count, "loads:", 50, 100);
  const int shown = std::atoi(loads.c_str() + 6);
  std::printf("slider dragged for %.1f s: %d previews shown, %.1f per second\n", (end - start) / 1000, shown,
              shown / ((end - start) / 1000));
  // Where a preview's time goes in the window: from its address set on the
  // picture to the picture loaded (the scheme's transfer and the decoder),
  // and from that load to the next address (the page, the command's
  // composition and compression, and the answer's way back).
  char split[700];
  std::snprintf(split, sizeof split,
                "(() => { const a = window.__addresses.filter((t) => t >= %.3f && t <= %.3f);"
                " const l = window.__loads; const median = (v) => v.sort((x, y) => x - y)[v.length >> 1] || 0;"
                " const load = [], next = [];"
                " for (const t of a) { const done = l.find((u) => u >= t); if (done !== undefined) load.push(done - t);"
                "   const after = a.find((u) => u > done); if (after !== undefined) next.push(after - done); }"
                " document.title = 'split:' + Math.round(median(load)) + ' ' + Math.round(median(next)); })()",
                start, end);
  int to_load = 0, to_next = 0;
  std::sscanf(until_title(split, "split:", 50, 100).c_str(), "split:%d %d", &to_load, &to_next);
  std::printf("  per preview, median: address set -> picture loaded %d ms, loaded -> next address %d ms\n", to_load,
              to_next);
  g_shell->close_window("beautify");
  pause_ms(300);
  stroke_to_preview(app, shot);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  run_desktop(argc, argv, "org.morvane.Figures", nullptr, figures);
  return 0;
}
