#include "brem_ui/services/search_catalog.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "brem/utf8.hpp"

namespace brem_ui {

// ---- Results ----

SearchResult::SearchResult(std::string title_, std::string source_,
                           const brem_actions::ActionAddress& link_)
    : title(std::move(title_)), source(std::move(source_)), link(link_.encode()) {}

SearchResult::SearchResult(std::string title_, std::string source_,
                           const brem_actions::ActionAddress& link_, std::string detail_)
    : title(std::move(title_)),
      source(std::move(source_)),
      link(link_.encode()),
      detail(std::move(detail_)) {}

SearchResult SearchResult::with_detail(std::string d) && {
  detail = std::move(d);
  return std::move(*this);
}

std::optional<brem_actions::ActionAddress> SearchResult::address() const {
  return brem_actions::ActionAddress::decode(link);
}

std::string SearchCatalogError::to_string() const {
  switch (kind) {
    case Kind::EmptyId:
      return "a search entry has an empty resource id";
    case Kind::UnresolvableLink:
      return "the search entry \"" + id + "\" links to \"" + detail +
             "\", which names no resource and action";
    case Kind::ForeignLink:
      return "the search entry \"" + id + "\" links to the resource \"" + detail +
             "\" instead of its own";
    case Kind::DuplicateId:
      return "two search entries share the resource id \"" + id + "\"";
    case Kind::Overflow:
      return "the search catalog's " + detail + " counter would overflow";
  }
  return "invalid search entry";
}

// ---- Matching ----
//
// Texts and queries are compared as Unicode scalars folded to lower case one
// for one, so positions in the folded text are positions in the original and
// word starts can be read from the original's letters. An indexed text that
// is all ASCII is kept as bytes, one per letter; others as scalars.

namespace {

// A folded text as the scoring reads it: its letters and, a bit per letter,
// where words start.
template <class Char>
struct TextView {
  const Char* chars = nullptr;
  size_t size = 0;
  const uint64_t* bits = nullptr;
  size_t bit0 = 0;  // the bit of letter 0
  bool word_start(size_t i) const {
    const size_t b = bit0 + i;
    return (bits[b >> 6] >> (b & 63)) & 1;
  }
  // The first word start at `i` or after; `size` when there is none.
  size_t next_start(size_t i) const {
    while (i < size) {
      const size_t b = bit0 + i;
      const uint64_t word = bits[b >> 6] >> (b & 63);
      if (word != 0) return std::min(size, i + static_cast<size_t>(std::countr_zero(word)));
      i += 64 - (b & 63);
    }
    return size;
  }
};

// Bits of what a text holds, so that a text lacking some part of a query is
// passed over without being searched: the kinds of letters, those that start
// a word, and the pairs of adjacent letters.
struct Marks {
  uint64_t letters = 0, starts = 0, pairs = 0;
};

void set_bit(std::vector<uint64_t>& bits, size_t b) {
  if ((b >> 6) >= bits.size()) bits.resize((b >> 6) + 1, 0);
  bits[b >> 6] |= uint64_t{1} << (b & 63);
}

struct Folded {
  std::u32string chars;
  std::vector<uint64_t> word_start;  // a bit per char
  Marks marks;
  TextView<char32_t> view() const { return {chars.data(), chars.size(), word_start.data(), 0}; }
};

// A bit for each kind of character a text holds, so that a text lacking some
// letter of a query is passed over without being searched.
uint64_t letter_bit(char32_t c) {
  if (c >= 'a' && c <= 'z') return uint64_t{1} << (c - 'a');
  if (c >= '0' && c <= '9') return uint64_t{1} << (26 + (c - '0'));
  if (c < 0x80) return uint64_t{1} << (36 + c % 27);
  return uint64_t{1} << 63;
}

template <class Char>
uint64_t letters_of(const Char* chars, size_t n) {
  uint64_t m = 0;
  for (size_t i = 0; i < n; ++i) m |= letter_bit(chars[i]);
  return m;
}

uint64_t pair_bit(char32_t a, char32_t b) {
  uint64_t h = (uint64_t{a} * 0x9E3779B97F4A7C15ull) ^ uint64_t { b };
  return uint64_t{1} << ((h * 0xD6E8FEB86659FD93ull) >> 58);
}

template <class Char>
uint64_t pairs_of(const Char* chars, size_t n) {
  uint64_t m = 0;
  for (size_t i = 1; i < n; ++i) m |= pair_bit(chars[i - 1], chars[i]);
  return m;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return g_unichar_isalnum(static_cast<gunichar>(c));
}

char32_t fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(c)));
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return g_unichar_isupper(static_cast<gunichar>(c));
}

