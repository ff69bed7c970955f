/*
 * Records drawing calls as an ordered command list for later rendering, with depth_ counting the
 * layers still open so that pops stay matched to pushes.
 */
#include "brem_ui/render/scene.hpp"

namespace brem_ui {

void Scene::fill(FillRule rule, const Affine& transform, Color color, const Shape& shape) {
  commands_.emplace_back(Fill{rule, transform, color, shape});
}

void Scene::stroke(const Stroke& style, const Affine& transform, Color color, const Shape& shape) {
  commands_.emplace_back(StrokeShape{style, transform, color, shape});
}

void Scene::push_layer(BlendMode mode, float alpha, const Affine& transform, const Shape& clip) {
  commands_.emplace_back(PushLayer{mode, alpha, transform, clip});
  ++depth_;
}

void Scene::pop_layer() {
  // An unmatched pop would close a layer some other painter opened.
  if (depth_ == 0) return;
  commands_.emplace_back(PopLayer{});
  --depth_;
}

void Scene::draw_text_run(TextRun run) {
  commands_.emplace_back(Text{std::move(run)});
}

// Copies the other scene's commands after this one's, leaving the source unchanged so it can be
// appended again under another transform.
void Scene::append(const Scene& other, const Affine& transform) {
  commands_.reserve(commands_.size() + other.commands_.size());
  for (const Command& c : other.commands_) {
    Command copy = c;
    std::visit(
        [&](auto& cmd) {
          using T = std::decay_t<decltype(cmd)>;
          // Text keeps its transform inside the run and PopLayer has none, so neither fits the
          // general branch.
          if constexpr (std::is_same_v<T, Text>) {
            cmd.run.transform = transform * cmd.run.transform;
          } else if constexpr (!std::is_same_v<T, PopLayer>) {
            cmd.transform = transform * cmd.transform;
          }
        },
        copy);
    commands_.push_back(std::move(copy));
  }
  // Layers the other scene left open stay open here: 1 open plus 2 appended gives 3, so three pops
  // are accepted.
  depth_ += other.depth_;
}

void Scene::reset() {
  commands_.clear();
  depth_ = 0;
}

// The pointers lead into commands_, so recording another command or calling reset() can leave them
// dangling.
std::vector<const TextRun*> Scene::texts() const {
  std::vector<const TextRun*> out;
  for (const Command& c : commands_)
    if (auto* t = std::get_if<Text>(&c)) out.push_back(&t->run);
  return out;
}

}  // namespace brem_ui
