/*
 * Turns an RGBA picture into a cairo surface and shows it in an undecorated GTK window that can be
 * dragged, zoomed, copied and closed. prepare_pin_picture runs first and touches no widget; open
 * then constructs the object and calls build, which places the window and connects the signal
 * handlers, with the object as their user data. The wheel changes zoom_ and shown_ and asks for a
 * new window size, while draw scales the surface to the size the window has at that moment.
 * Closing ends in on_destroy, which cleans up, tells the application and deletes the object.
 */
#include "lib/gtk/pin_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/pixel.h"

namespace lib {
namespace {

// Room around the picture: a soft shadow where the screen can blend it, else
// a thin line that tells the pin from what lies under it.
constexpr int SHADOW_MARGIN = 14;
constexpr int SHADOW_DROP = 3;  // the light comes from slightly above
constexpr int BORDER = 1;
// How long the zoom label stays after the latest wheel step, in milliseconds.
constexpr guint LABEL_MS = 1100;

// Leaves a closed path for the caller to fill. The radius is cut to half the shorter side: a 20 by
// 10 box asked for radius 8 gets 5, so its corner arcs never cross. cairo joins the arcs with
// straight lines by itself.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Ctrl+C whatever the keyboard layout: the key that gives "c" in any group.
bool is_c_key(GdkEventKey* ev) {
  if (gdk_keyval_to_lower(ev->keyval) == GDK_KEY_c) return true;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  bool found = false;
  // Lists the physical keys that give "c" in some group, so the hardware code matches even while,
  // say, a Cyrillic layout is active. The array is ours to free.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(ev->window)), GDK_KEY_c,
                                        &keys, &n)) {
    for (gint i = 0; i < n && !found; ++i) found = keys[i].keycode == ev->hardware_keycode;
    g_free(keys);
  }
  return found;
}

// Without the X11 headers, whose macros clash with ordinary names.
bool is_x11(GdkDisplay* display) { return g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0; }

}  // namespace

common::Result<PinPicture> prepare_pin_picture(common::Image img) {
  // The loop below reads four bytes a pixel unchecked, so the buffer must fit the dimensions
  // exactly. The cast comes first so that the product is worked out in size_t.
  if (img.empty() || img.pixels.size() != size_t(img.width) * img.height * 4) return common::err("pin: empty picture");
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(img.width), int(img.height));
  // cairo reports failure through the status of the surface it returns, not through null, and even
  // a failed surface is destroyed.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    const std::string why = cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    return common::err("pin: " + why);
  }
  unsigned char* data = cairo_image_surface_get_data(s);
  // cairo may pad its rows, so each row start comes from the stride and not from the width.
  const int stride = cairo_image_surface_get_stride(s);
  bool opaque = true;
  for (uint32_t y = 0; y < img.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
    const uint8_t* p = img.at(0, y);
    for (uint32_t x = 0; x < img.width; ++x, p += 4) {
      // cairo wants colours multiplied by alpha: red 200 at alpha 128 is stored as about 100. At
      // alpha 255 they stay unchanged, which lets image() rebuild an opaque picture from the
      // surface.
      const uint32_t a = p[3];
      opaque = opaque && a == 255;
      row[x] =
          common::pack_argb(a, common::mul_div255(p[0], a), common::mul_div255(p[1], a), common::mul_div255(p[2], a));
    }
  }
  // The pixels were written directly, so cairo has to be told before it draws from them.
  cairo_surface_mark_dirty(s);
  PinPicture out;
  out.surface.reset(s, cairo_surface_destroy);
  out.width = img.width;
  out.height = img.height;
  // Has to come after the size is read, since img is moved from here.
  if (!opaque) out.straight = std::make_shared<const common::Image>(std::move(img));
  return out;
}

PinWindow::PinWindow(PinPicture picture, const PinRequest& settings, PinActions actions)
    : picture_(std::move(picture)),
      actions_(std::move(actions)),
      close_on_esc_(settings.close_on_esc),
      want_shadow_(settings.shadow),
      range_(settings.zoom),
      shot_scale_(settings.scale),
      origin_(settings.origin) {}