// Folds `raw` into `out` (appended), setting the word-start bits from `bit0`
// on; answers the text's marks.
template <class Char, class Raw>
Marks fold_into(const Raw& raw, std::basic_string<Char>& out, std::vector<uint64_t>& bits,
                size_t bit0) {
  const size_t at = out.size();
  out.resize(at + raw.size());
  Marks marks;
  bool before = false, before_upper = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char32_t c = static_cast<char32_t>(raw[i]);
    const char32_t f = fold(c);
    out[at + i] = static_cast<Char>(f);
    const bool here = is_word_char(c);
    const bool upper = here && is_upper(c);
    // "userName": the N starts a word too.
    if (here && (!before || (upper && !before_upper))) {
      set_bit(bits, bit0 + i);
      marks.starts |= letter_bit(f);
    }
    before = here;
    before_upper = upper;
  }
  marks.letters = letters_of(out.data() + at, raw.size());
  marks.pairs = pairs_of(out.data() + at, raw.size());
  return marks;
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The scalars of `text`, invalid UTF-8 repaired first.
std::u32string scalars_of(std::string_view text) {
  std::string repaired;
  if (!brem::utf8::valid(text)) {
    repaired = brem::utf8::sanitize(text);
    text = repaired;
  }
  std::u32string raw;
  raw.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      raw.push_back(b);
      ++i;
    } else {
      raw.push_back(brem::utf8::next(text, i));
    }
  }
  return raw;
}

Folded fold_text(std::string_view text) {
  Folded f;
  const std::u32string raw = scalars_of(text);
  f.word_start.assign((raw.size() >> 6) + 1, 0);
  f.marks = fold_into(raw, f.chars, f.word_start, 0);
  return f;
}

// Query words: the folded query split at white space.
std::vector<std::u32string> query_terms(std::string_view query) {
  std::u32string q = fold_text(query).chars;
  std::vector<std::u32string> terms;
  std::u32string cur;
  for (char32_t c : q) {
    if (brem::utf8::is_white_space(c)) {
      if (!cur.empty()) terms.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) terms.push_back(std::move(cur));
  return terms;
}

// Beyond this many letters only whole-word searching is tried; long texts
// would make the letter-by-letter alignment costly for little gain.
constexpr size_t kAlignLimit = 512;

// Score tiers for one term; every tier is above the next one's ceiling.
constexpr double kExact = 1200, kPrefix = 1000, kWordSubstring = 800, kSubstring = 600,
                 kScattered = 500;

// The score of a term found whole in the text (the tiers above scattered
// letters); none when it is not.
// `starts_word` false says that no word of the text starts with the term's
// first letter, so the first occurrence decides.
template <class Char>
std::optional<double> contiguous_score(const std::u32string& q, const TextView<Char>& t,
                                       bool starts_word = true) {
  const size_t n = q.size(), m = t.size;
  const Char* text = t.chars;
  const double ratio = static_cast<double>(n) / static_cast<double>(m);
  auto whole_at = [&](const Char* at) {
    for (size_t k = 1; k < n; ++k)
      if (static_cast<char32_t>(at[k]) != q[k]) return false;
    return true;
  };
  const char32_t first = q[0];

  if (static_cast<char32_t>(text[0]) == first && whole_at(text))
    return (n == m ? kExact : kPrefix) + 99 * ratio;

  // Contiguous: the earliest word-start occurrence wins over any other.
  if (starts_word) {
    for (size_t pos = t.next_start(1); pos + n <= m; pos = t.next_start(pos + 1))
      if (static_cast<char32_t>(text[pos]) == first && whole_at(text + pos))
        return kWordSubstring + 99 * ratio - std::min<double>(pos, 99) * 0.5;
  }
  std::optional<size_t> first_any;
  for (size_t pos = 1; pos + n <= m; ++pos) {
    if (static_cast<char32_t>(text[pos]) != first || !whole_at(text + pos)) continue;
    first_any = pos;
    break;
  }
  if (first_any) return kSubstring + 99 * ratio - std::min<double>(*first_any, 99) * 0.5;
  return std::nullopt;
}

// Whether the term's letters occur in the text in order.
template <class Char>
bool in_order(const std::u32string& q, const TextView<Char>& t) {
  size_t k = 0;
  for (size_t j = 0; j < t.size && k < q.size(); ++j)
    if (static_cast<char32_t>(t.chars[j]) == q[k]) ++k;
  return k == q.size();
}

// The score of a term whose letters occur in order but not whole, from 1 up
// to below kScattered.
template <class Char>
std::optional<double> scattered_score(const std::u32string& q, const TextView<Char>& t) {
  const size_t n = q.size(), m = t.size;
  if (m > kAlignLimit) return 1.0;

  // best[j]: best score of q[0..i] with q[i] at t[j]. Each matched letter
  // earns a base, more at a word start, more when it follows the previous
  // match directly; a gap costs to open and a little more per letter skipped.
  constexpr double kBase = 16, kWord = 12, kRun = 16, kGapOpen = 4, kGapLetter = 1;
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  std::vector<double> prev(m, kNone), cur(m, kNone);
  for (size_t j = 0; j < m; ++j)
    if (static_cast<char32_t>(t.chars[j]) == q[0])
      prev[j] = kBase + (t.word_start(j) ? kWord : 0) - std::min<double>(j, 20) * 0.25;
  for (size_t i = 1; i < n; ++i) {
    // gap = max over k <= j-2 of prev[k] - kGapLetter * (j-1-k), kept as j moves.
    double gap = kNone;
    std::fill(cur.begin(), cur.end(), kNone);
    for (size_t j = 1; j < m; ++j) {
      if (j >= 2)
        gap = std::max(gap == kNone ? kNone : gap - kGapLetter,
                       prev[j - 2] == kNone ? kNone : prev[j - 2] - kGapLetter);
      if (static_cast<char32_t>(t.chars[j]) != q[i]) continue;
      double from_run = prev[j - 1] == kNone ? kNone : prev[j - 1] + kRun;
      double from_gap = gap == kNone ? kNone : gap - kGapOpen;
      double b = std::max(from_run, from_gap);
      if (b == kNone) continue;
      cur[j] = b + kBase + (t.word_start(j) ? kWord : 0);
    }
    std::swap(prev, cur);
  }
  double best = *std::max_element(prev.begin(), prev.end());
  if (best == kNone) return std::nullopt;
  double ceiling = static_cast<double>(n) * (kBase + kWord + kRun);
  double s = kScattered * std::clamp(best / ceiling, 0.0, 1.0);
  return std::clamp(s, 1.0, kScattered - 1);
}

// The highest score scattered_score can give.
constexpr double kScatteredCeiling = kScattered - 1;

template <class Char>
std::optional<double> term_score(const std::u32string& q, const TextView<Char>& t) {
  if (q.empty()) return 0.0;
  if (q.size() > t.size) return std::nullopt;
  if (auto s = contiguous_score(q, t)) return s;
  if (!in_order(q, t)) return std::nullopt;
  return scattered_score(q, t);
}

template <class Char>
std::optional<double> score_terms(const std::vector<std::u32string>& terms,
                                  const TextView<Char>& text) {
  if (terms.empty()) return 0.0;
  double sum = 0;
  for (const auto& q : terms) {
    auto s = term_score(q, text);
    if (!s) return std::nullopt;
    sum += *s;
  }
  return sum / static_cast<double>(terms.size());
}

uint64_t query_key(const std::vector<std::u32string>& terms) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const auto& t : terms) {
    for (char32_t c : t) {
      h = (h ^ static_cast<uint64_t>(c)) * 1099511628211ull;
    }
    h = (h ^ 0x20) * 1099511628211ull;
  }
  return h;
}

}  // namespace

