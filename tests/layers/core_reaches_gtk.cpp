// Must not compile: a core module including the desktop toolkit.
#include <gtk/gtk.h>
