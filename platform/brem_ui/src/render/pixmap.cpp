// Replaying scenes with Cairo into an image surface at physical pixels.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "brem_ui/render/pixmap.hpp"
#include "brem_ui/render/scene.hpp"
#include "shaped_text.hpp"

namespace brem_ui {

// Negative sizes count as 0. The stride comes from Cairo so that rows meet its alignment, and the
// zeroed bytes make a new image fully transparent.
Pixmap::Pixmap(int width, int height) : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  stride_ = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width_);
  bytes_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(height_), 0);
}

// Wraps the caller's pixels without copying them, so they must outlive the view. Bad arguments,
// including a stride too short for four bytes a pixel, give back a default-constructed Pixmap.
Pixmap Pixmap::view(uint8_t* pixels, int width, int height, int stride) {
  Pixmap p;
  if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 4) return p;
  p.width_ = width;
  p.height_ = height;
  p.stride_ = stride;
  p.view_ = pixels;
  return p;
}

Color Pixmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return tokens::colors::TRANSPARENT;
  uint32_t v;
  // Cairo keeps each ARGB32 pixel as one 32-bit word in the machine's byte order, so it is read
  // whole and shifted apart, not indexed byte by byte.
  std::memcpy(&v, data() + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 4, 4);
  uint8_t a = v >> 24, r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
  // This also keeps the division below from dividing by zero.
  if (a == 0) return tokens::colors::TRANSPARENT;
  // Stored channels are premultiplied by alpha; this undoes it with rounding. Alpha 128 and a
  // stored 64 give (64 * 255 + 64) / 128 = 128. The cap covers a channel larger than its alpha,
  // which would overflow the byte.
  auto un = [a](uint8_t c) { return static_cast<uint8_t>(std::min(255, (c * 255 + a / 2) / a)); };
  return Color::from_rgba8(un(r), un(g), un(b), a);
}