std::optional<double> match_score(std::string_view query, std::string_view text) {
  return score_terms(query_terms(query), fold_text(text).view());
}

// ---- Catalog ----
//
// The content is a list of indexed blocks. A block handed in again is taken
// over with what was learnt of it (its checks, its folded texts, its ids); a
// new block is checked, and its texts are folded unless the previous content
// held the same text. Checks run in entry order over the concatenation, so a
// refused publication names the same entry as a from-scratch one would.

namespace {

// Entries are summed up by runs of this many, so that a query passes over a
// whole run that cannot hold a match, or a better hit than those it has.
constexpr size_t kGroup = 32;
// Groups are summed up again by runs of this many, so that a query weighs a
// large catalog's runs first and only then the groups of the runs it needs.
constexpr size_t kRun = 32;

struct Group {
  Marks any;                                                 // every mark of its entries
  uint64_t firsts = 0;                                       // letter bits of their first letters
  uint32_t shortest = std::numeric_limits<uint32_t>::max();  // letters of the shortest text
  // Per letter bit: the earliest place after the first letter where a word
  // of one of its texts starts with such a letter (255 at most).
  std::array<uint8_t, 64> earliest_start;
  Group() { earliest_start.fill(255); }
  // Adds what `g` holds.
  void take(const Group& g) {
    any.letters |= g.any.letters;
    any.starts |= g.any.starts;
    any.pairs |= g.any.pairs;
    firsts |= g.firsts;
    shortest = std::min(shortest, g.shortest);
    for (size_t i = 0; i < earliest_start.size(); ++i)
      earliest_start[i] = std::min(earliest_start[i], g.earliest_start[i]);
  }
};

// The place of a letter's bit among the 64.
int bit_index(uint64_t bit) {
  return std::countr_zero(bit);
}

// Where an entry's folded text lies: in the narrow arena (one byte a letter)
// or in the wide one (a scalar a letter).
struct Span {
  uint32_t begin = 0;
  uint32_t size : 31 = 0;
  uint32_t wide : 1 = 0;
};

// The folded texts of a block lie back to back, so that a query reads them
// in one sweep.
struct IndexedBlock {
  SearchEntryBlock list;  // one of the two is set
  SearchSource source;
  std::vector<Marks> marks;  // per entry
  std::vector<Span> spans;   // per entry
  std::vector<Group> groups;
  std::vector<Group> runs;            // each of kRun groups, summed up again
  std::string narrow;                 // ASCII
  std::vector<uint64_t> narrow_bits;  // word starts, a bit per letter of `narrow`
  std::u32string wide;
  std::vector<uint64_t> wide_bits;
  // Each id's position in a list block (ids are unique in a published block).
  std::unordered_map<std::string_view, size_t> position;

