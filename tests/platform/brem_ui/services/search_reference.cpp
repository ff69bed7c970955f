// The search catalog's matcher as it stood before it was given an index:
// every entry scanned, every match counted. Kept as the reference the
// indexed catalog must agree with, hit for hit and score for score.
#include "search_reference.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "brem/utf8.hpp"

namespace brem_ui::reference {

// ---- Matching ----
//
// Texts and queries are compared as Unicode scalars folded to lower case one
// for one, so positions in the folded text are positions in the original and
// word starts can be read from the original's letters.

namespace {

// A folded text as the scoring reads it.
struct TextView {
  std::u32string_view chars;
  const uint8_t* word_start = nullptr;  // one per char: 1 where a word starts
};

// Bits of what a text holds, so that a text lacking some part of a query is
// passed over without being searched: the kinds of letters, those that start
// a word, and the pairs of adjacent letters.
struct Marks {
  uint64_t letters = 0, starts = 0, pairs = 0;
};

struct Folded {
  std::u32string chars;
  std::vector<uint8_t> word_start;
  Marks marks;
  TextView view() const { return {chars, word_start.data()}; }
};

// A bit for each kind of character a text holds, so that a text lacking some
// letter of a query is passed over without being searched.
uint64_t letter_bit(char32_t c) {
  if (c >= 'a' && c <= 'z') return uint64_t{1} << (c - 'a');
  if (c >= '0' && c <= '9') return uint64_t{1} << (26 + (c - '0'));
  if (c < 0x80) return uint64_t{1} << (36 + c % 27);
  return uint64_t{1} << 63;
}

uint64_t letters_of(std::u32string_view chars) {
  uint64_t m = 0;
  for (char32_t c : chars) m |= letter_bit(c);
  return m;
}

uint64_t pair_bit(char32_t a, char32_t b) {
  uint64_t h = (uint64_t{a} * 0x9E3779B97F4A7C15ull) ^ uint64_t { b };
  return uint64_t{1} << ((h * 0xD6E8FEB86659FD93ull) >> 58);
}

uint64_t pairs_of(std::u32string_view chars) {
  uint64_t m = 0;
  for (size_t i = 1; i < chars.size(); ++i) m |= pair_bit(chars[i - 1], chars[i]);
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

Folded fold_text(std::string_view text) {
  Folded f;
  f.chars.reserve(text.size());
  // Most texts are ASCII: only other bytes go through the decoder.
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
  f.chars.resize(raw.size());
  f.word_start.resize(raw.size());
  bool before = false, before_upper = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    char32_t c = raw[i];
    f.chars[i] = fold(c);
    bool here = is_word_char(c);
    bool upper = here && is_upper(c);
    // "userName": the N starts a word too.
    f.word_start[i] = here && (!before || (upper && !before_upper));
    before = here;
    before_upper = upper;
  }
  f.marks.letters = letters_of(f.chars);
  f.marks.pairs = pairs_of(f.chars);
  for (size_t i = 0; i < f.chars.size(); ++i)
    if (f.word_start[i]) f.marks.starts |= letter_bit(f.chars[i]);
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
std::optional<double> contiguous_score(const std::u32string& q, const TextView& t,
                                       bool starts_word = true) {
  const size_t n = q.size(), m = t.chars.size();
  const char32_t* text = t.chars.data();
  const double ratio = static_cast<double>(n) / static_cast<double>(m);
  auto whole_at = [&](const char32_t* at) { return std::equal(q.begin() + 1, q.end(), at + 1); };

  if (text[0] == q[0] && whole_at(text)) return (n == m ? kExact : kPrefix) + 99 * ratio;

  // Contiguous: the earliest word-start occurrence wins over any other.
  std::optional<size_t> first_any;
  const char32_t* last = text + (m - n) + 1;  // one past the last place it fits
  for (const char32_t* at = text + 1;; ++at) {
    at = std::find(at, last, q[0]);
    if (at == last) break;
    if (!whole_at(at)) continue;
    const size_t pos = static_cast<size_t>(at - text);
    if (t.word_start[pos]) return kWordSubstring + 99 * ratio - std::min<double>(pos, 99) * 0.5;
    if (!first_any) first_any = pos;
    if (!starts_word) break;
  }
  if (first_any) return kSubstring + 99 * ratio - std::min<double>(*first_any, 99) * 0.5;
  return std::nullopt;
}

// Whether the term's letters occur in the text in order.
bool in_order(const std::u32string& q, const TextView& t) {
  size_t k = 0;
  for (size_t j = 0; j < t.chars.size() && k < q.size(); ++j)
    if (t.chars[j] == q[k]) ++k;
  return k == q.size();
}

// The score of a term whose letters occur in order but not whole, from 1 up
// to below kScattered.
std::optional<double> scattered_score(const std::u32string& q, const TextView& t) {
  const size_t n = q.size(), m = t.chars.size();
  if (m > kAlignLimit) return 1.0;

  // best[j]: best score of q[0..i] with q[i] at t[j]. Each matched letter
  // earns a base, more at a word start, more when it follows the previous
  // match directly; a gap costs to open and a little more per letter skipped.
  constexpr double kBase = 16, kWord = 12, kRun = 16, kGapOpen = 4, kGapLetter = 1;
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  std::vector<double> prev(m, kNone), cur(m, kNone);
  for (size_t j = 0; j < m; ++j)
    if (t.chars[j] == q[0])
      prev[j] = kBase + (t.word_start[j] ? kWord : 0) - std::min<double>(j, 20) * 0.25;
  for (size_t i = 1; i < n; ++i) {
    // gap = max over k <= j-2 of prev[k] - kGapLetter * (j-1-k), kept as j moves.
    double gap = kNone;
    std::fill(cur.begin(), cur.end(), kNone);
    for (size_t j = 1; j < m; ++j) {
      if (j >= 2)
        gap = std::max(gap == kNone ? kNone : gap - kGapLetter,
                       prev[j - 2] == kNone ? kNone : prev[j - 2] - kGapLetter);
      if (t.chars[j] != q[i]) continue;
      double from_run = prev[j - 1] == kNone ? kNone : prev[j - 1] + kRun;
      double from_gap = gap == kNone ? kNone : gap - kGapOpen;
      double b = std::max(from_run, from_gap);
      if (b == kNone) continue;
      cur[j] = b + kBase + (t.word_start[j] ? kWord : 0);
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

std::optional<double> term_score(const std::u32string& q, const TextView& t) {
  if (q.empty()) return 0.0;
  if (q.size() > t.chars.size()) return std::nullopt;
  if (auto s = contiguous_score(q, t)) return s;
  if (!in_order(q, t)) return std::nullopt;
  return scattered_score(q, t);
}

std::optional<double> score_terms(const std::vector<std::u32string>& terms, const TextView& text) {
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

std::optional<double> reference_match_score(std::string_view query, std::string_view text) {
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

// The folded texts of a block lie back to back, so that a query reads them
// in one sweep.
struct IndexedBlock {
  SearchEntryBlock source;
  std::vector<Marks> marks;         // per entry
  std::vector<size_t> start;        // per entry, and one past the last
  std::u32string chars;             // every entry's folded text
  std::vector<uint8_t> word_start;  // per char of `chars`
  // Each id's position in the block (ids are unique in a published block).
  std::unordered_map<std::string_view, size_t> position;

  const std::vector<SearchEntry>& entries() const { return *source; }
  size_t size() const { return marks.size(); }
  TextView view(size_t p) const {
    return {std::u32string_view(chars).substr(start[p], start[p + 1] - start[p]),
            word_start.data() + start[p]};
  }
  void append(const TextView& t, const Marks& m) {
    chars.append(t.chars);
    word_start.insert(word_start.end(), t.word_start, t.word_start + t.chars.size());
    marks.push_back(m);
    start.push_back(chars.size());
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
        std::u32string_view t = b->view(p).chars;
        for (size_t i = 0; i <= t.size(); ++i) {
          if (i < t.size() && is_word_char(t[i])) {
            w.push_back(t[i]);
          } else if (!w.empty()) {
            words.insert(w);
            w.clear();
          }
        }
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

// The first entry of a new block that publication refuses on its own
// (without looking at other blocks), filling `position` up to it.
std::optional<std::pair<size_t, SearchCatalogError>> check_block(IndexedBlock& b) {
  using Kind = SearchCatalogError::Kind;
  const auto& es = b.entries();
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

// The first position of `later` below `limit` whose id `earlier` holds.
std::optional<size_t> first_shared_id(const IndexedBlock& earlier, const IndexedBlock& later,
                                      size_t limit) {
  std::optional<size_t> best;
  if (earlier.position.size() <= later.position.size()) {
    for (const auto& [id, _] : earlier.position) {
      auto it = later.position.find(id);
      if (it != later.position.end() && it->second < limit && (!best || it->second < *best))
        best = it->second;
    }
    return best;
  }
  const auto& es = later.entries();
  for (size_t p = 0; p < std::min(limit, es.size()); ++p)
    if (earlier.position.count(es[p].resource_id)) return p;
  return std::nullopt;
}

}  // namespace

struct ReferenceCatalog::Impl {
  std::string id;
  mutable std::mutex mu;
  uint64_t revision = 0;
  std::shared_ptr<const Content> content = std::make_shared<Content>();
};

ReferenceCatalog::ReferenceCatalog(std::string id) : impl_(std::make_shared<Impl>()) {
  impl_->id = std::move(id);
}

const std::string& ReferenceCatalog::id() const {
  return impl_->id;
}

brem::Expected<void, SearchCatalogError> ReferenceCatalog::publish(
    std::vector<SearchEntry> entries) {
  return publish_blocks({std::make_shared<const std::vector<SearchEntry>>(std::move(entries))});
}

brem::Expected<void, SearchCatalogError> ReferenceCatalog::publish_blocks(
    std::vector<SearchEntryBlock> blocks) {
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
    if (!blocks[j]) blocks[j] = empty_block();
    for (size_t k = 0; k < previous->blocks.size(); ++k) {
      if (!claimed[k] && previous->blocks[k]->source == blocks[j]) {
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
      fresh[j]->source = blocks[j];
      refused = check_block(*fresh[j]);
    }
    const IndexedBlock& later = taken[j] ? *taken[j] : *fresh[j];
    size_t limit = refused ? refused->first : later.entries().size();
    for (size_t i = 0; i < j && limit > 0; ++i) {
      if (taken[i] && taken[j]) continue;
      const IndexedBlock& earlier = taken[i] ? *taken[i] : *fresh[i];
      if (auto p = first_shared_id(earlier, later, limit)) {
        limit = *p;
        refused = std::pair{
            *p, SearchCatalogError{Kind::DuplicateId, later.entries()[*p].resource_id, {}}};
      }
    }
    if (refused) return brem::unexpected(std::move(refused->second));
  }

  // Index the new blocks outside the lock: readers keep the old content
  // meanwhile. A text the previous content folded already is taken over: at
  // the same place when it is there, else from the previous blocks not taken.
  struct Old {
    const IndexedBlock* block;
    size_t position;
  };
  std::optional<std::unordered_map<std::string_view, Old>> old_texts;
  auto folded_before = [&](size_t j, size_t p, const std::string& text) -> std::optional<Old> {
    if (j < previous->blocks.size()) {
      const IndexedBlock& same = *previous->blocks[j];
      if (p < same.size() && same.entries()[p].search_text == text) return Old{&same, p};
    }
    if (!old_texts) {
      old_texts.emplace();
      for (size_t k = 0; k < previous->blocks.size(); ++k) {
        if (claimed[k]) continue;
        const IndexedBlock& b = *previous->blocks[k];
        for (size_t q = 0; q < b.size(); ++q)
          old_texts->emplace(b.entries()[q].search_text, Old{&b, q});
      }
    }
    if (auto it = old_texts->find(text); it != old_texts->end()) return it->second;
    return std::nullopt;
  };

  auto content = std::make_shared<Content>();
  content->blocks.reserve(n);
  for (size_t j = 0; j < n; ++j) {
    if (taken[j]) {
      content->blocks.push_back(taken[j]);
    } else {
      IndexedBlock& b = *fresh[j];
      const size_t count = b.entries().size();
      b.marks.reserve(count);
      b.start.reserve(count + 1);
      b.start.push_back(0);
      for (size_t p = 0; p < count; ++p) {
        const std::string& text = b.entries()[p].search_text;
        if (auto old = folded_before(j, p, text)) {
          b.append(old->block->view(old->position), old->block->marks[old->position]);
        } else {
          Folded f = fold_text(text);
          b.append(f.view(), f.marks);
        }
      }
      content->blocks.push_back(std::move(fresh[j]));
    }
    content->size += content->blocks.back()->size();
  }

  std::lock_guard lock(impl_->mu);
  if (impl_->revision == std::numeric_limits<uint64_t>::max())
    return brem::unexpected(SearchCatalogError{Kind::Overflow, {}, "revision"});
  ++impl_->revision;
  impl_->content = std::move(content);
  return {};
}

CatalogStats ReferenceCatalog::stats() const {
  std::lock_guard lock(impl_->mu);
  return {impl_->revision, impl_->content->count_terms(), impl_->content->size};
}

bool ReferenceCatalog::cursor_is_current(const SearchCursor& cursor) const {
  std::lock_guard lock(impl_->mu);
  return cursor.revision == impl_->revision;
}

SearchPage ReferenceCatalog::query_page(std::string_view query, std::optional<SearchCursor> cursor,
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
  uint64_t needed = 0;  // letters every matching text holds
  std::vector<Marks> term_marks;
  for (const auto& q : terms) {
    needed |= letters_of(q);
    term_marks.push_back({0, letter_bit(q[0]), pairs_of(q)});
  }

  // Only the best hits up to the end of the page are kept, in a heap whose
  // top is the worst of them. A text matching some term only by scattered
  // letters scores below a bound that is cheap to know; its exact score is
  // worked out only when that bound could place it among them.
  struct Ranked {
    double score;
    size_t order;  // place in publication order: ties keep it
    const SearchEntry* entry;
  };
  struct Deferred {
    double bound;
    size_t order;
    const SearchEntry* entry;
    TextView text;
  };
  auto better = [](const Ranked& a, const Ranked& b) {
    return a.score > b.score || (a.score == b.score && a.order < b.order);
  };
  const size_t n = std::min(count, page_limit);
  uint64_t start = 0;
  if (cursor) start = cursor->offset;
  const size_t keep = n == 0 ? 0 : static_cast<size_t>(std::min<uint64_t>(start + n, SIZE_MAX));
  std::vector<Ranked> best;
  best.reserve(std::min(keep, content->size));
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

  std::vector<Deferred> deferred;
  uint64_t total = 0;
  size_t order = 0;
  for (const auto& block : content->blocks) {
    for (size_t p = 0; p < block->size(); ++p, ++order) {
      if (terms.empty()) {
        ++total;
        offer({0.0, order, &block->entries()[p]});
        continue;
      }
      const Marks& marks = block->marks[p];
      if ((marks.letters & needed) != needed) continue;
      const TextView f = block->view(p);
      const double terms_n = static_cast<double>(terms.size());

      // What the text could score at best, from its first letter and marks:
      // when that cannot reach the kept hits, only whether it matches counts.
      if (keep == 0 || best.size() == keep) {
        double most = 0;
        bool fits = true;
        for (size_t i = 0; i < terms.size(); ++i) {
          const std::u32string& q = terms[i];
          if (q.size() > f.chars.size()) {
            fits = false;
            break;
          }
          if (f.chars[0] == q[0])
            most += kExact + 99;
          else if ((marks.starts & term_marks[i].starts) != 0)
            most += kWordSubstring + 99;
          else if ((term_marks[i].pairs & ~marks.pairs) == 0)
            most += kSubstring + 99;
          else
            most += kScatteredCeiling;
        }
        if (!fits) continue;
        if (keep == 0 || most / terms_n + 1e-6 < best.front().score) {
          // A term matches exactly when its letters occur in order; a single
          // letter or digit is known from the marks already.
          bool matches = true;
          for (size_t i = 0; i < terms.size() && matches; ++i) {
            const std::u32string& q = terms[i];
            const bool known = q.size() == 1 && q[0] < 0x80 && std::isalnum(static_cast<int>(q[0]));
            matches = known || in_order(q, f);
          }
          if (matches) ++total;
          continue;
        }
      }

      double sum = 0;
      size_t scattered = 0;
      bool matches = true;
      for (size_t i = 0; i < terms.size(); ++i) {
        const std::u32string& q = terms[i];
        if (q.size() > f.chars.size()) {
          matches = false;
          break;
        }
        // Whole only when the text holds each pair of adjacent letters.
        const bool may_be_whole = (term_marks[i].pairs & ~marks.pairs) == 0;
        std::optional<double> c;
        if (may_be_whole) c = contiguous_score(q, f, (marks.starts & term_marks[i].starts) != 0);
        if (c) {
          sum += *c;
        } else if (!in_order(q, f)) {
          matches = false;
          break;
        } else if (f.chars.size() > kAlignLimit) {
          sum += 1.0;
        } else {
          ++scattered;
        }
      }
      if (!matches) continue;
      ++total;
      if (scattered == 0) {
        offer({sum / terms_n, order, &block->entries()[p]});
      } else {
        // A margin for the order in which the exact score adds its terms.
        double bound = (sum + static_cast<double>(scattered) * kScatteredCeiling) / terms_n + 1e-6;
        if (could_enter(bound)) deferred.push_back({bound, order, &block->entries()[p], f});
      }
    }
  }
  for (const Deferred& d : deferred) {
    if (!could_enter(d.bound)) continue;
    if (auto s = score_terms(terms, d.text)) offer({*s, d.order, d.entry});
  }

  SearchPage page;
  page.total = total;
  if (cursor && (cursor->revision != revision || cursor->query_key != key)) return page;
  if (start >= total) return page;
  std::sort_heap(best.begin(), best.end(), better);
  const size_t end = best.size();  // min(start + n, total)
  page.hits.reserve(end - static_cast<size_t>(start));
  for (size_t r = static_cast<size_t>(start); r < end; ++r)
    page.hits.push_back(
        SearchHit{best[r].entry->resource_id, best[r].entry->result, best[r].score});
  if (end < total && n > 0) page.next = SearchCursor{revision, end, key};
  return page;
}

}  // namespace brem_ui::reference
