// The text renderer, the recorded scene and its Cairo replay.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brem_ui/render/pixmap.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"

using namespace brem_ui;

TEST(TextRenderer, HeightsOfAgAreTheFontsLineHeightAtEachSize) {
  TextRenderer text;
  // DejaVu Sans: ascent + descent = 1.164 em; these drive every band metric.
  struct Case {
    double size, height;
  } cases[] = {{10, 11.64},   {10.5, 12.22}, {11, 12.81}, {11.5, 13.39}, {12, 13.97},
               {12.5, 14.55}, {13, 15.13},   {16, 18.63}, {18, 20.95}};
  for (auto& c : cases) EXPECT_NEAR(text.measure("Ag", c.size).height, c.height, 0.01) << c.size;
}

TEST(TextRenderer, WidthsAreUnroundedAndScaleWithSize) {
  TextRenderer text;
  Size a = text.measure("Structure", 13);
  Size b = text.measure("Structure", 26);
  EXPECT_GT(a.width, 50);
  EXPECT_NE(a.width, std::round(a.width));  // no whole-pixel snapping
  EXPECT_NEAR(b.width, 2 * a.width, 0.01);  // no hinting: metrics are linear in size
  EXPECT_EQ(text.measure("", 13).width, 0);
  EXPECT_GT(text.measure("", 13).height, 0);  // an empty line still has a height
  // A second renderer measures the same: nothing depends on state or screen.
  TextRenderer other;
  EXPECT_EQ(other.measure("Structure", 13), a);
}

// Measuring plain Latin texts takes a shorter road than laying them out; the
// answers must be the layout's to the last unit, kerning and all, and texts
// off that road (other scripts, marks, tabs, fallback fonts) measure as laid out.
TEST(TextRenderer, MeasuringAgreesWithTheLayoutDrawn) {
  const char* texts[] = {
      "",
      " ",
      "   ",
      "x",
      "Ag",
      "AVATAR",
      "Tea To. r. f) LT AV Yo",
      "T,V,W,Y.",
      "ffi office",
      "1234.56",
      "-9223372036854775808",
      "2021-03-04",
      "+-*/ (= ) [] {}",
      "\"quoted\" 'single'",
      "Ensemble Donaubogen",
      "\xC3\x89"
      "cole na\xC3\xAF"
      "ve caf\xC3\xA9",  // École naïve café
      "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m \xC5\x81\xC3\xB3"
      "d\xC5\xBA \xC5\x91",  // Zoë Ångström Łódź ő
      "a\xC2\xA0"
      "b \xC2\xAB"
      "12 bytes\xC2\xBB \xC2\xBD \xC3\x97 \xC3\xB7",  // nbsp « » ½ × ÷
      "\xC7\x85 \xC8\xA1 \xC9\x8F",                   // ǅ ȡ ɏ, the end of Latin Extended-B
      // Off the short road:
      "soft\xC2\xADhyphen",
      "tab\there",
      "e\xCC\x81",
      "\xCE\xA3\xCE\xB1",
      "\xD7\xA9\xD7\x9C",
      "\xE4\xB8\xAD\xE6\x96\x87",
      "\xF0\x9F\x98\x80 ok",
      "\xE2\x80\xA6 [truncated]",
      "A\xE2\x80\x94"
      "B",
  };
  for (double size : {11.5, 12.0, 13.0, 14.0}) {
    TextRenderer text;
    for (const char* t : texts) {
      const Size measured = text.measure(t, size);
      Scene s;
      text.draw_text(s, t, {}, {}, size, 1e6);  // laid out: a wide limit elides nothing
      ASSERT_EQ(s.texts().size(), 1u);
      EXPECT_EQ(measured, s.texts()[0]->extent) << t << " at " << size;
      // Drawn after being measured: the run carries a layout to replay.
      text.draw_text(s, t, {}, {}, size);
      EXPECT_TRUE(s.texts()[1]->shaped) << t;
      EXPECT_EQ(s.texts()[1]->extent, measured) << t;
    }
  }
}

TEST(TextRenderer, InvalidUtf8AndControlCharactersAreRepairedNotDropped) {
  TextRenderer text;
  std::string bad =
      "ab\xFF\xFE"
      "cd";
  std::string repaired =
      "ab\xEF\xBF\xBD\xEF\xBF\xBD"
      "cd";
  EXPECT_EQ(text.measure(bad, 12), text.measure(repaired, 12));
  Scene s;
  text.draw_text(s, bad, {}, {}, 12);
  text.draw_text(s, std::string("x\0y", 3), {}, {}, 12);
  ASSERT_EQ(s.texts().size(), 2u);
  EXPECT_EQ(s.texts()[0]->text, repaired);
  EXPECT_EQ(s.texts()[1]->text, "x\xEF\xBF\xBDy");
}