  const void* identity() const {
    return list ? static_cast<const void*>(list.get()) : static_cast<const void*>(source.get());
  }
  size_t entry_count() const { return list ? list->size() : source ? source->size() : 0; }
  size_t size() const { return marks.size(); }
  std::string resource_id(size_t p) const {
    return list ? (*list)[p].resource_id : source->resource_id(p);
  }
  SearchResult result(size_t p) const { return list ? (*list)[p].result : source->result(p); }
  std::optional<size_t> find(std::string_view id) const {
    if (source) return source->find(id);
    auto it = position.find(id);
    if (it == position.end()) return std::nullopt;
    return it->second;
  }
  bool wide_at(size_t p) const { return spans[p].wide; }
  TextView<unsigned char> narrow_view(size_t p) const {
    return {reinterpret_cast<const unsigned char*>(narrow.data()) + spans[p].begin, spans[p].size,
            narrow_bits.data(), spans[p].begin};
  }
  TextView<char32_t> wide_view(size_t p) const {
    return {wide.data() + spans[p].begin, spans[p].size, wide_bits.data(), spans[p].begin};
  }
  // Calls `f` with the view of entry `p`, of whichever width it is.
  template <class F>
  decltype(auto) with_view(size_t p, F&& f) const {
    if (spans[p].wide) return f(wide_view(p));
    return f(narrow_view(p));
  }

  // Folds `text` in as the next entry.
  void append(std::string_view text) {
    Span span;
    Marks m;
    if (is_ascii(text)) {
      span.begin = static_cast<uint32_t>(narrow.size());
      span.size = static_cast<uint32_t>(text.size()) & 0x7FFFFFFF;
      m = fold_into(text, narrow, narrow_bits, narrow.size());
    } else {
      const std::u32string raw = scalars_of(text);
      span.begin = static_cast<uint32_t>(wide.size());
      span.size = static_cast<uint32_t>(raw.size()) & 0x7FFFFFFF;
      span.wide = 1;
      m = fold_into(raw, wide, wide_bits, wide.size());
    }
    push(span, m);
  }
  // Takes over the folded text of entry `p` of `from`.
  void append_from(const IndexedBlock& from, size_t p) {
    const Span s = from.spans[p];
    Span span = s;
    auto copy = [&](const auto& src, auto& dst, const std::vector<uint64_t>& src_bits,
                    std::vector<uint64_t>& dst_bits) {
      span.begin = static_cast<uint32_t>(dst.size());
      dst.append(src, s.begin, s.size);
      for (size_t i = 0; i < s.size; ++i) {
        const size_t b = s.begin + i;
        if ((src_bits[b >> 6] >> (b & 63)) & 1) set_bit(dst_bits, span.begin + i);
      }
    };
    if (s.wide) {
      copy(from.wide, wide, from.wide_bits, wide_bits);
    } else {
      copy(from.narrow, narrow, from.narrow_bits, narrow_bits);
    }
    push(span, from.marks[p]);
  }
  void push(const Span& span, const Marks& m) {
    const size_t p = marks.size();
    if (p % kGroup == 0) groups.emplace_back();
    Group& g = groups.back();
    g.any.letters |= m.letters;
    g.any.starts |= m.starts;
    g.any.pairs |= m.pairs;
    if (span.size > 0) {
      const char32_t first =
          span.wide ? wide[span.begin] : static_cast<unsigned char>(narrow[span.begin]);
      g.firsts |= letter_bit(first);
    }
    g.shortest = std::min<uint32_t>(g.shortest, span.size);
    const std::vector<uint64_t>& bits = span.wide ? wide_bits : narrow_bits;
    for (size_t i = 1; i < span.size && i < 255; ++i) {
      const size_t b = span.begin + i;
      if ((b >> 6) >= bits.size() || !((bits[b >> 6] >> (b & 63)) & 1)) continue;
      const char32_t c = span.wide ? wide[b] : static_cast<unsigned char>(narrow[b]);
      uint8_t& at = g.earliest_start[static_cast<size_t>(bit_index(letter_bit(c)))];
      at = std::min<uint8_t>(at, static_cast<uint8_t>(i));
    }
    marks.push_back(m);
    spans.push_back(span);
  }
  // The search text of entry `p` as handed in (for a list block), else none.
  const std::string* list_text(size_t p) const { return list ? &(*list)[p].search_text : nullptr; }
  void finish() {
    runs.clear();
    for (size_t g = 0; g < groups.size(); ++g) {
      if (g % kRun == 0) runs.emplace_back();
      runs.back().take(groups[g]);
    }
    // Bits are read a word at a time, one past the last letter included.
    narrow_bits.resize((narrow.size() >> 6) + 1, 0);
    wide_bits.resize((wide.size() >> 6) + 1, 0);
    narrow.shrink_to_fit();
    wide.shrink_to_fit();
    narrow_bits.shrink_to_fit();
    wide_bits.shrink_to_fit();
  }
};

struct Content {
  std::vector<std::shared_ptr<const IndexedBlock>> blocks;
  size_t size = 0;
  // Distinct words, counted when first asked for: publishing stays cheap.
  mutable std::optional<uint64_t> terms;