// Private, so outside code cannot delete a pin; on_destroy does it.
PinWindow::~PinWindow() = default;

PinWindow* PinWindow::open(PinPicture picture, const PinRequest& settings, PinActions actions) {
  auto* pin = new PinWindow(std::move(picture), settings, std::move(actions));
  pin->build();
  return pin;
}

// Called once, by open. The visual has to be set before the window is shown, and margin_ has to be
// known before the rectangles below are worked out from it.
void PinWindow::build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, TITLE);
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_keep_above(win, TRUE);
  gtk_window_set_skip_taskbar_hint(win, TRUE);
  gtk_window_set_skip_pager_hint(win, TRUE);
  gtk_window_set_role(win, "pin");

  GdkScreen* screen = gtk_widget_get_screen(window_);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  // A shadow needs the setting, a visual with alpha and a running compositor; otherwise its margin
  // could not be see-through.
  shadow_ = want_shadow_ && rgba && gdk_screen_is_composited(screen);
  if (shadow_) gtk_widget_set_visual(window_, rgba);
  gtk_widget_set_app_paintable(window_, TRUE);
  margin_ = shadow_ ? SHADOW_MARGIN : BORDER;

  // The monitor where the shot was taken, else the one under the pointer.
  GdkDisplay* display = gtk_widget_get_display(window_);
  int px = 0, py = 0;
  if (origin_) {
    px = origin_->x, py = origin_->y;
  } else if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) gdk_device_get_position(pointer, nullptr, &px, &py);
  }
  GdkRectangle work{0, 0, 0, 0};
  int scale = 1;
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, px, py)) {
    gdk_monitor_get_workarea(monitor, &work);
    scale = gdk_monitor_get_scale_factor(monitor);
  }
  // The scale given with the shot goes before the monitor's; zero or less falls back to the
  // monitor.
  logical_ = pin::logical_size(picture_.width, picture_.height, shot_scale_ > 0 ? shot_scale_ : scale);
  // The shadow stays on the screen too when the picture is fitted to it.
  const pin::Rect area{work.x + margin_, work.y + margin_, work.width - 2 * margin_, work.height - 2 * margin_};
  const pin::Placement placed = pin::place(logical_, origin_, area, range_);
  shown_ = placed.shown;
  zoom_ = placed.zoom;
  // shown_ is the picture without its margin. With a margin of 14, a 400 by 300 picture at 100,100
  // needs a 428 by 328 window at 86,86.
  gtk_window_move(win, shown_.x - margin_, shown_.y - margin_);
  gtk_window_resize(win, shown_.width + 2 * margin_, shown_.height + 2 * margin_);

  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK);
  g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(window_, "button-release-event", G_CALLBACK(on_release), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(window_, "scroll-event", G_CALLBACK(on_scroll), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  menu_ = gtk_menu_new();
  // The menu is not attached to the window and does not go with it, so the pin holds its own
  // reference until on_destroy.
  g_object_ref_sink(menu_);
  using Act = void (*)(PinWindow*);
  // Lambdas without captures convert to plain function pointers, so an action can be stored on its
  // item and one handler can serve all the items.
  auto add = [&](const char* label, Act act) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    g_object_set_data(G_OBJECT(item), "morvane-act", reinterpret_cast<gpointer>(act));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                       auto act = reinterpret_cast<Act>(g_object_get_data(G_OBJECT(item), "morvane-act"));
                       act(static_cast<PinWindow*>(self));
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  };
  add("Копировать", [](PinWindow* p) { p->copy(); });
  // A transparent picture is shared without a copy; an opaque one is rebuilt from the surface.
  add("Сохранить…", [](PinWindow* p) {
    if (p->actions_.save)
      p->actions_.save(p->picture_.straight ? p->picture_.straight : std::make_shared<const common::Image>(p->image()));
  });
  add("Оформить", [](PinWindow* p) {
    if (p->actions_.beautify) p->actions_.beautify(p->image());
  });
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
  // The menu is still winding down while its item runs: the window goes after.
  add("Закрыть", [](PinWindow* p) {
    // The idle call gets the window with a reference of its own, not the pin: if the pin is closed
    // in between, the pin is deleted but the widget object is still valid here.
    g_idle_add(
        [](gpointer w) {
          if (GTK_IS_WIDGET(w)) gtk_widget_destroy(GTK_WIDGET(w));
          g_object_unref(w);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(p->window_));
  });
  gtk_widget_show_all(menu_);

  gtk_widget_show(window_);
  gtk_window_present(win);
  if (zoom_ != 1) show_zoom_label();
}

// on_destroy runs before gtk_widget_destroy returns, so the pin is already deleted when this comes
// back; callers must not touch it afterwards.
void PinWindow::close() {
  if (window_) gtk_widget_destroy(window_);
}

common::Image PinWindow::image() const {
  if (picture_.straight) return *picture_.straight;
  // Opaque: the premultiplied copy holds the very colours.
  common::Image img(picture_.width, picture_.height);
  cairo_surface_t* s = picture_.surface.get();
  // Finishes pending drawing before the pixels are read directly.
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (uint32_t y = 0; y < img.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    uint8_t* p = img.at(0, y);
    for (uint32_t x = 0; x < img.width; ++x, p += 4) {
      // The cast keeps the low byte after each shift: 0xFF3366CC gives 0x33, 0x66 and 0xCC.
      p[0] = uint8_t(row[x] >> 16);
      p[1] = uint8_t(row[x] >> 8);
      p[2] = uint8_t(row[x]);
      p[3] = 255;
    }
  }
  return img;
}

void PinWindow::copy() {
  // Calling an empty std::function would throw, so an action that was not set is skipped.
  if (actions_.copy) actions_.copy(image());
}

// Positive steps enlarge. The pointer is given in screen coordinates, like the rectangles here.
void PinWindow::zoom_by(int steps, int pointer_x, int pointer_y) {
  const double next = pin::step_zoom(zoom_, steps, range_, logical_);
  if (next != zoom_) {
    int ox = 0, oy = 0;
    // Dragging moves the window without updating shown_, so the position is asked from GDK and
    // only the size is taken from shown_.
    gdk_window_get_origin(gtk_widget_get_window(window_), &ox, &oy);
    const pin::Rect now{ox + margin_, oy + margin_, shown_.width, shown_.height};
    shown_ = pin::zoom_about(now, logical_, next, {pointer_x, pointer_y});
    zoom_ = next;
    gtk_window_move(GTK_WINDOW(window_), shown_.x - margin_, shown_.y - margin_);
    gtk_window_resize(GTK_WINDOW(window_), shown_.width + 2 * margin_, shown_.height + 2 * margin_);
  }
  // At either end of the range the label still answers the wheel.
  show_zoom_label();
}

// label_timer_ is also the flag that makes draw paint the label. The old timer is removed first,
// or it would hide the label too early and clear the new id.
void PinWindow::show_zoom_label() {
  if (label_timer_) g_source_remove(label_timer_);
  label_timer_ = g_timeout_add(LABEL_MS, hide_label, this);
  gtk_widget_queue_draw(window_);
}

gboolean PinWindow::hide_label(gpointer self_ptr) {
  auto* self = static_cast<PinWindow*>(self_ptr);
  // The source ends with this call, so its id must not be kept for a later g_source_remove.
  self->label_timer_ = 0;
  gtk_widget_queue_draw(self->window_);
  return G_SOURCE_REMOVE;
}

// Paints from back to front: shadow or border, picture, edge, label.
void PinWindow::draw(cairo_t* cr) {
  const int m = margin_;
  // The window may not have taken a new size yet: draw into the one it has.
  const int w = std::max(1, gtk_widget_get_allocated_width(window_) - 2 * m);
  // At least 1, because a zero scale factor would put the cairo context into an error state.
  const int h = std::max(1, gtk_widget_get_allocated_height(window_) - 2 * m);
  if (shadow_) {
    // SOURCE replaces what is there; with OVER, painting a fully transparent colour would change
    // nothing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Rings laid over each other: dark at the picture's edge, fading out.
    for (int i = m; i >= 1; --i) {
      // With m = 14 the outermost ring has near = 1/15 and an alpha of about 0.0003, the innermost
      // 14/15 and about 0.061.
      const double near = 1.0 - double(i) / (m + 1);
      rounded_rect(cr, m - i, m - i + SHADOW_DROP, w + 2 * i, h + 2 * i, i + 2);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.07 * near * near);
      cairo_fill(cr);
    }
  } else {
    // Fills the whole window; the picture then covers all but the BORDER wide frame.
    cairo_set_source_rgb(cr, 0.55, 0.56, 0.6);
    cairo_paint(cr);
  }

  // The clip and the scale apply to the picture only; the edge and the label are drawn in window
  // units again.
  cairo_save(cr);
  cairo_rectangle(cr, m, m, w, h);
  cairo_clip(cr);
  if (!shadow_) {
    // Transparent parts of a picture show white on a screen that cannot blend.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  cairo_translate(cr, m, m);
  // Each axis has its own factor, as whole window sizes round differently: 101 by 51 pixels in 50
  // by 25 gives 0.495 and 0.490.
  const double sx = double(w) / picture_.width, sy = double(h) / picture_.height;
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, picture_.surface.get(), 0, 0);
  // One picture pixel on one device pixel: copied as it is, crisp.
  const int device = gtk_widget_get_scale_factor(window_);
  // An 800 pixel wide picture shown 400 wide at device scale 2 has sx = 0.5, and 0.5 * 2 = 1 is
  // exact. The tolerance takes up floating-point error.
  const bool exact = std::abs(sx * device - 1) < 1e-9 && std::abs(sy * device - 1) < 1e-9;
  // The filter belongs to the source pattern, so it is set after the source.
  cairo_pattern_set_filter(cairo_get_source(cr), exact ? CAIRO_FILTER_NEAREST
                                                       : (sx * device < 1 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR));
  cairo_paint(cr);
  cairo_restore(cr);
  if (shadow_) {
    // A faint edge just outside the picture keeps a light picture apart from
    // a light desktop, and every pixel of the picture as it is.
    cairo_rectangle(cr, m - 0.5, m - 0.5, w + 1, h + 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    // The line is centred on its path at m - 0.5, so it covers just m - 1 to m.
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }

  if (label_timer_) {
    const std::string text = pin::zoom_label(zoom_);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans Bold 11");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), -1);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    const double bw = tw + 16, bh = th + 8;
    // Rounded down so that the box starts on a whole pixel: m = 14, w = 400 and bw = 61 give 14 +
    // 169 = 183.
    const double bx = m + std::floor((w - bw) / 2), by = m + std::floor((h - bh) / 2);
    rounded_rect(cr, bx, by, bw, bh, 6);
    cairo_set_source_rgba(cr, 0.08, 0.09, 0.11, 0.78);
    cairo_fill(cr);
    cairo_move_to(cr, bx + 8, by + 4);
    cairo_set_source_rgb(cr, 1, 1, 1);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
}

gboolean PinWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer self) {
  static_cast<PinWindow*>(self)->draw(cr);
  // TRUE stops the signal, so GTK's own window drawing does not follow.
  return TRUE;
}

gboolean PinWindow::on_press(GtkWidget* widget, GdkEventButton* ev, gpointer self_ptr) {
  auto* self = static_cast<PinWindow*>(self_ptr);
  // GDK sends the second plain press before this event, so a drag may have begun already. close
  // deletes self, so nothing may use it afterwards.
  if (ev->type == GDK_2BUTTON_PRESS && ev->button == 1) {
    self->dragging_ = false;
    self->close();
    return TRUE;
  }
  if (ev->type != GDK_BUTTON_PRESS) return FALSE;
  if (ev->button == 1) {
    // Moved by the program itself on X11, so that a double click still
    // reaches the window; a Wayland compositor moves windows only itself.
    if (!is_x11(gtk_widget_get_display(widget))) {
      gtk_window_begin_move_drag(GTK_WINDOW(widget), int(ev->button), int(ev->x_root), int(ev->y_root), ev->time);
      return TRUE;
    }
    // Remembers where the pointer and the window were at the press; on_motion measures from these.
    self->dragging_ = true;
    self->drag_root_x_ = int(std::lround(ev->x_root));
    self->drag_root_y_ = int(std::lround(ev->y_root));
    gtk_window_get_position(GTK_WINDOW(widget), &self->drag_win_x_, &self->drag_win_y_);
    return TRUE;
  }
  if (ev->button == 3) {
    gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), reinterpret_cast<GdkEvent*>(ev));
    return TRUE;
  }
  return FALSE;
}

