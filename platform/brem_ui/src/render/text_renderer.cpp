// TextRenderer over Pango. Each renderer has its own font map and context
// with fixed font options (no hinting, unrounded glyph positions, 96 dpi), so
// metrics are the same whatever the screen, the scale or the desktop
// settings. Measured and laid-out texts are kept in a small LRU cache.
//
// Measuring a plain text (Latin letters, digits and punctuation, all in the
// primary font) skips the Pango layout: the text is shaped with HarfBuzz on
// the very font object Pango shapes with, with the same script, language and
// direction, so the width is Pango's to the last unit, at a fifth of the
// cost. Tables fill their columns from hundreds of fresh cell texts at once;
// only the texts that are drawn get a layout.
#include <hb.h>

#include <bitset>
#include <climits>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "brem/fatal.hpp"
#include "brem/utf8.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "shaped_text.hpp"

namespace brem_ui {

namespace detail {
void keep_sanitizer_settings();

ShapedText::ShapedText(PangoLayout* l) : layout(l) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  width = static_cast<double>(logical.width) / PANGO_SCALE;
  height = static_cast<double>(logical.height) / PANGO_SCALE;
}
ShapedText::~ShapedText() {
  if (layout) g_object_unref(layout);
}

namespace {

// The glyphs of a layout at the positions Pango's Cairo renderer gives them
// (the same arithmetic, so the same pixels), or null when the layout holds
// anything that renderer draws another way: several fonts, unknown-glyph
// boxes, shaped or risen runs, more than one line.
std::unique_ptr<PlacedGlyphs> place_glyphs(PangoLayout* layout) {
  if (!layout || pango_layout_get_line_count(layout) != 1) return nullptr;
  if (pango_layout_get_attributes(layout)) return nullptr;
  auto out = std::make_unique<PlacedGlyphs>();
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  PangoRectangle logical;
  pango_layout_iter_get_line_extents(iter, nullptr, &logical);
  const int baseline = pango_layout_iter_get_baseline(iter);
  PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
  pango_layout_iter_free(iter);
  PangoFont* font = nullptr;
  int x_off = 0;
  for (GSList* l = line ? line->runs : nullptr; l; l = l->next) {
    auto* run = static_cast<PangoGlyphItem*>(l->data);
    if (!run->item || !run->item->analysis.font) return nullptr;
    if (font && run->item->analysis.font != font) return nullptr;
    if (run->y_offset != 0) return nullptr;
    font = run->item->analysis.font;
    const double base_x = static_cast<double>(logical.x + x_off) / PANGO_SCALE;
    const double base_y = static_cast<double>(baseline) / PANGO_SCALE;
    int x_position = 0;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& gi = run->glyphs->glyphs[i];
      if (gi.glyph == PANGO_GLYPH_EMPTY) {
        x_position += gi.geometry.width;
        continue;
      }
      if (gi.glyph & PANGO_GLYPH_UNKNOWN_FLAG) return nullptr;
      out->glyphs.push_back({gi.glyph, base_x, base_y,
                             static_cast<double>(x_position + gi.geometry.x_offset) / PANGO_SCALE,
                             static_cast<double>(gi.geometry.y_offset) / PANGO_SCALE,
                             gi.geometry.y_offset != 0});
      x_position += gi.geometry.width;
    }
    x_off += pango_glyph_string_get_width(run->glyphs);
  }
  if (font) {
    out->font = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    if (!out->font || cairo_scaled_font_status(out->font) != CAIRO_STATUS_SUCCESS) return nullptr;
  }
  return out;
}

}  // namespace

void PlacedGlyphs::place(double x, double y, std::vector<cairo_glyph_t>& out) const {
  out.clear();
  for (const PlacedGlyph& g : glyphs) {
    const double base_x = x + g.run_x, base_y = y + g.run_y;
    out.push_back({g.index, base_x + g.dx, g.raised ? base_y + g.dy : base_y});
  }
}

const PlacedGlyphs* ShapedText::placed() const {
  std::call_once(placed_once_, [this] { placed_ = place_glyphs(layout); });
  return placed_.get();
}
}  // namespace detail

