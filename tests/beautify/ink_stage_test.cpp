// The ink stage of a composition: the list mapped through the placement and
// composited over the picture.
#include "beautify/ink_stage.h"

#include <gtest/gtest.h>

#include <vector>

namespace beautify {
namespace {

// Source w x h shown at `s` times its size from the canvas origin.
common::Placement scaled(float s, float w, float h) {
  common::Placement p;
  p.src = {0, 0, w, h};
  p.dest = {0, 0, w * s, h * s};
  return p;
}

TEST(InkStage, DrawsTheListOverTheImage) {
  common::Image img(100, 80);
  for (size_t i = 0; i < img.pixels.size(); i += 4) img.pixels[i + 1] = 255, img.pixels[i + 3] = 255;
  const std::vector<annotations::InkItem> ink = {{annotations::Pen{{{25, 20}}}, {255, 0, 0}, 6, {}}};
  // Source 50 x 40 shown at twice its size from (0, 0).
  ASSERT_TRUE(apply_ink(img, scaled(2, 50, 40), ink).ok());
  EXPECT_EQ(std::vector<int>(img.at(50, 40), img.at(50, 40) + 4), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(img.at(10, 10)[1], 255);
  common::Image before = img;
  ASSERT_TRUE(apply_ink(img, scaled(2, 50, 40), {}).ok());
  EXPECT_EQ(img, before);
}

}  // namespace
}  // namespace beautify
