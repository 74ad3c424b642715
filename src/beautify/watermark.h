#pragma once
// The watermark: a picture or a line of text blended onto the finished
// composition, after the cached base picture and the ink.
#include "beautify/settings.h"
#include "common/image.h"

namespace beautify {

// Changes the straight-alpha image in place; `scale` is the composition's
// output scale. `picture` is the style's watermark picture as read from its
// file (load_watermark_picture); without one, the text is drawn. Never fails.
void apply_watermark(common::Image& img, const Settings& s, float scale, const common::Image* picture = nullptr);

}  // namespace beautify
