// The code editor's costs a user feels: one keystroke in a long buffer
// (the edit, the write into the shared document and its commit), and a
// frame of an editor full of text (recording the scene, and rasterising it).
#include <benchmark/benchmark.h>

#include <string>

#include "brem_ui/core/runtime.hpp"
#include "brem_ui/render/pixmap.hpp"
#include "brem_ui/widgets/code_editor.hpp"
#include "docstore/document.hpp"
#include "docstore/text_diff.hpp"

namespace {

using namespace brem_ui;

std::string sql_lines(int n) {
  const char* lines[] = {
      "SELECT c.first_name || ' ' || c.last_name AS customer, COUNT(*) AS n",
      "  FROM customers c LEFT JOIN invoices i ON i.customer_id = c.customer_id",
      "  WHERE i.total > 0.5 AND c.country = 'Norway' -- paid ones",
      "  GROUP BY c.customer_id ORDER BY \"spent\" DESC LIMIT 20;",
  };
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += lines[i % 4];
    out += '\n';
  }
  return out;
}

struct Fixture {
  docstore::Document doc;
  docstore::ObjId text;
  MemoryClipboard clip;
  CodeEditor editor = CodeEditor::local()
                          .with_language(Language::Sql)
                          .with_font_size(13.5f)
                          .with_indent_width(2)
                          .with_id("sql-editor");
  Theme theme = Theme::light();
  TextRenderer renderer;

  Fixture(int lines, Rect rect) {
    text = *doc.put_object(docstore::ROOT, "sql", docstore::ObjType::Text);
    (void)docstore::splice_text_diffed(doc, text, sql_lines(lines));
    doc.commit();
    editor.bind_text(text);
    editor.pull(doc);
    editor.set_rect(rect);
    editor.set_focused(true);
  }
  bool send(const Event& e, Modifiers m = {}) {
    EventCtx ctx(doc, clip);
    ctx.modifiers = m;
    ctx.now = time::now();
    return editor.handle_event(e, ctx, 0);
  }
};

// Typing and erasing in turn, in the middle of a 2000-line buffer.
void BM_EditorKeystroke_2000Lines(benchmark::State& state) {
  Fixture f(2000, {8, 100, 1272, 700});
  f.editor.set_selection(1000 * 70, 1000 * 70);
  bool type = true;
  for (auto _ : state) {
    if (type)
      f.send(TextEvent{"x"});
    else
      f.send(KeyEvent{Key::named(NamedKey::Backspace)});
    type = !type;
    f.doc.commit();
  }
  benchmark::DoNotOptimize(f.editor.text().size());
}
BENCHMARK(BM_EditorKeystroke_2000Lines)->Repetitions(9)->ReportAggregatesOnly(true);

// The same keystroke followed by the editor's part of the next frame.
void BM_EditorKeystrokeAndFrame_2000Lines(benchmark::State& state) {
  Fixture f(2000, {8, 100, 1272, 700});
  f.editor.set_selection(1000 * 70, 1000 * 70);
  Scene scene;
  bool type = true;
  for (auto _ : state) {
    if (type)
      f.send(TextEvent{"x"});
    else
      f.send(KeyEvent{Key::named(NamedKey::Backspace)});
    type = !type;
    f.doc.commit();
    f.editor.pull(f.doc);
    scene.reset();
    f.editor.draw_embedded(scene, {}, f.renderer, f.theme);
  }
  benchmark::DoNotOptimize(scene.commands().size());
}
BENCHMARK(BM_EditorKeystrokeAndFrame_2000Lines)->Repetitions(9)->ReportAggregatesOnly(true);

// An editor filling most of a 1280 × 800 window, every line full of SQL.
void BM_EditorFrame_Full(benchmark::State& state) {
  Fixture f(2000, {8, 100, 1272, 792});
  f.editor.set_scroll_y(400 * f.editor.line_height());
  Scene scene;
  for (auto _ : state) {
    scene.reset();
    f.editor.draw_embedded(scene, {}, f.renderer, f.theme);
  }
  state.counters["runs"] = static_cast<double>(scene.texts().size());
}
BENCHMARK(BM_EditorFrame_Full)->Repetitions(9)->ReportAggregatesOnly(true);

// The same frame turned into pixels, as the window and the PNGs do.
void BM_EditorFrameRaster_Full(benchmark::State& state) {
  Fixture f(2000, {8, 100, 1272, 792});
  f.editor.set_scroll_y(400 * f.editor.line_height());
  Scene scene;
  Pixmap pixels(1280, 800);
  for (auto _ : state) {
    scene.reset();
    f.editor.draw_embedded(scene, {}, f.renderer, f.theme);
    render_scene(scene, pixels, 1.0, f.theme.colors.ground);
  }
  benchmark::DoNotOptimize(pixels.data());
}
BENCHMARK(BM_EditorFrameRaster_Full)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