// A direction control from outside (a table name, a server's message) would
// reorder the rest of the line it is drawn in; each is drawn as a visible
// U+FFFD instead, and its neighbours in Unicode are left alone.
TEST(TextRenderer, DirectionControlsAreDrawnAsAVisibleMark) {
  TextRenderer text;
  const std::string mark = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string control;
    bool replaced;
  };
  for (const Case& c : {
           Case{"U+202A left-to-right embedding", "\xE2\x80\xAA", true},
           Case{"U+202B right-to-left embedding", "\xE2\x80\xAB", true},
           Case{"U+202C pop directional formatting", "\xE2\x80\xAC", true},
           Case{"U+202D left-to-right override", "\xE2\x80\xAD", true},
           Case{"U+202E right-to-left override", "\xE2\x80\xAE", true},
           Case{"U+2066 left-to-right isolate", "\xE2\x81\xA6", true},
           Case{"U+2067 right-to-left isolate", "\xE2\x81\xA7", true},
           Case{"U+2068 first strong isolate", "\xE2\x81\xA8", true},
           Case{"U+2069 pop directional isolate", "\xE2\x81\xA9", true},
           Case{"U+2029 paragraph separator, before them", "\xE2\x80\xA9", false},
           Case{"U+202F narrow no-break space, after them", "\xE2\x80\xAF", false},
           Case{"U+2026 ellipsis", "\xE2\x80\xA6", false},
           Case{"U+206A, after the isolates", "\xE2\x81\xAA", false},
       }) {
    SCOPED_TRACE(c.name);
    const std::string written = "bidi" + c.control + "txt.exe";
    const std::string drawn = "bidi" + (c.replaced ? mark : c.control) + "txt.exe";
    Scene s;
    text.draw_text(s, written, {}, {}, 12);
    text.draw_text(s, "public." + written + " rows", {}, {}, 12, 60);
    ASSERT_EQ(s.texts().size(), 2u);
    EXPECT_EQ(s.texts()[0]->text, drawn);
    EXPECT_EQ(text.measure(written, 12), text.measure(drawn, 12));
    EXPECT_EQ(s.texts()[1]->text.find(c.replaced ? c.control : "\x01"), std::string::npos)
        << "an elided text holds no control either";
  }
  // One at the very end, and one after invalid bytes, are found too.
  Scene s;
  text.draw_text(s, "a\xE2\x80\xAE", {}, {}, 12);
  text.draw_text(s, "\xFF\xE2\x81\xA7z", {}, {}, 12);
  EXPECT_EQ(s.texts()[0]->text, "a" + mark);
  EXPECT_EQ(s.texts()[1]->text, mark + mark + "z");
}

TEST(TextRenderer, ElisionEndsWithAnEllipsisAndFits) {
  TextRenderer text;
  const std::string long_text = "The password is kept in memory for this session only";
  double full = text.measure(long_text, 10.5).width;
  struct Case {
    double max;
  } cases[] = {{full * 0.8}, {full / 2}, {60}, {20}};
  for (auto& c : cases) {
    std::string e = text.elide_to_width(long_text, 10.5, c.max);
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e.substr(e.size() - 3), "\u2026") << c.max;
    EXPECT_LE(text.measure(e, 10.5).width, c.max) << e;
    EXPECT_EQ(long_text.rfind(e.substr(0, e.size() - 3), 0), 0u) << "a prefix of the text";
  }
  EXPECT_EQ(text.elide_to_width(long_text, 10.5, full), long_text);
  EXPECT_EQ(text.elide_to_width(long_text, 10.5, 1), "");  // not even "…" fits
  // Cuts fall between grapheme clusters: a combining accent stays with its letter.
  std::string accents = "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301";
  for (double w = 8; w < text.measure(accents, 14).width; w += 3) {
    std::string e = text.elide_to_width(accents, 14, w);
    if (e.empty()) continue;
    std::string body = e.substr(0, e.size() - 3);
    EXPECT_TRUE(body.empty() || body.size() % 3 == 0) << w;  // "e" + U+0301 is 3 bytes
  }
}