  uint64_t count_terms() const {
    if (terms) return *terms;
    std::unordered_set<std::u32string> words;
    std::u32string w;
    for (const auto& b : blocks) {
      for (size_t p = 0; p < b->size(); ++p) {
        b->with_view(p, [&](const auto& t) {
          for (size_t i = 0; i <= t.size; ++i) {
            if (i < t.size && is_word_char(static_cast<char32_t>(t.chars[i]))) {
              w.push_back(static_cast<char32_t>(t.chars[i]));
            } else if (!w.empty()) {
              words.insert(w);
              w.clear();
            }
          }
        });
      }
    }
    terms = words.size();
    return *terms;
  }
};

const SearchEntryBlock& empty_block() {
  static const SearchEntryBlock empty = std::make_shared<const std::vector<SearchEntry>>();
  return empty;
}

// The first entry of a new list block that publication refuses on its own
// (without looking at other blocks), filling `position` up to it. A source
// vouches for its own entries.
std::optional<std::pair<size_t, SearchCatalogError>> check_block(IndexedBlock& b) {
  using Kind = SearchCatalogError::Kind;
  if (!b.list) return std::nullopt;
  const auto& es = *b.list;
  b.position.reserve(es.size());
  for (size_t p = 0; p < es.size(); ++p) {
    const SearchEntry& e = es[p];
    if (e.resource_id.empty()) return std::pair{p, SearchCatalogError{Kind::EmptyId, {}, {}}};
    auto addr = brem_actions::ActionAddress::decode(e.result.link);
    if (!addr || addr->resource_id.empty() || addr->action_id.empty())
      return std::pair{p, SearchCatalogError{Kind::UnresolvableLink, e.resource_id, e.result.link}};
    if (addr->resource_id != e.resource_id)
      return std::pair{p, SearchCatalogError{Kind::ForeignLink, e.resource_id, addr->resource_id}};
    if (!b.position.emplace(e.resource_id, p).second)
      return std::pair{p, SearchCatalogError{Kind::DuplicateId, e.resource_id, {}}};
  }
  return std::nullopt;
}

// The first position of `later` below `limit` whose id `earlier` holds. Two
// sources are not compared: each vouches for ids of its own.
std::optional<size_t> first_shared_id(const IndexedBlock& earlier, const IndexedBlock& later,
                                      size_t limit) {
  if (earlier.source && later.source) return std::nullopt;
  std::optional<size_t> best;
  if (later.source || (!earlier.source && earlier.position.size() <= later.position.size())) {
    // Each id of `earlier` looked up in `later`.
    for (const auto& e : *earlier.list) {
      auto at = later.find(e.resource_id);
      if (at && *at < limit && (!best || *at < *best)) best = *at;
    }
    return best;
  }
  const auto& es = *later.list;
  for (size_t p = 0; p < std::min(limit, es.size()); ++p)
    if (earlier.find(es[p].resource_id)) return p;
  return std::nullopt;
}

}  // namespace

struct SearchCatalog::Impl {
  std::string id;
  mutable std::mutex mu;
  uint64_t revision = 0;
  std::shared_ptr<const Content> content = std::make_shared<Content>();
};

SearchCatalog::SearchCatalog(std::string id) : impl_(std::make_shared<Impl>()) {
  impl_->id = std::move(id);
}

const std::string& SearchCatalog::id() const {
  return impl_->id;
}

brem::Expected<void, SearchCatalogError> SearchCatalog::publish(std::vector<SearchEntry> entries) {
  return publish_runs(
      {SearchBlock(std::make_shared<const std::vector<SearchEntry>>(std::move(entries)))});
}

brem::Expected<void, SearchCatalogError> SearchCatalog::publish_blocks(
    std::vector<SearchEntryBlock> blocks) {
  return publish_runs(std::vector<SearchBlock>(blocks.begin(), blocks.end()));
}

