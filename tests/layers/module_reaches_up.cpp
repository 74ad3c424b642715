// Must not compile: the ink model including the composer that draws it.
#include "beautify/compose.h"
