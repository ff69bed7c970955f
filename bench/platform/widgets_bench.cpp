// The code editor's costs a user feels:
//  - EditorKeystroke/<lines>: one keystroke (the edit, the write into the
//    shared document, its commit and the editor's next pull) in the middle
//    of a text of 1, 2,000 and 20,000 lines of about 70 bytes;
//  - EditorKeystrokeAndFrame_2000Lines: the same followed by the editor's
//    part of the next frame;
//  - EditorFrame_Full, EditorFrameRaster_Full: a frame of an editor full of
//    text (recording the scene, and rasterising it);
//  - LongLine*: a 5 MB SQL dump on one line (as minified dumps come): binding
//    it and drawing the first frame, a keystroke in its middle, with and
//    without the frame after it;
//  - EditorTyping/<n>: typing n characters one by one into an empty editor,
//    each committed as the frame loop does; the time per character stays the
//    same as n grows when typing is linear;
//  - DocumentTyping/<n>: the same through the document library alone;
//  - LongLineMemory: the peak memory of reading, opening, editing and saving
//    the 5 MB line's document, over the text's size.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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

// A minified dump: one INSERT of many rows, no line breaks.
std::string dump_line(size_t bytes) {
  std::string out = "INSERT INTO invoices (id,customer,billed,total,note) VALUES ";
  char row[160];
  for (int i = 1; out.size() < bytes; ++i) {
    std::snprintf(row, sizeof row, "(%d,'Customer %d','2021-%02d-%02d',%d.%02d,'O''Brien'),", i,
                  i % 977, i % 12 + 1, i % 28 + 1, i % 500, i % 100);
    out += row;
  }
  out.back() = ';';
  return out;
}

constexpr size_t kLongLine = 5u << 20;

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

  Fixture(const std::string& content, Rect rect) {
    text = *doc.put_object(docstore::ROOT, "sql", docstore::ObjType::Text);
    (void)docstore::splice_text_diffed(doc, text, content);
    doc.commit();
    editor.bind_text(text);
    editor.pull(doc);
    editor.set_rect(rect);
    editor.set_focused(true);
  }
  Fixture(int lines, Rect rect) : Fixture(sql_lines(lines), rect) {}
  bool send(const Event& e, Modifiers m = {}) {
    EventCtx ctx(doc, clip);
    ctx.modifiers = m;
    ctx.now = time::now();
    return editor.handle_event(e, ctx, 0);
  }
  // Types or erases one character, then commits and pulls as a frame does.
  void keystroke(bool type) {
    if (type)
      send(TextEvent{"x"});
    else
      send(KeyEvent{Key::named(NamedKey::Backspace)});
    doc.commit();
    editor.pull(doc);
  }
};

// Typing and erasing in turn, in the middle of the text.
void BM_EditorKeystroke(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)), {8, 100, 1272, 700});
  size_t mid = f.editor.text().size() / 2;
  f.editor.set_selection(mid, mid);
  bool type = true;
  for (auto _ : state) {
    f.keystroke(type);
    type = !type;
  }
  state.counters["bytes"] = static_cast<double>(f.editor.text().size());
}
BENCHMARK(BM_EditorKeystroke)
    ->Arg(1)
    ->Arg(2000)
    ->Arg(20000)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The same keystroke followed by the editor's part of the next frame.
