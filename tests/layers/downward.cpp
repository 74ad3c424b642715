// Must compile: the composer including what lies below it.
#include "annotations/render.h"
#include "beautify/compose.h"
#include "common/json.h"
#include "ui_draw/text.h"