brem::Expected<void, SearchCatalogError> SearchCatalog::publish_runs(
    std::vector<SearchBlock> blocks) {
  using Kind = SearchCatalogError::Kind;
  std::shared_ptr<const Content> previous;
  {
    std::lock_guard lock(impl_->mu);
    previous = impl_->content;
  }

  // Take over the blocks handed in again, each previous block at most once.
  const size_t n = blocks.size();
  std::vector<std::shared_ptr<const IndexedBlock>> taken(n);
  std::vector<bool> claimed(previous->blocks.size(), false);
  for (size_t j = 0; j < n; ++j) {
    if (!blocks[j].entries && !blocks[j].source) blocks[j].entries = empty_block();
    const void* identity = blocks[j].entries ? static_cast<const void*>(blocks[j].entries.get())
                                             : static_cast<const void*>(blocks[j].source.get());
    for (size_t k = 0; k < previous->blocks.size(); ++k) {
      if (!claimed[k] && previous->blocks[k]->identity() == identity) {
        claimed[k] = true;
        taken[j] = previous->blocks[k];
        break;
      }
    }
  }

  // Check in entry order. Two taken blocks were published together before,
  // so they share no id; every other pair is compared.
  std::vector<std::shared_ptr<IndexedBlock>> fresh(n);
  for (size_t j = 0; j < n; ++j) {
    std::optional<std::pair<size_t, SearchCatalogError>> refused;
    if (!taken[j]) {
      fresh[j] = std::make_shared<IndexedBlock>();
      fresh[j]->list = blocks[j].entries;
      fresh[j]->source = blocks[j].source;
      refused = check_block(*fresh[j]);
    }
    const IndexedBlock& later = taken[j] ? *taken[j] : *fresh[j];
    size_t limit = refused ? refused->first : later.entry_count();
    for (size_t i = 0; i < j && limit > 0; ++i) {
      if (taken[i] && taken[j]) continue;
      const IndexedBlock& earlier = taken[i] ? *taken[i] : *fresh[i];
      if (auto p = first_shared_id(earlier, later, limit)) {
        limit = *p;
        refused = std::pair{*p, SearchCatalogError{Kind::DuplicateId, later.resource_id(*p), {}}};
      }
    }
    if (refused) return brem::unexpected(std::move(refused->second));
  }

  // Index the new blocks outside the lock: readers keep the old content
  // meanwhile. A text of a list block that the previous content folded
  // already is taken over: at the same place when it is there, else from the
  // previous list blocks not taken.
  struct Old {
    const IndexedBlock* block;
    size_t position;
  };
  std::optional<std::unordered_map<std::string_view, Old>> old_texts;
  auto folded_before = [&](size_t j, size_t p, const std::string& text) -> std::optional<Old> {
    if (j < previous->blocks.size()) {
      const IndexedBlock& same = *previous->blocks[j];
      const std::string* there = p < same.size() ? same.list_text(p) : nullptr;
      if (there && *there == text) return Old{&same, p};
    }
    if (!old_texts) {
      old_texts.emplace();
      for (size_t k = 0; k < previous->blocks.size(); ++k) {
        if (claimed[k] || !previous->blocks[k]->list) continue;
        const IndexedBlock& b = *previous->blocks[k];
        for (size_t q = 0; q < b.size(); ++q) old_texts->emplace(*b.list_text(q), Old{&b, q});
      }
    }
    if (auto it = old_texts->find(text); it != old_texts->end()) return it->second;
    return std::nullopt;
  };

  auto content = std::make_shared<Content>();
  content->blocks.reserve(n);
  std::string text;
  for (size_t j = 0; j < n; ++j) {
    if (taken[j]) {
      content->blocks.push_back(taken[j]);
    } else {
      IndexedBlock& b = *fresh[j];
      const size_t count = b.entry_count();
      const IndexedBlock* same = nullptr;
      if (b.source && blocks[j].same_texts_as) {
        for (const auto& p : previous->blocks)
          if (p->source == blocks[j].same_texts_as && p->size() == count) same = p.get();
      }
      if (same) {
        b.marks = same->marks;
        b.spans = same->spans;
        b.groups = same->groups;
        b.runs = same->runs;
        b.narrow = same->narrow;
        b.narrow_bits = same->narrow_bits;
        b.wide = same->wide;
        b.wide_bits = same->wide_bits;
        content->blocks.push_back(std::move(fresh[j]));
        content->size += content->blocks.back()->size();
        continue;
      }
      b.marks.reserve(count);
      b.spans.reserve(count);
      b.groups.reserve(count / kGroup + 1);
      for (size_t p = 0; p < count; ++p) {
        if (b.list) {
          const std::string& own = (*b.list)[p].search_text;
          if (auto old = folded_before(j, p, own)) {
            b.append_from(*old->block, old->position);
          } else {
            b.append(own);
          }
        } else {
          text.clear();
          b.source->append_search_text(p, text);
          b.append(text);
        }
      }
      b.finish();
      content->blocks.push_back(std::move(fresh[j]));
    }
    content->size += content->blocks.back()->size();
  }

  std::shared_ptr<const Content> replaced;  // freed once the lock is released
  std::lock_guard lock(impl_->mu);
  if (impl_->revision == std::numeric_limits<uint64_t>::max())
    return brem::unexpected(SearchCatalogError{Kind::Overflow, {}, "revision"});
  ++impl_->revision;
  replaced = std::exchange(impl_->content, std::move(content));
  return {};
}

CatalogStats SearchCatalog::stats() const {
  std::lock_guard lock(impl_->mu);
  return {impl_->revision, impl_->content->count_terms(), impl_->content->size};
}

bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const {
  std::lock_guard lock(impl_->mu);
  return cursor.revision == impl_->revision;
}

