// Reading a painted scene back: the text runs a painter drew, its fills and
// strokes, and its texts gathered into lines. Every pointer returned points
// into the scene, which must outlive it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brem_ui/render/scene.hpp"

namespace test_support {

// Every run that draws `text`, in painting order.
inline std::vector<const brem_ui::TextRun*> runs(const brem_ui::Scene& scene,
                                                 std::string_view text) {
  std::vector<const brem_ui::TextRun*> out;
  for (const brem_ui::TextRun* r : scene.texts()) {
    if (r->text == text) out.push_back(r);
  }
  return out;
}

// The `nth` run that draws `text`, or null.
inline const brem_ui::TextRun* run(const brem_ui::Scene& scene, std::string_view text,
                                   size_t nth = 0) {
  auto all = runs(scene, text);
  return nth < all.size() ? all[nth] : nullptr;
}
// The run points into the scene: a temporary one would leave it dangling.
const brem_ui::TextRun* run(brem_ui::Scene&& scene, std::string_view text, size_t nth = 0) = delete;

inline std::vector<const brem_ui::TextRun*> runs_of_size(const brem_ui::Scene& scene, double size) {
  std::vector<const brem_ui::TextRun*> out;
  for (const brem_ui::TextRun* r : scene.texts()) {
    if (r->size == size) out.push_back(r);
  }
  return out;
}

// Every filled shape of `color`, as its bounding rect.
template <typename ShapeT>
std::vector<ShapeT> fills(const brem_ui::Scene& scene, brem_ui::Color color) {
  std::vector<ShapeT> out;
  for (const brem_ui::Scene::Command& cmd : scene.commands()) {
    const auto* f = std::get_if<brem_ui::Scene::Fill>(&cmd);
    if (f == nullptr || !(f->color == color)) continue;
    if (const auto* s = std::get_if<ShapeT>(&f->shape)) out.push_back(*s);
  }
  return out;
}

inline std::vector<brem_ui::Scene::StrokeShape> line_strokes(const brem_ui::Scene& scene,
                                                             brem_ui::Color color, double width) {
  std::vector<brem_ui::Scene::StrokeShape> out;
  for (const brem_ui::Scene::Command& cmd : scene.commands()) {
    const auto* s = std::get_if<brem_ui::Scene::StrokeShape>(&cmd);
    if (s && s->color == color && s->style.width == width &&
        std::holds_alternative<brem_ui::Line>(s->shape)) {
      out.push_back(*s);
    }
  }
  return out;
}

// Index of the first text command that draws `text`, or the command count.
inline size_t first_index(const brem_ui::Scene& scene, std::string_view text) {
  const auto& cmds = scene.commands();
  for (size_t i = 0; i < cmds.size(); ++i) {
    const auto* t = std::get_if<brem_ui::Scene::Text>(&cmds[i]);
    if (t && t->run.text == text) return i;
  }
  return cmds.size();
}

// The texts of one line, left to right; lines top to bottom. Texts that share
// a vertical centre share a line (cells and badge glyphs are centred in their
// row).
inline std::vector<std::vector<std::string>> lines(const brem_ui::Scene& scene) {
  std::map<long, std::vector<const brem_ui::TextRun*>> by_centre;
  for (const brem_ui::TextRun* r : scene.texts()) {
    by_centre[std::lround((r->origin().y + r->extent.height / 2) * 100)].push_back(r);
  }
  std::vector<std::vector<std::string>> out;
  for (auto& [centre, row] : by_centre) {
    std::sort(row.begin(), row.end(),
              [](auto* a, auto* b) { return a->origin().x < b->origin().x; });
    std::vector<std::string> line;
    for (const brem_ui::TextRun* r : row) line.push_back(r->text);
    out.push_back(std::move(line));
  }
  return out;
}

// The rect fills that span `rect`'s whole width, with their colours, in
// painting order.
inline std::vector<std::pair<brem_ui::Rect, brem_ui::Color>> bands(const brem_ui::Scene& scene,
                                                                   brem_ui::Rect rect) {
  std::vector<std::pair<brem_ui::Rect, brem_ui::Color>> out;
  for (const auto& cmd : scene.commands()) {
    auto* f = std::get_if<brem_ui::Scene::Fill>(&cmd);
    if (!f) continue;
    auto* r = std::get_if<brem_ui::Rect>(&f->shape);
    if (r && r->x0 == rect.x0 && r->x1 == rect.x1) out.push_back({*r, f->color});
  }
  return out;
}

}  // namespace test_support
