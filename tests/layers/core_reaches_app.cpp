// Must not compile: a core module including the application layer.
#include "lib/app.h"
