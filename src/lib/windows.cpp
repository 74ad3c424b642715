#include "lib/windows.h"

#include "common/log.h"
#include "lib/app.h"

namespace lib {

WindowSpec beautify_window_spec() {
  return {"beautify", "beautify.html", "Оформление", 1180, 800, 900, 620, true, false, false};
}

WindowSpec settings_window_spec(const std::string& tab) {
  // The tab goes into the query as it is: the program only ever passes its own names.
  return {"settings", "settings.html?tab=" + tab, "Скриншоты — настройки", 760, 540, 680, 480, true, false, false};
}

WindowSpec onboarding_window_spec() {
  return {"onboarding", "onboarding.html", "Настройка Morvane", 620, 620, 0, 0, false, true, true};
}

void open_beautify(App& app, common::Image img) {
  // Stored before any window request, so the page always loads the new shot.
  app.beautify().set_beautify_image(std::move(img));
  app.drag_files().new_shot();
  Shell& shell = app.shell();
  const WindowSpec desc = beautify_window_spec();
  auto reuse = [&] {
    shell.show_window(desc.label);
    if (auto st = shell.eval_script(desc.label, "window.location.reload()"); !st)
      common::report("[beautify] reload: " + st.error());
  };
  if (shell.window_exists(desc.label)) return reuse();
  if (auto st = shell.build_window(desc); !st) {
    // Another thread (a history "beautify" and a capture at once) may have
    // built it between the look-up and the build: then it is simply reused.
    if (shell.window_exists(desc.label)) return reuse();
    common::report("[beautify] open: " + st.error());
    return;
  }
  // What a closed window leaves behind: nothing to compose from.
  shell.on_window_destroyed(desc.label, [&session = app.beautify()] { session.close(); });
  shell.center_window(desc.label);
  shell.show_window(desc.label);
}

void open_settings(App& app, const std::string& tab) {
  Shell& shell = app.shell();
  const WindowSpec desc = settings_window_spec(tab);
  if (shell.window_exists(desc.label)) {
    shell.show_window(desc.label);
    return;
  }
  if (auto st = shell.build_window(desc); !st) {
    common::report("[settings] open: " + st.error());
    return;
  }
  shell.center_window(desc.label);
  shell.show_window(desc.label);
}

void open_onboarding(App& app) {
  Shell& shell = app.shell();
  const WindowSpec desc = onboarding_window_spec();
  if (shell.window_exists(desc.label)) {
    shell.show_window(desc.label);
    return;
  }
  // Built visible and centred by the builder itself.
  if (auto st = shell.build_window(desc); !st) common::report("[onboarding] " + st.error());
}

}  // namespace lib
