#include "lib/windows.h"

#include "beautify/state.h"
#include "lib/app.h"
#include "lib/log.h"

#if __has_include("annotations/ink_state.h")
#include "annotations/ink_state.h"
#define MORVANE_HAVE_INK_STATE 1
#endif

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

namespace {

// What a closed beautify window leaves behind: nothing to compose from.
void release_beautify_state() {
  beautify::clear_beautify_image();
#ifdef MORVANE_HAVE_INK_STATE
  annotations::clear_beautify_ink();
#endif
  beautify::release_preview();
}

}  // namespace

void open_beautify(App& app, common::Image img) {
  // Stored before any window request, so the page always loads the new shot.
  beautify::set_beautify_image(std::move(img));
  Shell& shell = app.shell();
  const WindowSpec desc = beautify_window_spec();
  auto reuse = [&] {
    shell.show_window(desc.label);
    if (auto st = shell.eval_script(desc.label, "window.location.reload()"); !st)
      report("[beautify] reload: " + st.error());
  };
  if (shell.window_exists(desc.label)) return reuse();
  if (auto st = shell.build_window(desc); !st) {
    // Another thread (a history "beautify" and a capture at once) may have
    // built it between the look-up and the build: then it is simply reused.
    if (shell.window_exists(desc.label)) return reuse();
    report("[beautify] open: " + st.error());
    return;
  }
  shell.on_window_destroyed(desc.label, release_beautify_state);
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
    report("[settings] open: " + st.error());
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
  if (auto st = shell.build_window(desc); !st) report("[onboarding] " + st.error());
}

}  // namespace lib
