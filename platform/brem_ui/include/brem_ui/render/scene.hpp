// A recorded display list. Painters append fills, strokes, layers and text
// runs; a backend replays them (Cairo for the window and for PNGs), and tests
// read the commands and the text runs back without looking at pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brem_ui/render/colors.hpp"
#include "brem_ui/render/geometry.hpp"

namespace brem_ui {

namespace detail {
struct ShapedText;  // a laid-out text owned by the text renderer's backend
}

enum class FillRule : uint8_t { NonZero, EvenOdd };
enum class Join : uint8_t { Round, Miter, Bevel };
enum class Cap : uint8_t { Round, Butt, Square };

// Round joins and caps unless a painter asks otherwise.
struct Stroke {
  double width = 1;
  Join join = Join::Round;
  Cap cap = Cap::Round;
  bool operator==(const Stroke&) const = default;
};

enum class BlendMode : uint8_t { Normal };

struct TextRun {
  std::string text;  // the text as drawn: valid UTF-8, already elided
  double size = 0;   // px
  Color color;
  // Maps the run's top-left corner (0, 0) into scene coordinates.
  Affine transform;
  std::optional<double> max_width;
  std::string family;
  Size extent;  // measured width and height of `text`
  std::shared_ptr<const detail::ShapedText> shaped;

  Point origin() const { return transform.translation(); }
};

class Scene {
 public:
  struct Fill {
    FillRule rule;
    Affine transform;
    Color color;
    Shape shape;
  };
  struct StrokeShape {
    Stroke style;
    Affine transform;
    Color color;
    Shape shape;
  };
  // Everything until the matching pop is clipped to `clip` and composited
  // with `alpha`.
  struct PushLayer {
    BlendMode mode;
    float alpha;
    Affine transform;
    Shape clip;
  };
  struct PopLayer {};
  struct Text {
    TextRun run;
  };
  using Command = std::variant<Fill, StrokeShape, PushLayer, PopLayer, Text>;

  void fill(FillRule rule, const Affine& transform, Color color, const Shape& shape);
  void stroke(const Stroke& style, const Affine& transform, Color color, const Shape& shape);
  void push_layer(BlendMode mode, float alpha, const Affine& transform, const Shape& clip);
  void pop_layer();
  // Normally called by TextRenderer::draw_text.
  void draw_text_run(TextRun run);
  // Appends another scene's commands, each transform composed with `transform`.
  void append(const Scene& other, const Affine& transform = {});
  void reset();

  const std::vector<Command>& commands() const { return commands_; }
  std::vector<const TextRun*> texts() const;
  bool empty() const { return commands_.empty(); }
  // Open layers (push without pop); a backend closes them at the end.
  int open_layers() const { return depth_; }

 private:
  std::vector<Command> commands_;
  int depth_ = 0;
};

}  // namespace brem_ui