namespace {

// The surface borrows the pixmap's memory: the pixmap must stay alive and unresized until the
// caller destroys the surface.
cairo_surface_t* surface_for(Pixmap& p) {
  return cairo_image_surface_create_for_data(p.data(), CAIRO_FORMAT_ARGB32, p.width(), p.height(),
                                             p.stride());
}

void set_color(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Multiplies the transform into the current matrix instead of replacing it, so the scale set at
// the start of render_scene stays in force. Callers put the old matrix back themselves.
void set_matrix(cairo_t* cr, const Affine& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.e, t.f);
  cairo_transform(cr, &m);
}

void rounded_rect_path(cairo_t* cr, const Rect& r, double radius) {
  // Limited to half the shorter side so that opposite corners cannot overlap: 40 x 20 with radius
  // 15 is drawn with 10.
  double rad = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
  if (rad <= 0) {
    cairo_rectangle(cr, r.x0, r.y0, r.width(), r.height());
    return;
  }
  constexpr double pi = std::numbers::pi;
  // Without a new sub-path, Cairo would draw a line from the current point to the first arc. The
  // sides need no calls of their own, because each arc is joined to the end of the one before.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x1 - rad, r.y0 + rad, rad, -pi / 2, 0);
  cairo_arc(cr, r.x1 - rad, r.y1 - rad, rad, 0, pi / 2);
  cairo_arc(cr, r.x0 + rad, r.y1 - rad, rad, pi / 2, pi);
  cairo_arc(cr, r.x0 + rad, r.y0 + rad, rad, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void shape_path(cairo_t* cr, const Shape& shape) {
  // cairo_save and cairo_restore leave the path alone, so anything left over from earlier drawing
  // has to be dropped here.
  cairo_new_path(cr);
  std::visit(
      [cr](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Rect>) {
          cairo_rectangle(cr, s.x0, s.y0, s.width(), s.height());
        } else if constexpr (std::is_same_v<T, RoundedRect>) {
          rounded_rect_path(cr, s.rect, s.radius);
        } else if constexpr (std::is_same_v<T, Line>) {
          cairo_move_to(cr, s.p0.x, s.p0.y);
          cairo_line_to(cr, s.p1.x, s.p1.y);
        } else if constexpr (std::is_same_v<T, Circle>) {
          cairo_new_sub_path(cr);
          cairo_arc(cr, s.center.x, s.center.y, std::max(s.radius, 0.0), 0, 2 * std::numbers::pi);
          cairo_close_path(cr);
        } else if constexpr (std::is_same_v<T, BezPath>) {
          // Cairo has no quadratic segment, and turning one into a cubic needs its start point, so
          // the end of the last segment is remembered.
          Point cur;
          for (const BezPath::Element& e : s.elements()) {
            switch (e.verb) {
              case BezPath::Verb::Move:
                cairo_move_to(cr, e.p[0].x, e.p[0].y);
                cur = e.p[0];
                break;
              case BezPath::Verb::Line:
                cairo_line_to(cr, e.p[0].x, e.p[0].y);
                cur = e.p[0];
                break;
              case BezPath::Verb::Quad: {
                // Elevated to a cubic: control points two thirds of the way.
                Point c = e.p[0], p = e.p[1];
                // From (0,0) with control (3,3) to (6,0), the cubic's control points are (2,2) and
                // (4,2).
                cairo_curve_to(cr, cur.x + 2.0 / 3 * (c.x - cur.x), cur.y + 2.0 / 3 * (c.y - cur.y),
                               p.x + 2.0 / 3 * (c.x - p.x), p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
                cur = p;
                break;
              }
              case BezPath::Verb::Cubic:
                cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
                cur = e.p[2];
                break;
              case BezPath::Verb::Close:
                cairo_close_path(cr);
                break;
            }
          }
        }
      },
      shape);
}

cairo_line_join_t join_of(Join j) {
  switch (j) {
    case Join::Round:
      return CAIRO_LINE_JOIN_ROUND;
    case Join::Miter:
      return CAIRO_LINE_JOIN_MITER;
    case Join::Bevel:
      return CAIRO_LINE_JOIN_BEVEL;
  }
  // Reached only by a value outside the enumerators.
  return CAIRO_LINE_JOIN_ROUND;
}

cairo_line_cap_t cap_of(Cap c) {
  switch (c) {
    case Cap::Round:
      return CAIRO_LINE_CAP_ROUND;
    case Cap::Butt:
      return CAIRO_LINE_CAP_BUTT;
    case Cap::Square:
      return CAIRO_LINE_CAP_SQUARE;
  }
  return CAIRO_LINE_CAP_ROUND;
}

}  // namespace

void render_scene(const Scene& scene, Pixmap& target, double scale, Color clear) {
  if (target.empty()) return;
  cairo_surface_t* surface = surface_for(target);
  cairo_t* cr = cairo_create(surface);
  // SOURCE replaces the old pixels, alpha included; with OVER, a translucent clear colour would
  // let the previous frame show through. Drawing then goes back to OVER.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  set_color(cr, clear);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // Applied once, beneath the transform of each command: 10 logical units at scale 2 cover 20
  // pixels.
  cairo_scale(cr, scale, scale);

  struct Layer {
    bool group;
    float alpha;
  };
  std::vector<Layer> layers;
  std::vector<cairo_glyph_t> glyphs;  // reused by every text run
  // Undoes PushLayer in reverse. The group is painted back while the layer's clip still holds, and
  // only then does the restore drop that clip. It also runs after the last command for layers the
  // scene left open, whose groups would otherwise never reach the target.
  auto close_layer = [&] {
    if (layers.back().group) {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, layers.back().alpha);
    }
    layers.pop_back();
    cairo_restore(cr);
  };
  for (const Scene::Command& cmd : scene.commands()) {
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, Scene::Fill>) {
            cairo_save(cr);
            set_matrix(cr, c.transform);
            shape_path(cr, c.shape);
            cairo_restore(cr);  // the path stays, in device space
            // The rule and colour are set after the restore, which would have undone them.
            cairo_set_fill_rule(cr, c.rule == FillRule::NonZero ? CAIRO_FILL_RULE_WINDING
                                                                : CAIRO_FILL_RULE_EVEN_ODD);
            set_color(cr, c.color);
            cairo_fill(cr);
          } else if constexpr (std::is_same_v<T, Scene::StrokeShape>) {
            // Stroked under the shape's transform, so widths scale with it.
            cairo_save(cr);
            set_matrix(cr, c.transform);
            shape_path(cr, c.shape);
            cairo_set_line_width(cr, c.style.width);
            cairo_set_line_join(cr, join_of(c.style.join));
            cairo_set_line_cap(cr, cap_of(c.style.cap));
            set_color(cr, c.color);
            cairo_stroke(cr);
            cairo_restore(cr);
          } else if constexpr (std::is_same_v<T, Scene::PushLayer>) {
            // The outer save lasts until close_layer and is what later removes the clip. The inner
            // one covers only the clip shape's transform, so the layer's contents are not drawn
            // under it.
            cairo_save(cr);
            cairo_save(cr);
            set_matrix(cr, c.transform);
            shape_path(cr, c.clip);
            cairo_restore(cr);
            cairo_clip(cr);
            // Only a translucent layer needs its own group.
            float alpha = std::clamp(c.alpha, 0.f, 1.f);
            // In a group the contents are blended at full strength first and faded once. Fading
            // each shape by itself would let overlapping shapes show through one another.
            bool group = alpha < 1.0f;
            if (group) cairo_push_group(cr);
            layers.push_back({group, alpha});
          } else if constexpr (std::is_same_v<T, Scene::PopLayer>) {
            // An unmatched pop is ignored, since close_layer reads the last entry and needs one to
            // exist.
            if (!layers.empty()) close_layer();
          } else if constexpr (std::is_same_v<T, Scene::Text>) {
            auto shaped = detail::shaped_for_replay(c.run);
            // Returns from the visitor only, so this run is skipped and the next command still
            // gets drawn.
            if (!shaped || !shaped->layout) return;
            const detail::PlacedGlyphs* p = shaped->placed();
            // Placed glyphs without a font or without any glyphs draw nothing; only a null result
            // falls through to Pango below.
            if (p && (!p->font || p->glyphs.empty())) return;
            if (p) {
              // Only the matrix, the source and the font change: put the
              // matrix back instead of saving the whole state.
              cairo_matrix_t saved;
              cairo_get_matrix(cr, &saved);
              set_matrix(cr, c.run.transform);
              set_color(cr, c.run.color);
              // The current point as Pango reads it: in user space, after the
              // device's fixed-point rounding, so glyphs land where Pango's do.
              cairo_move_to(cr, 0, 0);
              double x = 0, y = 0;
              cairo_get_current_point(cr, &x, &y);
              cairo_new_path(cr);
              p->place(x, y, glyphs);
              // Cairo expects a scaled font to match the current matrix apart from translation, so
              // this depends on the run's transform set above.
              cairo_set_scaled_font(cr, p->font);
              cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
              cairo_set_matrix(cr, &saved);
              return;
            }
            // The slower route, where Pango draws the layout with its top left corner at the run's
            // origin.
            cairo_save(cr);
            set_matrix(cr, c.run.transform);
            set_color(cr, c.run.color);
            cairo_move_to(cr, 0, 0);
            pango_cairo_show_layout(cr, shaped->layout);
            cairo_restore(cr);
          }
        },
        cmd);
  }
  while (!layers.empty()) close_layer();
  cairo_destroy(cr);
  // Finishes pending drawing, so the target's bytes can be read directly afterwards.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

brem::Expected<void, std::string> Pixmap::save_png(const std::filesystem::path& path) const {
  if (empty()) return brem::unexpected(std::string("empty image"));
  // Cairo asks for a mutable pointer, but writing a PNG only reads the pixels, so the cast does
  // not break const.
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      const_cast<uint8_t*>(data()), CAIRO_FORMAT_ARGB32, width_, height_, stride_);
  // If the surface could not be created, its error comes back from this call as well, so one check
  // covers both steps.
  cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS)
    return brem::unexpected(std::string("cannot write ") + path.string() + ": " +
                            cairo_status_to_string(st));
  return {};
}

}  // namespace brem_ui