gboolean PinWindow::on_release(GtkWidget*, GdkEventButton* ev, gpointer self) {
  if (ev->button == 1) static_cast<PinWindow*>(self)->dragging_ = false;
  return FALSE;
}

gboolean PinWindow::on_motion(GtkWidget* widget, GdkEventMotion* ev, gpointer self_ptr) {
  auto* self = static_cast<PinWindow*>(self_ptr);
  if (!self->dragging_) return FALSE;
  if (!(ev->state & GDK_BUTTON1_MASK)) {  // the release went elsewhere
    self->dragging_ = false;
    return FALSE;
  }
  // Adds the whole travel since the press to the starting position, so skipped events do no harm:
  // window at 100, pressed at 500, pointer now at 530 gives 130.
  gtk_window_move(GTK_WINDOW(widget), self->drag_win_x_ + int(std::lround(ev->x_root)) - self->drag_root_x_,
                  self->drag_win_y_ + int(std::lround(ev->y_root)) - self->drag_root_y_);
  return TRUE;
}

gboolean PinWindow::on_scroll(GtkWidget*, GdkEventScroll* ev, gpointer self_ptr) {
  auto* self = static_cast<PinWindow*>(self_ptr);
  int steps = 0;
  switch (ev->direction) {
    case GDK_SCROLL_UP: steps = 1; break;
    case GDK_SCROLL_DOWN: steps = -1; break;
    case GDK_SCROLL_SMOOTH:
      // Touchpads send fractions of a notch; whole notches zoom.
      self->scroll_rest_ -= ev->delta_y;
      // delta_y is negative when scrolling up, hence the subtraction. Three deltas of -0.4 bring
      // the rest to 1.2: one step is taken and 0.2 stays. The cast cuts towards zero, so scrolling
      // down works alike.
      steps = int(self->scroll_rest_);
      self->scroll_rest_ -= steps;
      break;
    default: return FALSE;
  }
  if (steps) self->zoom_by(steps, int(std::lround(ev->x_root)), int(std::lround(ev->y_root)));
  return TRUE;
}

gboolean PinWindow::on_key(GtkWidget*, GdkEventKey* ev, gpointer self_ptr) {
  auto* self = static_cast<PinWindow*>(self_ptr);
  // With the setting off, Escape is passed on as unhandled.
  if (ev->keyval == GDK_KEY_Escape && self->close_on_esc_) {
    self->close();
    return TRUE;
  }
  if ((ev->state & GDK_CONTROL_MASK) && is_c_key(ev)) {
    self->copy();
    return TRUE;
  }
  return FALSE;
}

void PinWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<PinWindow*>(self_ptr);
  // Cleared first, so that a close() called from actions.closed does nothing.
  self->window_ = nullptr;
  // A timer left running would call hide_label on a deleted object.
  if (self->label_timer_) g_source_remove(self->label_timer_);
  if (self->menu_) {
    gtk_widget_destroy(self->menu_);
    g_object_unref(self->menu_);
  }
  // The object is still whole during this call, but the receiver must drop the pointer before
  // returning from it.
  if (self->actions_.closed) self->actions_.closed(self);
  delete self;
}

}  // namespace lib