TEST(TextRenderer, WordWrapFillsEachLineAndKeepsEveryWord) {
  TextRenderer text;
  const std::string words = "Enter  connection details; passwords stay on this device.";
  const double width = text.measure("Enter connection details;", 11).width;
  const std::vector<std::string> lines = text.wrap_words(words, 11, width);
  EXPECT_EQ(lines, (std::vector<std::string>{"Enter connection details;", "passwords stay on this",
                                             "device."}));
  for (const std::string& line : lines) EXPECT_LE(text.measure(line, 11).width, width) << line;
  // A word wider than the line is not cut: it stands alone.
  EXPECT_EQ(text.wrap_words("a extraordinarily b", 11, 20),
            (std::vector<std::string>{"a", "extraordinarily", "b"}));
  EXPECT_TRUE(text.wrap_words("   ", 11, 100).empty());
}

TEST(TextRenderer, DrawTextRecordsTheRunAtItsTopLeftCorner) {
  TextRenderer text;
  Scene s;
  Color ink{0.1f, 0.2f, 0.3f, 1};
  text.draw_text(s, "Ready", ink, Affine::translate(12, 40), 12);
  text.draw_text(s, "A caption far too long for its column", ink, Affine::translate(0, 0), 12,
                 80.0);
  auto runs = s.texts();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]->text, "Ready");
  EXPECT_EQ(runs[0]->origin(), (Point{12, 40}));
  EXPECT_EQ(runs[0]->size, 12);
  EXPECT_EQ(runs[0]->color, ink);
  EXPECT_EQ(runs[0]->extent, text.measure("Ready", 12));
  EXPECT_EQ(runs[0]->family, "DejaVu Sans");
  EXPECT_FALSE(runs[0]->max_width);
  EXPECT_EQ(runs[1]->text, text.elide_to_width("A caption far too long for its column", 12, 80));
  EXPECT_LE(runs[1]->extent.width, 80);
  EXPECT_EQ(runs[1]->max_width, 80.0);
}

TEST(Scene, RecordsCommandsInOrderAndIgnoresUnmatchedPops) {
  Scene s;
  s.fill(FillRule::NonZero, {}, {1, 0, 0, 1}, Rect{0, 0, 10, 10});
  s.pop_layer();
  s.push_layer(BlendMode::Normal, 0.5f, {}, Rect{0, 0, 5, 5});
  s.stroke(Stroke{2}, {}, {0, 1, 0, 1}, Line{{0, 0}, {5, 5}});
  EXPECT_EQ(s.open_layers(), 1);
  s.pop_layer();
  ASSERT_EQ(s.commands().size(), 4u);
  EXPECT_TRUE(std::holds_alternative<Scene::Fill>(s.commands()[0]));
  EXPECT_TRUE(std::holds_alternative<Scene::PushLayer>(s.commands()[1]));
  EXPECT_TRUE(std::holds_alternative<Scene::StrokeShape>(s.commands()[2]));
  EXPECT_TRUE(std::holds_alternative<Scene::PopLayer>(s.commands()[3]));
  EXPECT_EQ(s.open_layers(), 0);

  Scene outer;
  outer.append(s, Affine::translate(100, 0));
  EXPECT_EQ(std::get<Scene::Fill>(outer.commands()[0]).transform, Affine::translate(100, 0));
  s.reset();
  EXPECT_TRUE(s.empty());
}

namespace {
std::array<uint8_t, 4> px(const Pixmap& p, int x, int y) {
  return p.pixel(x, y).to_rgba8();
}
}  // namespace

