#pragma once
// The ink step of a composition: the stored annotations mapped through the
// placement, drawn into a layer and composited over the composed picture.
#include "beautify/placement.h"
#include "common/image.h"
#include "common/result.h"

namespace beautify {

// Runs after the base picture, before the watermark. Errors:
// "beautify state poisoned", "ink layer".
common::Status apply_ink(common::Image& img, const Placement& placement);

}  // namespace beautify
