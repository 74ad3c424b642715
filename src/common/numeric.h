#pragma once
// Numbers from outside (styles, ink, files) may be anything a float holds.
#include <algorithm>

namespace common {

// `v` within [lo, hi]; NaN counts as below the range, so a style value that
// is not a number falls back to the low end instead of passing through.
inline float limit(float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; }

}  // namespace common