namespace text_render {

namespace {

constexpr size_t kCacheCapacity = 8192;

// The explicit direction controls U+202A to U+202E (embeddings, overrides)
// and U+2066 to U+2069 (isolates), as the three bytes of each: one of them in
// a name or a server's message would reorder the rest of its line, the
// program's own words included.
bool direction_control_at(std::string_view s, size_t i) {
  if (i + 2 >= s.size() || static_cast<unsigned char>(s[i]) != 0xE2) return false;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  const auto b2 = static_cast<unsigned char>(s[i + 2]);
  return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

bool control_byte(unsigned char ch) {
  return (ch < 0x20 && ch != '\t' && ch != '\n') || ch == 0x7f;
}

// Valid UTF-8 that Pango takes without complaint and draws as it reads:
// invalid sequences, control characters (which GLib rejects or draws as
// boxes) and direction controls become a visible U+FFFD; tabs and line feeds
// stay, drawn by the single-paragraph layout as glyphs. A direction control
// and U+FFFD are both three bytes long, so byte offsets into a valid text
// without control characters hold in what is drawn.
std::string clean_text(std::string_view text) {
  bool plain = brem::utf8::valid(text);
  for (size_t i = 0; plain && i < text.size(); ++i)
    plain = !control_byte(static_cast<unsigned char>(text[i])) && !direction_control_at(text, i);
  if (plain) return std::string(text);
  std::string valid = brem::utf8::sanitize(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto ch = static_cast<unsigned char>(valid[i]);
    if (control_byte(ch)) {
      out += "\xEF\xBF\xBD";
    } else if (direction_control_at(valid, i)) {
      out += "\xEF\xBF\xBD";
      i += 2;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

struct Key {
  std::string text;
  double size;
  double max_width;  // < 0: none
  size_t hash;       // of the three above, computed once: buckets are walked by it

  Key(std::string t, double sz, double mw) : text(std::move(t)), size(sz), max_width(mw) {
    size_t h = std::hash<std::string>{}(text);
    h ^= std::hash<double>{}(size) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= std::hash<double>{}(max_width) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    hash = h;
  }
  bool operator==(const Key& o) const {
    return hash == o.hash && size == o.size && max_width == o.max_width && text == o.text;
  }
};

struct KeyHash {
  size_t operator()(const Key& k) const noexcept { return k.hash; }
};

struct Entry {
  Size extent;
  // Null for a text that was measured without a layout; drawing it makes one.
  std::shared_ptr<const detail::ShapedText> shaped;
  std::string drawn;                    // the (elided) text the layout holds
  std::list<const Key*>::iterator lru;  // the key is the map node's own
};

// Whether a scalar is one of the plain ones the HarfBuzz measurement takes:
// printable ASCII and Latin-1 to Latin Extended-B, without the controls and
// the soft hyphen (which Pango hides). All are left-to-right, of the Latin
// or the Common script, and none combines with its neighbour.
constexpr char32_t kPlainEnd = 0x250;
bool plain_scalar(char32_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0x24F && c != 0xAD);
}

}  // namespace

struct TextRenderer::Impl {
  std::string family;
  PangoFontMap* font_map = nullptr;
  PangoContext* context = nullptr;
  std::map<double, PangoFontDescription*> fonts;
  std::map<double, double> ellipsis_widths;
  // What measuring plain texts needs of one size: the primary font, which
  // plain scalars it has, and the height of a line in it.
  struct PlainFont {
    PangoFont* font = nullptr;  // owned reference; null when none loads
    hb_font_t* hb = nullptr;    // the font's own
    std::bitset<kPlainEnd> covered;
    double height = 0;
  };
  std::map<double, PlainFont> plain_fonts;  // by size
  std::unordered_map<Key, Entry, KeyHash> cache;
  std::list<const Key*> lru;  // most recent first
  hb_buffer_t* hb_buffer = nullptr;
  hb_language_t hb_lang = HB_LANGUAGE_INVALID;

  explicit Impl(std::string fam) : family(std::move(fam)) {
    detail::keep_sanitizer_settings();
    font_map = pango_cairo_font_map_new();
    if (!font_map) brem::fatal("text: cannot create a Pango font map");
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(font_map), 96.0);
    context = pango_font_map_create_context(font_map);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, opts);
    cairo_font_options_destroy(opts);
    pango_cairo_context_set_resolution(context, 96.0);
    pango_context_set_round_glyph_positions(context, FALSE);
    hb_buffer = hb_buffer_create();
    // The language Pango's itemizer gives every run of this context.
    PangoLanguage* lang = pango_context_get_language(context);
    if (!lang) lang = pango_language_get_default();
    hb_lang = hb_language_from_string(pango_language_to_string(lang), -1);
  }
  ~Impl() {
    cache.clear();
    hb_buffer_destroy(hb_buffer);
    for (auto& [size, f] : plain_fonts)
      if (f.font) g_object_unref(f.font);
    for (auto& [size, desc] : fonts) pango_font_description_free(desc);
    if (context) g_object_unref(context);
    if (font_map) g_object_unref(font_map);
  }

  PangoFontDescription* font(double size) {
    auto it = fonts.find(size);
    if (it != fonts.end()) return it->second;
    PangoFontDescription* d = pango_font_description_from_string(family.c_str());
    pango_font_description_set_absolute_size(d, std::max(size, 0.0) * PANGO_SCALE);
    fonts.emplace(size, d);
    return d;
  }

  const PlainFont& plain_font(double size) {
    auto it = plain_fonts.find(size);
    if (it != plain_fonts.end()) return it->second;
    PlainFont f;
    // The font Pango's itemizer picks for every character it covers.
    f.font = pango_context_load_font(context, font(size));
    if (f.font) f.hb = pango_font_get_hb_font(f.font);
    if (f.hb) {
      for (char32_t c = 0; c < kPlainEnd; ++c) {
        hb_codepoint_t glyph;
        f.covered[c] = plain_scalar(c) && hb_font_get_nominal_glyph(f.hb, c, &glyph);
      }
    }
    // Every line of one font is as tall as the font: the height of any plain text.
    PangoLayout* l = make_layout("x", size);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    g_object_unref(l);
    f.height = static_cast<double>(logical.height) / PANGO_SCALE;
    return plain_fonts.emplace(size, f).first->second;
  }

  // The summed advances of one run of clean plain text, shaped whole.
  int64_t shaped_advance(const char* text, size_t len, hb_font_t* font, hb_script_t script) {
    hb_buffer_clear_contents(hb_buffer);
    hb_buffer_add_utf8(hb_buffer, text, static_cast<int>(len), 0, static_cast<int>(len));
    hb_buffer_set_direction(hb_buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(hb_buffer, script);
    hb_buffer_set_language(hb_buffer, hb_lang);
    hb_buffer_set_flags(hb_buffer,
                        static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    hb_shape(font, hb_buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(hb_buffer, &n);
    int64_t width = 0;
    for (unsigned i = 0; i < n; ++i) width += positions[i].x_advance;
    return width;
  }

  // The width of clean text made of plain scalars that the primary font all
  // has, shaped as Pango shapes one run of it; nothing for any other text.
  std::optional<double> plain_width(const std::string& clean, const PlainFont& f) {
    if (!f.hb) return std::nullopt;
    // The run's script: its first letter's (Latin), or Common for a text of
    // digits, spaces and signs alone, as Pango's script iterator resolves it.
    hb_script_t script = HB_SCRIPT_COMMON;
    hb_unicode_funcs_t* ucd = hb_unicode_funcs_get_default();
    for (size_t pos = 0; pos < clean.size();) {
      const char32_t c = brem::utf8::next(clean, pos);
      if (c >= kPlainEnd || !f.covered[c]) return std::nullopt;
      if (script == HB_SCRIPT_COMMON) {
        const hb_script_t sc = hb_unicode_script(ucd, c);
        if (sc != HB_SCRIPT_COMMON && sc != HB_SCRIPT_INHERITED) script = sc;
      }
    }
    // Pango units: the font's scale is the size in them.
    const int64_t width = shaped_advance(clean.data(), clean.size(), f.hb, script);
    return static_cast<double>(width) / PANGO_SCALE;
  }

  // A fresh layout of clean text, not cached.
  PangoLayout* make_layout(const std::string& clean, double size) {
    PangoLayout* l = pango_layout_new(context);
    pango_layout_set_single_paragraph_mode(l, TRUE);
    pango_layout_set_font_description(l, font(size));
    pango_layout_set_text(l, clean.data(), static_cast<int>(clean.size()));
    return l;
  }

  double width_of(const std::string& clean, double size) {
    PangoLayout* l = make_layout(clean, size);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    g_object_unref(l);
    return static_cast<double>(logical.width) / PANGO_SCALE;
  }

  double ellipsis_width(double size) {
    auto it = ellipsis_widths.find(size);
    if (it != ellipsis_widths.end()) return it->second;
    double w = width_of(ELLIPSIS, size);
    ellipsis_widths.emplace(size, w);
    return w;
  }

  struct Elided {
    std::string text;
    std::shared_ptr<const detail::ShapedText> shaped;
  };

  // The longest grapheme-boundary prefix that fits with the ellipsis after it,
  // with its layout (the one measured to check it fits).
  Elided elide(const std::string& clean, double size, double max_width,
               const detail::ShapedText& full) {
    const std::string ellipsis = ELLIPSIS;
    double ell = ellipsis_width(size);
    if (ell > max_width) return {};
    int n_attrs = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(full.layout, &n_attrs);
    // Byte offsets of the cursor positions (grapheme boundaries), in order.
    std::vector<size_t> cuts;
    size_t byte = 0;
    int ch = 0;
    while (byte <= clean.size() && ch < n_attrs) {
      if (attrs[ch].is_cursor_position) cuts.push_back(byte);
      if (byte == clean.size()) break;
      size_t pos = byte;
      brem::utf8::next(clean, pos);
      byte = pos;
      ++ch;
    }
    if (cuts.empty()) cuts.push_back(0);
    auto candidate = [&](size_t cut) {
      std::string s = clean.substr(0, cut);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
      return s + ellipsis;
    };
    auto fits = [&](size_t k, Elided& out) {
      std::string text = candidate(cuts[k]);
      auto shaped = std::make_shared<detail::ShapedText>(make_layout(text, size));
      if (shaped->width > max_width) return false;
      out = {std::move(text), std::move(shaped)};
      return true;
    };
    // Guess from the glyph positions of the full layout: the prefix up to a
    // cut is (for left-to-right text) as wide as the cut's x. Shaping across
    // the cut can differ a little, so the guess is measured and stepped back.
    PangoLayoutLine* line = pango_layout_get_line_readonly(full.layout, 0);
    size_t k = 0;
    for (size_t i = 0; i < cuts.size() && line; ++i) {
      int x = 0;
      pango_layout_line_index_to_x(line, static_cast<int>(cuts[i]), FALSE, &x);
      if (static_cast<double>(x) / PANGO_SCALE + ell <= max_width) k = i;
    }
    Elided out;
    for (int tries = 0; tries < 4; ++tries) {
      if (fits(k, out)) return out;
      if (k == 0) break;
      --k;
    }
    // Right-to-left or unusual shaping: search the cuts left; cut 0 always fits.
    size_t lo = 0, hi = k + 1;
    while (hi - lo > 1) {
      size_t mid = (lo + hi) / 2;
      Elided probe;
      if (fits(mid, probe))
        lo = mid;
      else
        hi = mid;
    }
    if (!fits(lo, out))
      out = {ellipsis, std::make_shared<detail::ShapedText>(make_layout(ellipsis, size))};
    return out;
  }

  Entry* find(const Key& key) {
    auto it = cache.find(key);
    if (it == cache.end()) return nullptr;
    lru.splice(lru.begin(), lru, it->second.lru);
    return &it->second;
  }

  Entry& insert(Key key, Entry e) {
    if (cache.size() >= kCacheCapacity) {
      auto victim = cache.find(*lru.back());
      lru.pop_back();
      cache.erase(victim);
    }
    auto it = cache.emplace(std::move(key), std::move(e)).first;
    lru.push_front(&it->first);
    it->second.lru = lru.begin();
    return it->second;
  }

  Entry laid_out(const std::string& clean, double size) {
    Entry e;
    e.shaped = std::make_shared<detail::ShapedText>(make_layout(clean, size));
    e.extent = {e.shaped->width, e.shaped->height};
    e.drawn = clean;
    return e;
  }

  Size measure(std::string_view text, double size) {
    Key key{clean_text(text), size, -1.0};
    if (Entry* e = find(key)) return e->extent;
    const PlainFont& f = plain_font(size);
    Entry e;
    if (std::optional<double> w = plain_width(key.text, f))
      e.extent = {*w, f.height};
    else
      e = laid_out(key.text, size);
    return insert(std::move(key), std::move(e)).extent;
  }

  // The entry to draw: always with its layout.
  const Entry& get(std::string_view text, double size, std::optional<double> max_width) {
    std::string clean = clean_text(text);
    Key key{clean, size, max_width ? std::max(*max_width, 0.0) : -1.0};
    if (Entry* e = find(key)) {
      if (!e->shaped) {  // measured only, so far
        Entry full = laid_out(clean, size);
        e->shaped = std::move(full.shaped);
        e->drawn = std::move(full.drawn);
      }
      return *e;
    }
    if (!max_width) return insert(std::move(key), laid_out(clean, size));
    Entry e;
    auto full = std::make_shared<detail::ShapedText>(make_layout(clean, size));
    if (full->width > key.max_width) {
      Elided el = elide(clean, size, key.max_width, *full);
      e.drawn = std::move(el.text);
      e.shaped =
          el.shaped ? el.shaped : std::make_shared<detail::ShapedText>(make_layout(e.drawn, size));
    } else {
      e.drawn = clean;
      e.shaped = full;
    }
    e.extent = {e.shaped->width, e.shaped->height};
    return insert(std::move(key), std::move(e));
  }
};

TextRenderer::TextRenderer(std::string family) : impl_(std::make_unique<Impl>(std::move(family))) {}
TextRenderer::~TextRenderer() = default;
TextRenderer::TextRenderer(TextRenderer&&) noexcept = default;
TextRenderer& TextRenderer::operator=(TextRenderer&&) noexcept = default;

const std::string& TextRenderer::family() const {
  return impl_->family;
}

Size TextRenderer::measure(std::string_view text, double size) const {
  return impl_->measure(text, size);
}

std::string TextRenderer::elide_to_width(std::string_view text, double size,
                                         double max_width) const {
  return impl_->get(text, size, max_width).drawn;
}

void TextRenderer::draw_text(Scene& scene, std::string_view text, Color color,
                             const Affine& top_left, double size,
                             std::optional<double> max_width) const {
  const Entry& e = impl_->get(text, size, max_width);
  TextRun run;
  run.text = e.drawn;
  run.size = size;
  run.color = color;
  run.transform = top_left;
  run.max_width = max_width;
  run.family = impl_->family;
  run.extent = e.extent;
  run.shaped = e.shaped;
  scene.draw_text_run(std::move(run));
}

std::vector<std::string> TextRenderer::wrap_words(std::string_view text, double size,
                                                  double max_width) const {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string_view word = text.substr(i, j - i);
    i = j + 1;
    if (word.empty()) continue;
    std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (!line.empty() && measure(candidate, size).width > max_width) {
      lines.push_back(std::move(line));
      line = std::string(word);
    } else {
      line = std::move(candidate);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<size_t> TextRenderer::cluster_ends(std::string_view text) const {
  std::vector<size_t> ends;
  if (!brem::utf8::valid(text) || text.size() > static_cast<size_t>(INT_MAX)) {
    for (size_t pos = 0; pos < text.size();) {
      const size_t len = brem::utf8::valid_sequence_length(text, pos);
      ends.push_back(pos += len == 0 ? 1 : len);
    }
    return ends;
  }
  const size_t chars = brem::utf8::char_count(text);
  // One attribute per position between characters, both ends included.
  std::vector<PangoLogAttr> attrs(chars + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(),
                      attrs.data(), static_cast<int>(attrs.size()));
  size_t pos = 0;
  for (size_t ch = 0; ch < chars; ++ch) {
    brem::utf8::next(text, pos);
    if (attrs[ch + 1].is_cursor_position || pos == text.size()) ends.push_back(pos);
  }
  return ends;
}

size_t TextRenderer::cached_layouts() const {
  return impl_->cache.size();
}

}  // namespace text_render

namespace detail {

std::shared_ptr<const ShapedText> shaped_for_replay(const TextRun& run) {
  if (run.shaped) return run.shaped;
  // Runs recorded by hand: shape them with a renderer of their family. The
  // renderers live for the process (Pango objects are cheap to keep).
  static std::mutex mu;
  static auto* renderers = new std::map<std::string, text_render::TextRenderer*>();
  std::lock_guard lock(mu);
  std::string family = run.family.empty() ? "DejaVu Sans" : run.family;
  auto it = renderers->find(family);
  if (it == renderers->end())
    it = renderers->emplace(family, new text_render::TextRenderer(family)).first;
  Scene scratch;
  it->second->draw_text(scratch, run.text, run.color, {}, run.size, run.max_width);
  return scratch.texts().front()->shaped;
}

}  // namespace detail

}  // namespace brem_ui
