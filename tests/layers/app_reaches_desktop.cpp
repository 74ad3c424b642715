// Must not compile: the application layer including the desktop shell.
#include "lib/gtk/gtk_shell.h"
