// Pointer and keyboard input for a wlroots compositor, as a person would
// give it: a virtual pointer (zwlr_virtual_pointer_v1) and a virtual keyboard
// (zwp_virtual_keyboard_v1) on the seat, driven by steps from the command
// line. Selection tools such as slurp take their input from the seat, so a
// drag made here is a real drag for them.
//
// Usage: wl_input WIDTHxHEIGHT STEP...
//   move X Y     pointer to X, Y of the output layout (WIDTH x HEIGHT)
//   down | up    left button pressed / released
//   right        right button clicked
//   key NAME     a key pressed and released (an xkb key name: Escape, Return)
//   wait MS      a pause; selection tools poll, so steps need time between them
// Exit status 0 when every step was sent, 1 with a message otherwise.
#define _GNU_SOURCE
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* pointer_manager;
static struct zwp_virtual_keyboard_manager_v1* keyboard_manager;

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                      uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    pointer_manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    keyboard_manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static uint32_t now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static void pause_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&ts, NULL);
}

// The keyboard needs a keymap before its first key; the default one (us)
// names every key a test presses.
static int send_keymap(struct zwp_virtual_keyboard_v1* keyboard, struct xkb_keymap** out) {
  struct xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  struct xkb_keymap* keymap = ctx ? xkb_keymap_new_from_names(ctx, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
  if (!keymap) return -1;
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  size_t size = strlen(text) + 1;
  int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != (ssize_t)size) return -1;
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
  free(text);
  *out = keymap;
  return fd;
}

int main(int argc, char** argv) {
  unsigned width = 0, height = 0;
  if (argc < 2 || sscanf(argv[1], "%ux%u", &width, &height) != 2 || !width || !height) {
    fprintf(stderr, "usage: wl_input WIDTHxHEIGHT STEP...\n");
    return 2;
  }
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "wl_input: no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (!seat || !pointer_manager || !keyboard_manager) {
    fprintf(stderr, "wl_input: the compositor offers no virtual pointer or keyboard\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_manager, seat);
  struct zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager, seat);
  struct xkb_keymap* keymap = NULL;
  int keymap_fd = send_keymap(keyboard, &keymap);
  if (keymap_fd < 0) {
    fprintf(stderr, "wl_input: cannot make a keymap\n");
    return 1;
  }
  wl_display_roundtrip(display);
  // A key that comes right behind a new keymap reaches a client that still
  // reads keys with the old one (Sway 1.7); the first key waits a moment.
  pause_ms(300);

  for (int i = 2; i < argc; ++i) {
    const char* step = argv[i];
    if (strcmp(step, "move") == 0 && i + 2 < argc) {
      unsigned x = (unsigned)atoi(argv[i + 1]), y = (unsigned)atoi(argv[i + 2]);
      i += 2;
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (strcmp(step, "down") == 0 || strcmp(step, "up") == 0) {
      zwlr_virtual_pointer_v1_button(
          pointer, now_ms(), BTN_LEFT,
          step[0] == 'd' ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (strcmp(step, "right") == 0) {
      zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_RIGHT, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
      wl_display_flush(display);
      pause_ms(100);
      zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_RIGHT, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (strcmp(step, "key") == 0 && i + 1 < argc) {
      const char* name = argv[++i];
      xkb_keycode_t code = xkb_keymap_key_by_name(keymap, name);
      if (code == XKB_KEYCODE_INVALID) {
        // Key names of the keymap are short ("ESC"); keysym names are not.
        xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_CASE_INSENSITIVE);
        for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap); ++k) {
          const xkb_keysym_t* syms = NULL;
          if (xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &syms) > 0 && syms[0] == sym) {
            code = k;
            break;
          }
        }
      }
      if (code == XKB_KEYCODE_INVALID) {
        fprintf(stderr, "wl_input: no key named %s\n", name);
        return 1;
      }
      // The protocol counts in evdev codes, xkb eight higher.
      zwp_virtual_keyboard_v1_key(keyboard, now_ms(), code - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
      wl_display_flush(display);
      pause_ms(100);
      zwp_virtual_keyboard_v1_key(keyboard, now_ms(), code - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else if (strcmp(step, "wait") == 0 && i + 1 < argc) {
      wl_display_flush(display);
      pause_ms(atol(argv[++i]));
    } else {
      fprintf(stderr, "wl_input: bad step %s\n", step);
      return 1;
    }
    if (wl_display_roundtrip(display) < 0) {
      fprintf(stderr, "wl_input: the compositor closed the connection\n");
      return 1;
    }
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwp_virtual_keyboard_v1_destroy(keyboard);
  wl_display_roundtrip(display);
  close(keymap_fd);
  xkb_keymap_unref(keymap);
  wl_display_disconnect(display);
  return 0;
}
