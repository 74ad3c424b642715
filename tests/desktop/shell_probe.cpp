// Drives the real desktop shell inside a GTK main loop: a picture put on the
// clipboard from a worker thread is read back by GTK as another program
// would paste it, and a packaged page answers through the command channel.
// Prints one "ok - ..." or "FAIL - ..." line per check; exit status 1 when
// any failed. Needs a display.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "common/image.h"
#include "export/export.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/gtk/gtk_shell.h"

extern "C" GResource* morvane_get_resource(void);

namespace {

int failures = 0;

void check(const char* name, bool ok) {
  std::printf("%s - %s\n", ok ? "ok" : "FAIL", name);
  std::fflush(stdout);
  if (!ok) ++failures;
}

common::Image pattern() {
  common::Image img(7, 5);
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = uint8_t(x * 30);
      p[1] = uint8_t(y * 50);
      p[2] = 200;
      p[3] = x == 0 ? 128 : 255;
    }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  (void)morvane_get_resource();
  gtk_init(&argc, &argv);
  GtkApplication* application = gtk_application_new("org.morvane.Probe", G_APPLICATION_NON_UNIQUE);
  lib::Dispatcher dispatcher;
  lib::register_all_commands(dispatcher);
  lib::GtkShell shell(application, dispatcher);
  lib::App app(shell, dispatcher);
  shell.attach(&app);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_application_register(G_APPLICATION(application), nullptr, nullptr);

  std::thread worker([&] {
    // Clipboard: set from a command thread, as "copy" does.
    const common::Image img = pattern();
    auto st = shell.set_clipboard_image(img);
    check("the clipboard takes the picture", st.ok());
    bool same = false;
    int targets = 0;
    shell.run_on_main([&] {
      GtkClipboard* cb = gtk_clipboard_get_default(gdk_display_get_default());
      GdkAtom* atoms = nullptr;
      if (gtk_clipboard_wait_for_targets(cb, &atoms, &targets)) g_free(atoms);
      if (GdkPixbuf* pb = gtk_clipboard_wait_for_image(cb)) {
        same = gdk_pixbuf_get_width(pb) == 7 && gdk_pixbuf_get_height(pb) == 5 && gdk_pixbuf_get_has_alpha(pb);
        const guchar* px = gdk_pixbuf_get_pixels(pb);
        int stride = gdk_pixbuf_get_rowstride(pb);
        for (uint32_t y = 0; same && y < 5; ++y)
          for (uint32_t x = 0; x < 7; ++x)
            for (int c = 0; c < 4; ++c) same = same && px[y * stride + x * 4 + c] == img.at(x, y)[c];
        g_object_unref(pb);
      }
    });
    // run_on_main is asynchronous: wait for the read-back through a second hop.
    std::atomic<bool> done{false};
    shell.run_on_main([&] { done = true; });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    check("another program pastes the same pixels", same);
    check("the clipboard offers several picture formats", targets >= 2);
    common::Image empty;
    check("an empty picture is refused with the clipboard's text",
          shell.set_clipboard_image(empty).error().rfind("clipboard set: ", 0) == 0);

    // A packaged page calls a command through the channel and gets its answer.
    lib::WindowSpec page{"probe", "onboarding.html", "Probe", 620, 620, 0, 0, false, true, true};
    check("a window with a packaged page is built", shell.build_window(page).ok());
    check("a second window with the same label is refused", !shell.build_window(page).ok());
    // The page reports each answer through its title, read on the main thread.
    auto wait_title = [&](const std::string& prefix, int tries = 100) {
      std::string title;
      for (int i = 0; i < tries && title.rfind(prefix, 0) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::atomic<bool> got{false};
        shell.run_on_main([&] {
          GList* wins = gtk_application_get_windows(application);
          for (GList* l = wins; l; l = l->next) {
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
            if (WEBKIT_IS_WEB_VIEW(child)) {
              const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(child));
              title = t ? t : "";
            }
          }
          got = true;
        });
        while (!got) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return title;
    };
    // A loaded machine may take a while to load the page; scripts sent before
    // that land in the blank document and are lost, so ask until it answers.
    bool loaded = false;
    for (int i = 0; i < 60 && !loaded; ++i) {
      // A script that cannot be sent yet is asked again on the next round.
      (void)shell.eval_script("probe",
                              "if (window.__morvane && document.readyState === 'complete') document.title = 'ready';");
      loaded = wait_title("ready", 10) == "ready";
    }
    check("the packaged page loads with the command channel", loaded);
    check("the probe window takes scripts",
          shell
              .eval_script("probe",
                           "window.__morvane.invoke('get_toolbar_items').then(r => document.title = 'ok:' + r[0].tip,"
                           " e => document.title = 'err:' + e);")
              .ok());
    check("the page's invoke resolves with the command's JSON", wait_title("ok:") == "ok:Копировать");
    check("the probe window takes scripts",
          shell
              .eval_script("probe",
                           "window.__morvane.invoke('no_such_command').then(r => document.title = 'resolved',"
                           " e => document.title = 'rejected:' + e);")
              .ok());
    const std::string title = wait_title("rejected:");
    check("an unknown command rejects with plain text", title == "rejected:command no_such_command not found");
    bool destroyed = false;
    shell.on_window_destroyed("probe", [&] { destroyed = true; });
    shell.close_window("probe");
    check("closing a window runs its destroy handlers", destroyed && !shell.window_exists("probe"));
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  worker.join();
  return failures == 0 ? 0 : 1;
}