void BM_EditorKeystrokeAndFrame_2000Lines(benchmark::State& state) {
  Fixture f(2000, {8, 100, 1272, 700});
  f.editor.set_selection(1000 * 70, 1000 * 70);
  Scene scene;
  bool type = true;
  for (auto _ : state) {
    f.keystroke(type);
    type = !type;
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

// ---- A 5 MB line ----

struct LongText {
  docstore::Document doc;
  docstore::ObjId text;
  size_t size = 0;
  LongText() {
    text = *doc.put_object(docstore::ROOT, "sql", docstore::ObjType::Text);
    std::string line = dump_line(kLongLine);
    size = line.size();
    (void)doc.splice_text(text, 0, 0, line);
    doc.commit();
  }
};

LongText& long_text() {
  static LongText* t = new LongText();
  return *t;
}

std::unique_ptr<CodeEditor> new_editor() {
  return std::make_unique<CodeEditor>(CodeEditor::local()
                                          .with_language(Language::Sql)
                                          .with_font_size(13.5f)
                                          .with_indent_width(2)
                                          .with_id("sql-editor"));
}

// Binding the editor to the text and drawing its first frame into pixels.
void BM_LongLineOpen(benchmark::State& state) {
  LongText& t = long_text();
  Theme theme = Theme::light();
  TextRenderer renderer;
  Pixmap pixels(1280, 800);
  for (auto _ : state) {
    auto editor = new_editor();
    editor->bind_text(t.text);
    editor->pull(t.doc);
    editor->set_rect({8, 100, 1272, 792});
    editor->set_focused(true);
    Scene scene;
    editor->draw_embedded(scene, {}, renderer, theme);
    render_scene(scene, pixels, 1.0, theme.colors.ground);
    state.PauseTiming();
    editor.reset();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(t.size);
}
BENCHMARK(BM_LongLineOpen)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// A keystroke in the middle of the line (alone, and with the next frame).
void long_line_keystroke(benchmark::State& state, bool frame) {
  Fixture f(dump_line(kLongLine), {8, 100, 1272, 792});
  size_t mid = f.editor.text().size() / 2;
  f.editor.set_selection(mid, mid);
  Scene scene;
  f.editor.draw_embedded(scene, {}, f.renderer, f.theme);
  bool type = true;
  for (auto _ : state) {
    f.keystroke(type);
    type = !type;
    if (frame) {
      scene.reset();
      f.editor.draw_embedded(scene, {}, f.renderer, f.theme);
    }
  }
  state.counters["runs"] = static_cast<double>(scene.texts().size());
}
void BM_LongLineKeystroke(benchmark::State& state) {
  long_line_keystroke(state, false);
}
void BM_LongLineKeystrokeAndFrame(benchmark::State& state) {
  long_line_keystroke(state, true);
}
BENCHMARK(BM_LongLineKeystroke)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LongLineKeystrokeAndFrame)->Repetitions(5)->ReportAggregatesOnly(true);

// Resident memory in bytes: now, and the peak since the last reset.
size_t status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::stoul(line.substr(n + 1)) * 1024;
  return 0;
}
// Gives freed memory back first, so that what is measured next shows.
void reset_peak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// ---- Typing a long text ----

void BM_EditorTyping(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const char* words = "select name, total from invoices where total > 10 and ";
  size_t wl = std::strlen(words);
  for (auto _ : state) {
    Fixture f(std::string(), {8, 100, 1272, 792});
    for (size_t i = 0; i < n; ++i) {
      f.send(TextEvent{std::string(1, words[i % wl])});
      f.doc.commit();
      f.editor.pull(f.doc);
    }
    benchmark::DoNotOptimize(f.editor.text().size());
  }
  state.counters["chars_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
void typing_lengths(benchmark::internal::Benchmark* b) {
  b->Arg(25000)->Arg(50000)->Arg(100000)->Repetitions(3)->ReportAggregatesOnly(true);
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_EditorTyping)->Apply(typing_lengths);

void BM_DocumentTyping(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    docstore::Document doc;
    auto t = *doc.put_object(docstore::ROOT, "sql", docstore::ObjType::Text);
    for (size_t i = 0; i < n; ++i) {
      (void)doc.splice_text(t, i, 0, i % 7 ? "x" : "\xC3\xA9");
      doc.commit();
    }
    benchmark::DoNotOptimize(doc.length(t));
  }
  state.counters["chars_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DocumentTyping)->Apply(typing_lengths);

// ---- Memory ----

// Peak memory over the text's size, the way the window goes through a long
// text: reading the saved document from its file, opening the editor on it
// and drawing, ten keystrokes each committed, drawing again, and saving.
double memory_of_a_session(const std::filesystem::path& file, size_t size) {
  reset_peak();
  size_t base = status_kb("VmRSS:");
  docstore::Document doc;
  {
    std::string saved(std::filesystem::file_size(file), '\0');
    std::ifstream(file, std::ios::binary)
        .read(saved.data(), static_cast<std::streamsize>(saved.size()));
    doc = std::move(*docstore::Document::load(saved));
  }
  auto text = (*doc.get(docstore::ROOT, "sql"))->object()->id;
  MemoryClipboard clip;
  auto editor = new_editor();
  editor->bind_text(text);
  editor->pull(doc);
  editor->set_rect({8, 100, 1272, 792});
  editor->set_focused(true);
  size_t mid = editor->text().size() / 2;
  editor->set_selection(mid, mid);
  Theme theme = Theme::light();
  TextRenderer renderer;
  Scene scene;
  editor->draw_embedded(scene, {}, renderer, theme);
  for (int i = 0; i < 10; ++i) {
    EventCtx ctx(doc, clip);
    editor->handle_event(TextEvent{"x"}, ctx, 0);
    doc.commit();
    editor->pull(doc);
  }
  scene.reset();
  editor->draw_embedded(scene, {}, renderer, theme);
  benchmark::DoNotOptimize(doc.save().size());
  return static_cast<double>(status_kb("VmHWM:") - base) / static_cast<double>(size);
}

// peak_over_size: resident memory with the allocator as it is, which keeps
// some freed blocks; held_over_size: with every large block given back when
// freed, which is what the session held at once. Last of the benchmarks, as
// it changes the allocator's settings.
void BM_LongLineMemory(benchmark::State& state) {
  std::filesystem::path file = std::filesystem::temp_directory_path() /
                               ("widgets-bench-" + std::to_string(::getpid()) + ".json");
  size_t size = 0;
  {
    docstore::Document doc;
    auto text = *doc.put_object(docstore::ROOT, "sql", docstore::ObjType::Text);
    std::string line = dump_line(kLongLine);
    size = line.size();
    (void)doc.splice_text(text, 0, 0, line);
    doc.commit();
    std::ofstream(file, std::ios::binary) << doc.save();
  }
  {
    // Fonts are loaded once for the process, whatever the text: not counted.
    Fixture warm(10, {8, 100, 1272, 792});
    Scene scene;
    warm.editor.draw_embedded(scene, {}, warm.renderer, warm.theme);
  }
  double peak = 0, held = 0;
  for (auto _ : state) {
    peak = memory_of_a_session(file, size);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    held = memory_of_a_session(file, size);
  }
  std::filesystem::remove(file);
  state.counters["peak_over_size"] = peak;
  state.counters["held_over_size"] = held;
}
BENCHMARK(BM_LongLineMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
