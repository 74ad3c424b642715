/* Renders the SVG source art into the PNG sizes the tray, the windows and
 * the pages use. Run at build time. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: render_icons SVG OUTDIR SIZE...\n");
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    int size = atoi(argv[i]);
    GError* error = NULL;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (!pb) {
      fprintf(stderr, "render_icons: %s\n", error ? error->message : "cannot load");
      return 1;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/morvane-%d.png", argv[2], size);
    if (!gdk_pixbuf_save(pb, path, "png", &error, NULL)) {
      fprintf(stderr, "render_icons: %s\n", error ? error->message : "cannot save");
      return 1;
    }
    g_object_unref(pb);
  }
  return 0;
}
