#include "brem_ui/services/search_catalog.hpp"

#include <glib.h>

#include <algorithm>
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
// word starts can be read from the original's letters.

namespace {

struct Folded {
  std::u32string chars;
  std::vector<bool> word_start;
};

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

std::optional<double> term_score(const std::u32string& q, const Folded& t) {
  const size_t n = q.size(), m = t.chars.size();
  if (n == 0) return 0.0;
  if (n > m) return std::nullopt;
  double ratio = static_cast<double>(n) / static_cast<double>(m);

  if (std::equal(q.begin(), q.end(), t.chars.begin()))
    return (n == m ? kExact : kPrefix) + 99 * ratio;

  // Contiguous: the earliest word-start occurrence wins over any other.
  std::optional<size_t> first_any;
  for (auto it = t.chars.begin();;) {
    it = std::search(it, t.chars.end(), q.begin(), q.end());
    if (it == t.chars.end()) break;
    size_t pos = static_cast<size_t>(it - t.chars.begin());
    if (t.word_start[pos]) return kWordSubstring + 99 * ratio - std::min<double>(pos, 99) * 0.5;
    if (!first_any) first_any = pos;
    ++it;
  }
  if (first_any) return kSubstring + 99 * ratio - std::min<double>(*first_any, 99) * 0.5;

  // Letters in order: a quick test first, then the best alignment.
  size_t k = 0;
  for (size_t j = 0; j < m && k < n; ++j)
    if (t.chars[j] == q[k]) ++k;
  if (k < n) return std::nullopt;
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

std::optional<double> score_terms(const std::vector<std::u32string>& terms, const Folded& text) {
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
  return score_terms(query_terms(query), fold_text(text));
}

// ---- Catalog ----
//
// The content is a list of indexed blocks. A block handed in again is taken
// over with what was learnt of it (its checks, its folded texts, its ids); a
// new block is checked, and its texts are folded unless the previous content
// held the same text. Checks run in entry order over the concatenation, so a
// refused publication names the same entry as a from-scratch one would.

namespace {

struct IndexedBlock {
  SearchEntryBlock source;
  std::vector<std::shared_ptr<const Folded>> folded;  // one per entry
  // Each id's position in the block (ids are unique in a published block).
  std::unordered_map<std::string_view, size_t> position;

  const std::vector<SearchEntry>& entries() const { return *source; }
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
      for (const auto& f : b->folded) {
        const std::u32string& t = f->chars;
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
  return publish_blocks({std::make_shared<const std::vector<SearchEntry>>(std::move(entries))});
}

brem::Expected<void, SearchCatalogError> SearchCatalog::publish_blocks(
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
  std::optional<std::unordered_map<std::string_view, std::shared_ptr<const Folded>>> old_texts;
  auto fold_of = [&](size_t j, size_t p, const std::string& text) -> std::shared_ptr<const Folded> {
    if (j < previous->blocks.size()) {
      const IndexedBlock& same = *previous->blocks[j];
      if (p < same.entries().size() && same.entries()[p].search_text == text) return same.folded[p];
    }
    if (!old_texts) {
      old_texts.emplace();
      for (size_t k = 0; k < previous->blocks.size(); ++k) {
        if (claimed[k]) continue;
        const IndexedBlock& b = *previous->blocks[k];
        for (size_t q = 0; q < b.entries().size(); ++q)
          old_texts->emplace(b.entries()[q].search_text, b.folded[q]);
      }
    }
    if (auto it = old_texts->find(text); it != old_texts->end()) return it->second;
    return std::make_shared<const Folded>(fold_text(text));
  };

  auto content = std::make_shared<Content>();
  content->blocks.reserve(n);
  for (size_t j = 0; j < n; ++j) {
    if (taken[j]) {
      content->blocks.push_back(taken[j]);
    } else {
      IndexedBlock& b = *fresh[j];
      b.folded.reserve(b.entries().size());
      for (size_t p = 0; p < b.entries().size(); ++p)
        b.folded.push_back(fold_of(j, p, b.entries()[p].search_text));
      content->blocks.push_back(std::move(fresh[j]));
    }
    content->size += content->blocks.back()->entries().size();
  }

  std::lock_guard lock(impl_->mu);
  if (impl_->revision == std::numeric_limits<uint64_t>::max())
    return brem::unexpected(SearchCatalogError{Kind::Overflow, {}, "revision"});
  ++impl_->revision;
  impl_->content = std::move(content);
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

SearchPage SearchCatalog::query_page(std::string_view query, std::optional<SearchCursor> cursor,
                                     size_t count, size_t page_limit) const {
  std::shared_ptr<const Content> content;
  uint64_t revision;
  {
    std::lock_guard lock(impl_->mu);
    content = impl_->content;
    revision = impl_->revision;
  }
  std::vector<std::u32string> terms = query_terms(query);
  uint64_t key = query_key(terms);

  // (score, block, position); blocks in order keep publication order for ties.
  struct Ranked {
    double score;
    uint32_t block;
    size_t position;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(terms.empty() ? content->size : 64);
  for (size_t b = 0; b < content->blocks.size(); ++b) {
    const IndexedBlock& block = *content->blocks[b];
    for (size_t p = 0; p < block.folded.size(); ++p)
      if (auto s = score_terms(terms, *block.folded[p]))
        ranked.push_back({*s, static_cast<uint32_t>(b), p});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.score > b.score; });

  SearchPage page;
  page.total = ranked.size();
  uint64_t start = 0;
  if (cursor) {
    if (cursor->revision != revision || cursor->query_key != key) return page;
    start = cursor->offset;
  }
  if (start >= ranked.size()) return page;
  size_t n = std::min(count, page_limit);
  size_t end = static_cast<size_t>(std::min<uint64_t>(ranked.size(), start + n));
  page.hits.reserve(end - start);
  for (size_t r = static_cast<size_t>(start); r < end; ++r) {
    const SearchEntry& e = content->blocks[ranked[r].block]->entries()[ranked[r].position];
    page.hits.push_back(SearchHit{e.resource_id, e.result, ranked[r].score});
  }
  if (end < ranked.size() && n > 0) page.next = SearchCursor{revision, end, key};
  return page;
}

}  // namespace brem_ui
