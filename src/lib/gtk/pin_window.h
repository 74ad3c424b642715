#pragma once
// A pinned picture: a bare GTK window without a web view, so that it opens at
// once and costs little more than its pixels. Undecorated, above the other
// windows and out of the task bar; moved by dragging, zoomed with the wheel
// about the pointer, closed by a double click or Escape; Ctrl+C copies it and
// its context menu copies, saves, beautifies or closes it.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "common/image.h"
#include "common/result.h"
#include "lib/pin_geometry.h"
#include "lib/shell.h"

namespace lib {

// The picture made ready for drawing, off the main thread.
struct PinPicture {
  std::shared_ptr<cairo_surface_t> surface;  // premultiplied, as cairo draws it
  uint32_t width = 0, height = 0;
  // The picture as given when it has transparent pixels: the premultiplied
  // copy cannot give those back exactly. Opaque pictures keep one copy only.
  std::shared_ptr<const common::Image> straight;
};

// Errors: "pin: empty picture", "pin: out of memory".
common::Result<PinPicture> prepare_pin_picture(common::Image img);

// What a pin asks of the application (main thread).
class PinWindow;

struct PinActions {
  std::function<void(const common::Image&)> copy;
  std::function<void(std::shared_ptr<const common::Image>)> save;
  std::function<void(common::Image)> beautify;
  std::function<void(PinWindow*)> closed;  // the window is gone
};

class PinWindow {
 public:
  // Builds and shows the window (main thread). It lives until it is closed;
  // then `actions.closed` runs and the object deletes itself.
  static PinWindow* open(PinPicture picture, const PinRequest& settings, PinActions actions);

  // Destroys the window (main thread).
  void close();
  GtkWidget* widget() const { return window_; }
  double zoom() const { return zoom_; }

  // The title every pin window carries.
  static constexpr const char* TITLE = "Закреплённый снимок";

 private:
  PinWindow(PinPicture picture, const PinRequest& settings, PinActions actions);
  ~PinWindow();
  void build();
  common::Image image() const;
  void zoom_by(int steps, int pointer_x, int pointer_y);
  void show_zoom_label();
  void popup_menu(GdkEvent* event);
  void copy();
  void draw(cairo_t* cr);

  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton* ev, gpointer self);
  static gboolean on_release(GtkWidget*, GdkEventButton* ev, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* ev, gpointer self);
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* ev, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* ev, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean hide_label(gpointer self);

  PinPicture picture_;
  PinActions actions_;
  bool close_on_esc_;
  bool want_shadow_;
  pin::ZoomRange range_;
  double shot_scale_;
  std::optional<pin::Point> origin_;

  GtkWidget* window_ = nullptr;
  GtkWidget* menu_ = nullptr;
  pin::SizeF logical_;
  pin::Rect shown_;  // the picture on the screen, logical pixels
  double zoom_ = 1;
  int margin_ = 1;  // room around the picture for the shadow or the border
  bool shadow_ = false;
  double scroll_rest_ = 0;  // smooth scrolling below one notch
  guint label_timer_ = 0;
  bool dragging_ = false;
  int drag_root_x_ = 0, drag_root_y_ = 0, drag_win_x_ = 0, drag_win_y_ = 0;
};

}  // namespace lib
