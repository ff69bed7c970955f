#include "brem_ui/services/search_catalog.hpp"

#include <glib.h>

#include <algorithm>
#include <limits>
#include <mutex>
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

namespace {
struct Indexed {
  SearchEntry entry;
  Folded folded;
};
struct Content {
  std::vector<Indexed> entries;
  // Distinct words, counted when first asked for: publishing stays cheap.
  mutable std::optional<uint64_t> terms;

  uint64_t count_terms() const {
    if (terms) return *terms;
    std::unordered_set<std::u32string> words;
    std::u32string w;
    for (const Indexed& e : entries) {
      const std::u32string& t = e.folded.chars;
      for (size_t i = 0; i <= t.size(); ++i) {
        if (i < t.size() && is_word_char(t[i])) {
          w.push_back(t[i]);
        } else if (!w.empty()) {
          words.insert(w);
          w.clear();
        }
      }
    }
    terms = words.size();
    return *terms;
  }
};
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
  using Kind = SearchCatalogError::Kind;
  std::unordered_set<std::string_view> ids;
  ids.reserve(entries.size());
  for (const SearchEntry& e : entries) {
    if (e.resource_id.empty()) return brem::unexpected(SearchCatalogError{Kind::EmptyId, {}, {}});
    auto addr = brem_actions::ActionAddress::decode(e.result.link);
    if (!addr || addr->resource_id.empty() || addr->action_id.empty())
      return brem::unexpected(
          SearchCatalogError{Kind::UnresolvableLink, e.resource_id, e.result.link});
    if (addr->resource_id != e.resource_id)
      return brem::unexpected(
          SearchCatalogError{Kind::ForeignLink, e.resource_id, addr->resource_id});
    if (!ids.insert(e.resource_id).second)
      return brem::unexpected(SearchCatalogError{Kind::DuplicateId, e.resource_id, {}});
  }

  // Indexing happens outside the lock: readers keep the old content meanwhile.
  auto content = std::make_shared<Content>();
  content->entries.reserve(entries.size());
  for (SearchEntry& e : entries) {
    Folded f = fold_text(e.search_text);
    content->entries.push_back(Indexed{std::move(e), std::move(f)});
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
  return {impl_->revision, impl_->content->count_terms(), impl_->content->entries.size()};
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

  std::vector<std::pair<double, size_t>> ranked;
  ranked.reserve(content->entries.size());
  for (size_t i = 0; i < content->entries.size(); ++i)
    if (auto s = score_terms(terms, content->entries[i].folded)) ranked.emplace_back(*s, i);
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });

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
    const Indexed& e = content->entries[ranked[r].second];
    page.hits.push_back(SearchHit{e.entry.resource_id, e.entry.result, ranked[r].first});
  }
  if (end < ranked.size() && n > 0) page.next = SearchCursor{revision, end, key};
  return page;
}

}  // namespace brem_ui
