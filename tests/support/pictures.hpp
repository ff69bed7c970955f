// Pictures of what a painter drew: saved for a person to look at when
// $COBBLE_PNG_DIR names a folder, and a few colour checks for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "brem_ui/render/colors.hpp"
#include "brem_ui/render/pixmap.hpp"

namespace test_support {

inline void save_picture(const brem_ui::Pixmap& pix, const std::string& name) {
  const char* dir = std::getenv("COBBLE_PNG_DIR");
  if (dir == nullptr || *dir == '\0') return;
  std::filesystem::create_directories(dir);
  auto saved = pix.save_png(std::filesystem::path(dir) / (name + ".png"));
  EXPECT_TRUE(saved) << (saved ? "" : saved.error());
}

// `top` composited over the opaque `ground`, as the rasteriser does.
inline brem_ui::Color over(brem_ui::Color top, brem_ui::Color ground) {
  const float a = top.a;
  return {top.r * a + ground.r * (1 - a), top.g * a + ground.g * (1 - a),
          top.b * a + ground.b * (1 - a), 1};
}

// Whether the two colours' 8-bit RGB channels differ by at most `tolerance`.
inline ::testing::AssertionResult near(brem_ui::Color got, brem_ui::Color want, int tolerance = 3) {
  const auto g = got.to_rgba8();
  const auto w = want.to_rgba8();
  for (int i = 0; i < 3; ++i) {
    if (std::abs(int(g[i]) - int(w[i])) > tolerance) {
      return ::testing::AssertionFailure()
             << "got rgb(" << int(g[0]) << ", " << int(g[1]) << ", " << int(g[2]) << "), want rgb("
             << int(w[0]) << ", " << int(w[1]) << ", " << int(w[2]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test_support