namespace {

struct Ranked {
  double score;
  size_t order;  // place in publication order: ties keep it
  const IndexedBlock* block;
  size_t position;
};

bool better(const Ranked& a, const Ranked& b) {
  return a.score > b.score || (a.score == b.score && a.order < b.order);
}

// The best `keep` matches of `terms`, as a heap whose top is the worst of
// them, and (when `count_total`) how many entries match in all.
struct Ranking {
  std::vector<Ranked> best;
  uint64_t total = 0;
};

Ranking rank(const Content& content, const std::vector<std::u32string>& terms, size_t keep,
             bool count_total) {
  Ranking out;
  std::vector<Ranked>& best = out.best;
  best.reserve(std::min(keep, content.size));

  // A blank query matches everything, in publication order.
  if (terms.empty()) {
    out.total = content.size;
    size_t order = 0;
    for (const auto& block : content.blocks) {
      for (size_t p = 0; p < block->size() && best.size() < keep; ++p)
        best.push_back({0.0, order + p, block.get(), p});
      order += block->size();
    }
    std::make_heap(best.begin(), best.end(), better);
    return out;
  }
  if (keep == 0 && !count_total) return out;

  uint64_t needed = 0;  // letters every matching text holds
  std::vector<Marks> term_marks;
  for (const auto& q : terms) {
    needed |= letters_of(q.data(), q.size());
    term_marks.push_back({0, letter_bit(q[0]), pairs_of(q.data(), q.size())});
  }
  const double terms_n = static_cast<double>(terms.size());

  // Only the best hits up to the end of the page are kept, in a heap whose
  // top is the worst of them. A text matching some term only by scattered
  // letters scores below a bound that is cheap to know; its exact score is
  // worked out only when that bound could place it among them.
  auto offer = [&](const Ranked& r) {
    if (best.size() < keep) {
      best.push_back(r);
      std::push_heap(best.begin(), best.end(), better);
    } else if (keep > 0 && better(r, best.front())) {
      std::pop_heap(best.begin(), best.end(), better);
      best.back() = r;
      std::push_heap(best.begin(), best.end(), better);
    }
  };
  auto could_enter = [&](double bound) {
    return best.size() < keep || (keep > 0 && bound >= best.front().score);
  };
  auto full = [&] { return keep == 0 || best.size() == keep; };
  // The most a term can score against a text of `length` letters or more:
  // whole at the start, at a word start, anywhere, or scattered.
  auto ceiling = [](size_t n, double length, bool first, bool start, bool pairs) {
    const double ratio = static_cast<double>(n) / length;
    if (first) return length <= static_cast<double>(n) ? kExact + 99 : kPrefix + 99 * ratio;
    if (start) return kWordSubstring + 99 * ratio;
    if (pairs) return kSubstring + 99 * ratio;
    return kScatteredCeiling;
  };

  struct Deferred {
    double bound;
    size_t order;
    const IndexedBlock* block;
    size_t position;
  };
  std::vector<Deferred> deferred;

  // The entries of group `g` of `block`, whose first entry has the place
  // `base` in publication order.
  auto scan_group = [&](const IndexedBlock& block, size_t g, size_t base) {
    const Group& group = block.groups[g];
    const size_t end = std::min(block.size(), (g + 1) * kGroup);
    for (size_t p = g * kGroup; p < end; ++p) {
      const Marks& marks = block.marks[p];
      if ((marks.letters & needed) != needed) continue;
      const size_t order = base + p;
      block.with_view(p, [&](const auto& f) {
        // What the text could score at best, from its first letter, its
        // length and its marks: when that cannot reach the kept hits, only
        // whether it matches counts.
        if (full()) {
          double most = 0;
          for (size_t i = 0; i < terms.size(); ++i) {
            const std::u32string& q = terms[i];
            if (q.size() > f.size) return;
            const bool first = static_cast<char32_t>(f.chars[0]) == q[0];
            if (!first && (marks.starts & term_marks[i].starts) != 0) {
              // No word of its group starts with that letter before the
              // group's earliest such start.
              most +=
                  kWordSubstring +
                  99 * (static_cast<double>(q.size()) / static_cast<double>(f.size)) -
                  std::min<double>(
                      group.earliest_start[static_cast<size_t>(bit_index(term_marks[i].starts))],
                      99) *
                      0.5;
            } else {
              most += ceiling(q.size(), static_cast<double>(f.size), first, false,
                              (term_marks[i].pairs & ~marks.pairs) == 0);
            }
          }
          if (keep == 0 || most / terms_n + 1e-6 < best.front().score) {
            if (!count_total) return;
            // A term matches exactly when its letters occur in order; a
            // single letter or digit is known from the marks already.
            bool matches = true;
            for (size_t i = 0; i < terms.size() && matches; ++i) {
              const std::u32string& q = terms[i];
              const bool known =
                  q.size() == 1 && q[0] < 0x80 && std::isalnum(static_cast<int>(q[0]));
              matches = known || in_order(q, f);
            }
            if (matches) ++out.total;
            return;
          }
        }

        double sum = 0;
        size_t scattered = 0;
        for (size_t i = 0; i < terms.size(); ++i) {
          const std::u32string& q = terms[i];
          if (q.size() > f.size) return;
          // Whole only when the text holds each pair of adjacent letters.
          const bool may_be_whole = (term_marks[i].pairs & ~marks.pairs) == 0;
          std::optional<double> c;
          if (may_be_whole) c = contiguous_score(q, f, (marks.starts & term_marks[i].starts) != 0);
          if (c) {
            sum += *c;
          } else if (!in_order(q, f)) {
            return;
          } else if (f.size > kAlignLimit) {
            sum += 1.0;
          } else {
            ++scattered;
          }
        }
        ++out.total;
        if (scattered == 0) {
          offer({sum / terms_n, order, &block, p});
        } else {
          // A margin for the order in which the exact score adds its terms.
          double bound =
              (sum + static_cast<double>(scattered) * kScatteredCeiling) / terms_n + 1e-6;
          if (could_enter(bound)) deferred.push_back({bound, order, &block, p});
        }
      });
    }
  };
  // What the group's best text could score: when that cannot reach the kept
  // hits, none of its texts can.
  auto group_bound = [&](const Group& group) {
    double most = 0;
    for (size_t i = 0; i < terms.size(); ++i) {
      const size_t n = terms[i].size();
      const double length = std::max<double>(group.shortest, 1);
      const uint64_t first = term_marks[i].starts;
      if ((group.firsts & first) != 0) {
        most += ceiling(n, length, true, false, false);
      } else if ((group.any.starts & first) != 0) {
        const double earliest = group.earliest_start[static_cast<size_t>(bit_index(first))];
        most += kWordSubstring + 99 * (static_cast<double>(n) / length) -
                std::min<double>(earliest, 99) * 0.5;
      } else {
        most += ceiling(n, length, false, false, (term_marks[i].pairs & ~group.any.pairs) == 0);
      }
    }
    return most / terms_n;
  };

  if (count_total) {
    // Every match counts: all groups, in publication order.
    size_t base = 0;
    for (const auto& block : content.blocks) {
      for (size_t g = 0; g < block->groups.size(); ++g)
        if ((block->groups[g].any.letters & needed) == needed) scan_group(*block, g, base);
      base += block->size();
    }
  } else {
    // The runs that could hold the best hits first, so that the kept hits
    // soon pass every other run's bound.
    struct Candidate {
      double bound;
      size_t base;
      const IndexedBlock* block;
      size_t run;
    };
    std::vector<Candidate> candidates;
    size_t runs = 0;
    for (const auto& block : content.blocks) runs += block->runs.size();
    candidates.reserve(runs);
    size_t base = 0;
    for (const auto& block : content.blocks) {
      for (size_t r = 0; r < block->runs.size(); ++r) {
        const Group& run = block->runs[r];
        if ((run.any.letters & needed) == needed)
          candidates.push_back({group_bound(run), base, block.get(), r});
      }
      base += block->size();
    }
    // Bucketed by bound, half a point wide, highest first; publication order
    // within a bucket.
    constexpr double kWidth = 0.5;
    auto bucket = [&](double bound) {
      return static_cast<size_t>(std::clamp(bound, 0.0, kExact + 99) / kWidth);
    };
    std::vector<uint32_t> starts(bucket(kExact + 99) + 2, 0);
    for (const Candidate& c : candidates) ++starts[bucket(c.bound) + 1];
    for (size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    std::vector<uint32_t> sorted(candidates.size());
    {
      std::vector<uint32_t> at(starts.begin(), starts.end() - 1);
      for (uint32_t i = 0; i < candidates.size(); ++i)
        sorted[at[bucket(candidates[i].bound)]++] = i;
    }
    for (size_t k = starts.size() - 1; k-- > 0;) {
      // Every bound of this bucket is below its top edge.
      if (full() && static_cast<double>(k + 1) * kWidth + 1e-6 < best.front().score) break;
      for (uint32_t i = starts[k]; i < starts[k + 1]; ++i) {
        const Candidate& c = candidates[sorted[i]];
        if (full() && c.bound + 1e-6 < best.front().score) continue;
        const size_t end = std::min(c.block->groups.size(), (c.run + 1) * kRun);
        for (size_t g = c.run * kRun; g < end; ++g) {
          const Group& group = c.block->groups[g];
          if ((group.any.letters & needed) != needed) continue;
          if (full() && group_bound(group) + 1e-6 < best.front().score) continue;
          scan_group(*c.block, g, c.base);
        }
      }
    }
  }
  for (const Deferred& d : deferred) {
    if (!could_enter(d.bound)) continue;
    auto s = d.block->with_view(d.position, [&](const auto& f) { return score_terms(terms, f); });
    if (s) offer({*s, d.order, d.block, d.position});
  }
  return out;
}

SearchHit hit_of(const Ranked& r) {
  return SearchHit{r.block->resource_id(r.position), r.block->result(r.position), r.score};
}

}  // namespace

SearchPage SearchCatalog::query_page(std::string_view query, std::optional<SearchCursor> cursor,
                                     size_t count, size_t page_limit) const {
  std::shared_ptr<const Content> content;
  uint64_t revision;
  {
    std::lock_guard lock(impl_->mu);
    content = impl_->content;
    revision = impl_->revision;
  }
  const std::vector<std::u32string> terms = query_terms(query);
  const uint64_t key = query_key(terms);
  const size_t n = std::min(count, page_limit);
  uint64_t start = 0;
  if (cursor) start = cursor->offset;
  const size_t keep = n == 0 ? 0 : static_cast<size_t>(std::min<uint64_t>(start + n, SIZE_MAX));
  Ranking ranking = rank(*content, terms, keep, true);
  std::vector<Ranked>& best = ranking.best;

  SearchPage page;
  page.total = ranking.total;
  if (cursor && (cursor->revision != revision || cursor->query_key != key)) return page;
  if (start >= page.total) return page;
  std::sort_heap(best.begin(), best.end(), better);
  const size_t end = best.size();  // min(start + n, total)
  page.hits.reserve(end - static_cast<size_t>(start));
  for (size_t r = static_cast<size_t>(start); r < end; ++r) page.hits.push_back(hit_of(best[r]));
  if (end < page.total && n > 0) page.next = SearchCursor{revision, end, key};
  return page;
}

std::vector<SearchHit> SearchCatalog::query_hits(std::string_view query, size_t count) const {
  std::shared_ptr<const Content> content;
  {
    std::lock_guard lock(impl_->mu);
    content = impl_->content;
  }
  Ranking ranking = rank(*content, query_terms(query), count, false);
  std::sort_heap(ranking.best.begin(), ranking.best.end(), better);
  std::vector<SearchHit> hits;
  hits.reserve(ranking.best.size());
  for (const Ranked& r : ranking.best) hits.push_back(hit_of(r));
  return hits;
}

}  // namespace brem_ui