TEST(Raster, FillsStrokesLayersAndClipsLandOnTheRightPixels) {
  Scene s;
  s.fill(FillRule::NonZero, {}, Color::from_rgba8(255, 0, 0), Rect{10, 10, 20, 20});
  s.fill(FillRule::NonZero, Affine::translate(30, 0), Color::from_rgba8(0, 0, 255),
         Circle{{5, 15}, 4});
  // A half-transparent layer clipped to its left half.
  s.push_layer(BlendMode::Normal, 0.5f, {}, Rect{40, 0, 45, 30});
  s.fill(FillRule::NonZero, {}, Color::from_rgba8(0, 255, 0), Rect{40, 10, 50, 20});
  s.pop_layer();
  // A round-capped stroke reaches past its end point.
  s.stroke(Stroke{4}, {}, Color::from_rgba8(0, 0, 0), Line{{60, 15}, {70, 15}});
  Pixmap p(80, 30);
  render_scene(s, p, 1.0, Color::from_rgba8(255, 255, 255));

  EXPECT_EQ(px(p, 15, 15), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(p, 9, 15), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(p, 35, 15), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  auto half = px(p, 42, 15);
  EXPECT_NEAR(half[0], 128, 1);
  EXPECT_EQ(half[1], 255);
  EXPECT_EQ(px(p, 47, 15), (std::array<uint8_t, 4>{255, 255, 255, 255}));  // clipped away
  EXPECT_LT(px(p, 71, 15)[0], 128);                                        // the round cap
  EXPECT_EQ(px(p, 75, 15)[0], 255);
}

// The window draws into its screen buffer through a view: pixels land in the
// caller's memory, row by row at its stride, and the padding between rows
// stays untouched.
TEST(Raster, AViewDrawsIntoTheCallersRowsAndLeavesTheirPadding) {
  constexpr int kWidth = 8, kHeight = 3, kStride = 48;  // 16 bytes of padding per row
  std::vector<uint8_t> screen(kStride * kHeight, 0xAB);
  Pixmap view = Pixmap::view(screen.data(), kWidth, kHeight, kStride);
  ASSERT_EQ(view.data(), screen.data());
  Scene s;
  s.fill(FillRule::NonZero, {}, Color::from_rgba8(255, 0, 0), Rect{4, 0, 8, 3});
  render_scene(s, view, 1.0, Color::from_rgba8(255, 255, 255));
  for (int y = 0; y < kHeight; ++y) {
    EXPECT_EQ(px(view, 1, y), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(px(view, 6, y), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    for (int b = kWidth * 4; b < kStride; ++b) ASSERT_EQ(screen[y * kStride + b], 0xAB) << y;
  }
  // A stride too short for the width gives no view rather than overrunning rows.
  EXPECT_TRUE(Pixmap::view(screen.data(), kWidth, kHeight, kWidth * 4 - 4).empty());
}

TEST(Raster, ScaleDoublesThePixelsAndTextIsDrawn) {
  TextRenderer text;
  Scene s;
  s.fill(FillRule::NonZero, {}, Color::from_rgba8(255, 255, 255), Rect{0, 0, 100, 40});
  text.draw_text(s, "Ag", Color::from_rgba8(0, 0, 0), Affine::translate(10, 10), 16);
  Pixmap one(100, 40), two(200, 80);
  render_scene(s, one, 1.0);
  render_scene(s, two, 2.0);
  auto dark_pixels = [](const Pixmap& p) {
    int n = 0;
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) n += p.pixel(x, y).to_rgba8()[0] < 128;
    return n;
  };
  int d1 = dark_pixels(one), d2 = dark_pixels(two);
  EXPECT_GT(d1, 20);
  EXPECT_NEAR(static_cast<double>(d2) / d1, 4.0, 0.8);  // four times the area
  // Nothing drawn outside the text's box.
  Size ext = text.measure("Ag", 16);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x)
      if (x < 9 || y < 9 || x > 11 + ext.width || y > 11 + ext.height) {
        EXPECT_EQ(one.pixel(x, y).to_rgba8()[0], 255) << x << "," << y;
      }
}

TEST(Raster, RunsRecordedByHandAreShapedAtReplayAndOpenLayersClosed) {
  Scene s;
  s.fill(FillRule::NonZero, {}, Color::from_rgba8(255, 255, 255), Rect{0, 0, 60, 30});
  s.push_layer(BlendMode::Normal, 1.0f, {}, Rect{0, 0, 60, 30});
  TextRun run;
  run.text = "Hi";
  run.size = 14;
  run.color = Color::from_rgba8(0, 0, 0);
  run.transform = Affine::translate(5, 5);
  s.draw_text_run(run);  // no pop: the backend closes the layer
  Pixmap p(60, 30);
  render_scene(s, p, 1.0);
  int dark = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) dark += p.pixel(x, y).to_rgba8()[0] < 128;
  EXPECT_GT(dark, 10);
}

TEST(Raster, SavesAPngAndReportsWhereItCannot) {
  Pixmap p(4, 3);
  Scene s;
  s.fill(FillRule::NonZero, {}, Color::from_rgba8(10, 20, 30), Rect{0, 0, 4, 3});
  render_scene(s, p, 1.0);
  auto dir = std::filesystem::temp_directory_path() / "brem_ui_png_test";
  std::filesystem::create_directories(dir);
  auto path = dir / "frame.png";
  ASSERT_TRUE(p.save_png(path));
  std::ifstream f(path, std::ios::binary);
  char sig[8] = {};
  f.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  auto bad = p.save_png(dir / "missing-folder" / "x.png");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("x.png"), std::string::npos);
  EXPECT_FALSE(Pixmap().save_png(path));
  std::filesystem::remove_all(dir);
}
