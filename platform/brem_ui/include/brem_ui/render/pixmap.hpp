// Replaying a scene into pixels: the window and the headless screenshots use
// the same rasteriser, so a PNG shows exactly what the window shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brem/expected.hpp"
#include "brem_ui/render/colors.hpp"

namespace brem_ui {

class Scene;

// 32-bit premultiplied ARGB, native-endian (0xAARRGGBB in one uint32_t),
// rows `stride` bytes apart. Owns its pixels, or views pixels owned elsewhere.
class Pixmap {
 public:
  Pixmap() = default;
  Pixmap(int width, int height);
  // Pixels that stay owned by the caller and must outlive the view, which
  // copies share: the window draws straight into its screen buffer this way
  // instead of keeping a second frame-sized copy.
  static Pixmap view(uint8_t* pixels, int width, int height, int stride);

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  uint8_t* data() { return view_ ? view_ : bytes_.data(); }
  const uint8_t* data() const { return view_ ? view_ : bytes_.data(); }
  bool empty() const { return width_ == 0 || height_ == 0; }
  // The pixel at (x, y), un-premultiplied.
  Color pixel(int x, int y) const;

  brem::Expected<void, std::string> save_png(const std::filesystem::path& path) const;

 private:
  int width_ = 0, height_ = 0, stride_ = 0;
  std::vector<uint8_t> bytes_;
  uint8_t* view_ = nullptr;  // set for a view; bytes_ is then empty
};

// Replays `scene` (logical pixels) into `target` scaled by `scale`; the target
// is first cleared to `clear`. Layers left open are closed at the end.
void render_scene(const Scene& scene, Pixmap& target, double scale,
                  Color clear = tokens::colors::TRANSPARENT);

}  // namespace brem_ui
