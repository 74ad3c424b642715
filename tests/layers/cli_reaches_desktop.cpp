// Must not compile: the command-line front ends including the desktop shell.
#include "lib/gtk/gtk_shell.h"
