#pragma once
// The ink step of a composition: the stored annotations mapped through the
// placement, drawn into a layer and composited over the composed picture.
#include <span>

#include "annotations/model.h"
#include "common/geometry.h"
#include "common/image.h"
#include "common/result.h"

namespace beautify {

// Runs after the base picture, before the watermark. Error: "ink layer".
common::Status apply_ink(common::Image& img, const common::Placement& placement,
                         std::span<const annotations::InkItem> items);

}  // namespace beautify
