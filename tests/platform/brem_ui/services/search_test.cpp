// The search catalog: what publication refuses, how queries rank, pages and
// cursors, and a catalog shared between a publishing and a querying thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <tuple>

#include "brem_ui/services/search_catalog.hpp"

using namespace brem_ui;
using brem_actions::ActionAddress;

namespace {

// Publishes small lists to a search catalog and checks what queries return. entry() makes a valid
// entry whose text is both searched and shown as the title, and whose link points back to its own
// id; tests for refusals then spoil one part of it. ids() reduces a page to its resource ids in
// rank order, which is what most comparisons use. An accepted publication replaces the content and
// raises the revision by one, while a refused one changes neither. The larger tests compare the
// catalog with a simpler reference: a full sort by match_score, or a new catalog given the same
// entries as one list.
SearchEntry entry(std::string id, std::string text, std::string action = "open") {
  return SearchEntry{id, text, SearchResult(text, "Test", ActionAddress{id, action})};
}

std::vector<std::string> ids(const SearchPage& p) {
  std::vector<std::string> out;
  for (const auto& h : p.hits) out.push_back(h.resource_id);
  return out;
}

TEST(SearchCatalogPublish, RefusesBadListsWholeAndKeepsTheOldContent) {
  struct Case {
    const char* name;
    std::vector<SearchEntry> entries;
    SearchCatalogError::Kind kind;
  };
  // Each faulty entry starts out valid and differs in one respect, so only the expected error can
  // apply.
  SearchEntry no_link = entry("a", "alpha");
  no_link.result.link = "https://example.com/a";
  SearchEntry empty_action = entry("a", "alpha", "");
  SearchEntry foreign = entry("a", "alpha");
  // The link itself is well formed, but it names resource "b" while the entry is "a".
  foreign.result = SearchResult("alpha", "Test", ActionAddress{"b", "open"});
  const std::vector<Case> cases = {
      {"empty id", {entry("x", "x"), entry("", "nameless")}, SearchCatalogError::Kind::EmptyId},
      {"link that does not decode", {no_link}, SearchCatalogError::Kind::UnresolvableLink},
      {"link without an action", {empty_action}, SearchCatalogError::Kind::UnresolvableLink},
      {"link to another resource", {foreign}, SearchCatalogError::Kind::ForeignLink},
      {"duplicate ids",
       {entry("a", "one"), entry("b", "two"), entry("a", "three")},
       SearchCatalogError::Kind::DuplicateId},
  };
  for (const Case& c : cases) {
    SearchCatalog cat("Test");
    // Gives the catalog content at revision 1, so that a partly applied refusal would be visible.
    ASSERT_TRUE(cat.publish({entry("kept", "kept entry")}));
    auto r = cat.publish(c.entries);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_FALSE(r.error().to_string().empty()) << c.name;
    // A blank query lists everything, so this would also show a valid entry let in from a refused
    // list, such as "x" in the first case.
    EXPECT_EQ(ids(cat.query_page("", std::nullopt, 10, 10)), std::vector<std::string>{"kept"})
        << c.name;
    // A refused publication does not count as a revision.
    EXPECT_EQ(cat.stats().revision, 1u) << c.name;
  }
}

TEST(SearchCatalogPublish, ErrorTextsNameTheEntry) {
  SearchCatalog cat("Test");
  auto r = cat.publish({entry("connection:1", "a"), entry("connection:1", "b")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "two search entries share the resource id \"connection:1\"");
}

TEST(SearchCatalogPublish, ReplacesContentForEveryHandle) {
  SearchCatalog a("Database");
  SearchCatalog b = a;  // a second handle, not a copy of the content
  ASSERT_TRUE(a.publish({entry("one", "first")}));
  ASSERT_TRUE(a.publish({entry("two", "second"), entry("three", "third")}));
  EXPECT_TRUE(a.same_as(b));
  // Read through the second handle: "one" is gone, so publishing replaces the content and does not
  // add to it.
  EXPECT_EQ(ids(b.query_page("", std::nullopt, 10, 10)),
            (std::vector<std::string>{"two", "three"}));
  CatalogStats s = b.stats();
  EXPECT_EQ(s.revision, 2u);
  EXPECT_EQ(s.entries, 2u);
  EXPECT_EQ(s.terms, 2u);  // "second", "third"
  EXPECT_EQ(b.id(), "Database");
  // An empty list is a valid publication and clears the catalog.
  EXPECT_TRUE(a.publish({}));
  EXPECT_EQ(b.stats().entries, 0u);
}

TEST(SearchCatalogQuery, PrefixesAndTightRunsBeatScatteredLetters) {
  SearchCatalog cat("Test");
  ASSERT_TRUE(cat.publish({
      entry("scattered", "public usage_statistics_report"),  // u s . . . e . . . r far apart
      entry("inner", "public misuser"),                      // "user" inside a word
      entry("word", "public users"),                         // "user" starting a word
      entry("prefix", "users table"),                        // the text starts with it
      entry("none", "orders"),
  }));
  EXPECT_EQ(ids(cat.query_page("user", std::nullopt, 10, 10)),
            (std::vector<std::string>{"prefix", "word", "inner", "scattered"}));
  // No text holds "usr" whole: letters close together rank above letters far apart.
  auto usr = ids(cat.query_page("usr", std::nullopt, 10, 10));
  // Four, because "orders" has no "u" and cannot match even with its letters scattered.
  ASSERT_EQ(usr.size(), 4u);
  EXPECT_EQ(usr[0], "prefix");
  EXPECT_EQ(usr[1], "word");
  // Compares positions only. Where "inner" falls relative to "scattered" is left open.
  EXPECT_LT(std::find(usr.begin(), usr.end(), "word"),
            std::find(usr.begin(), usr.end(), "scattered"));
}

TEST(SearchCatalogQuery, SubsequenceOnWordStartsBeatsTheSameLettersScattered) {
  SearchCatalog cat("Test");
  ASSERT_TRUE(cat.publish({
      entry("scattered", "xaxxbxxxxcx"),
      entry("initials", "alpha beta charlie"),
  }));
  // Word starts outweigh closeness: a, b and c stand at 0, 6 and 11 in "alpha beta charlie" but at
  // 1, 4 and 9 in the other text, which is tighter and still ranks second.
  EXPECT_EQ(ids(cat.query_page("abc", std::nullopt, 10, 10)),
            (std::vector<std::string>{"initials", "scattered"}));
}

TEST(SearchCatalogQuery, WordsCaseAndOrder) {
  SearchCatalog cat("Test");
  ASSERT_TRUE(cat.publish({
      entry("t1", "public Tracks Table"),
      entry("t2", "public Albums Table"),
      entry("c1", "public tracks Composer text"),
      entry("u", "Ärzte Übersicht"),
  }));
  struct Case {
    const char* query;
    std::vector<std::string> expect;
  };
  // Query words match in any order: "table public" finds texts that have "public" first. Where
  // several entries are expected, their order is checked as well.
  const std::vector<Case> cases = {
      {"TRACKS", {"t1", "c1"}},
      {"tracks table", {"t1"}},             // every word must match
      {"  table   public ", {"t1", "t2"}},  // extra space is no word
      {"übersicht ärzte", {"u"}},           // folding beyond ASCII
      {"zzz", {}},
      {"", {"t1", "t2", "c1", "u"}},  // blank: everything, in publication order
  };
  for (const Case& c : cases)
    EXPECT_EQ(ids(cat.query_page(c.query, std::nullopt, 10, 10)), c.expect) << c.query;
}

TEST(SearchCatalogQuery, EqualScoresKeepPublicationOrder) {
  SearchCatalog cat("Test");
  std::vector<SearchEntry> es;
  for (int i = 0; i < 20; ++i) es.push_back(entry("e" + std::to_string(i), "column value"));
  ASSERT_TRUE(cat.publish(es));
  auto p = cat.query_page("value", std::nullopt, 20, 20);
  // Ids sorted as text would put "e10" before "e2", so this order can only come from publication
  // order.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(p.hits[i].resource_id, "e" + std::to_string(i));
}

TEST(SearchCatalogQuery, PagesFollowTheirCursorUntilTheEnd) {
  SearchCatalog cat("Test");
  std::vector<SearchEntry> es;
  for (int i = 0; i < 7; ++i)
    es.push_back(entry("r" + std::to_string(i), "row " + std::to_string(i)));
  // Seven matching rows at three to a page make pages of 3, 3 and 1.
  ASSERT_TRUE(cat.publish(es));

  std::vector<std::string> seen;
  std::optional<SearchCursor> cursor;
  int pages = 0;
  do {
    SearchPage p = cat.query_page("row", cursor, 10, 3);  // the page limit wins over the count
    // The total counts all matches, not those on this page, and stays the same from page to page.
    EXPECT_EQ(p.total, 7u);
    EXPECT_LE(p.hits.size(), 3u);
    for (auto& id : ids(p)) seen.push_back(id);
    cursor = p.next;
    if (cursor) {
      EXPECT_TRUE(cat.cursor_is_current(*cursor));
    }
    // The count also bounds the loop, so a cursor that never ends fails the test and does not hang
    // it.
    ++pages;
  } while (cursor && pages < 10);
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen.front(), "r0");
  EXPECT_EQ(seen.back(), "r6");

  // A zero for either limit gives an empty page, not an unlimited one.
  EXPECT_TRUE(cat.query_page("row", std::nullopt, 0, 5).hits.empty());
  EXPECT_TRUE(cat.query_page("row", std::nullopt, 5, 0).hits.empty());
  // When the page takes exactly the last match there is no cursor, so a caller never fetches an
  // empty final page.
  EXPECT_FALSE(cat.query_page("row", std::nullopt, 7, 7).next);
}

TEST(SearchCatalogQuery, StaleCursorsAnswerEmptyPages) {
  SearchCatalog cat("Test");
  ASSERT_TRUE(cat.publish({entry("a", "row a"), entry("b", "row b"), entry("c", "row c")}));
  // Safe to dereference: three rows match and the page holds one, so there must be a next page.
  SearchCursor next = *cat.query_page("row", std::nullopt, 1, 1).next;
  // Another query's cursor does not continue this one.
  EXPECT_TRUE(cat.query_page("row b", next, 1, 1).hits.empty());
  // The first two rows are unchanged, yet the cursor goes stale: it belongs to one publication,
  // not to the rows it would have listed.
  ASSERT_TRUE(cat.publish({entry("a", "row a"), entry("b", "row b")}));
  EXPECT_FALSE(cat.cursor_is_current(next));
  SearchPage stale = cat.query_page("row", next, 1, 1);
  EXPECT_TRUE(stale.hits.empty());
  EXPECT_FALSE(stale.next);
  // The total is that of the current content, 2 and not 3, so a stale page can be told from a
  // query without matches.
  EXPECT_EQ(stale.total, 2u);
}

TEST(SearchCatalogQuery, UnusualTextsDoNotUpsetMatching) {
  SearchCatalog cat("Test");
  // The bytes ff and fe never occur in valid UTF-8.
  std::string invalid = "bad \xff\xfe utf8";
  // The "z" comes after 5000 letters, so the match for "az" lies at the very end of the text.
  std::string long_text(5000, 'a');
  long_text += "z";
  ASSERT_TRUE(cat.publish(
      {entry("bad", invalid), entry("long", long_text), entry("nul", std::string("a\0b", 3))}));
  EXPECT_EQ(ids(cat.query_page("utf8", std::nullopt, 10, 10)), std::vector<std::string>{"bad"});
  EXPECT_EQ(ids(cat.query_page("az", std::nullopt, 10, 10)), std::vector<std::string>{"long"});
  // A query that is itself invalid UTF-8 still finds the text containing that byte.
  EXPECT_EQ(ids(cat.query_page("\xff", std::nullopt, 10, 10)), std::vector<std::string>{"bad"});
}

TEST(SearchCatalogQuery, MatchScoreIsTheCatalogsRanking) {
  // No match is an empty optional, not a low score; a blank query matches any text.
  EXPECT_FALSE(match_score("xyz", "Run SQL"));
  EXPECT_TRUE(match_score("", "anything"));
  // "run" starts the text, "sql" starts a later word, and the letters of "rsq" are spread over
  // both words, so the scores fall in that order.
  EXPECT_GT(*match_score("run", "Run SQL"), *match_score("sql", "Run SQL"));
  EXPECT_GT(*match_score("sql", "Run SQL"), *match_score("rsq", "Run SQL"));
}

TEST(SearchCatalogQuery, PagesRankAsRankingEveryMatchWould) {
  // Pages are ranked lazily (letters prefiltered, scattered matches scored
  // only when they could reach the page): they must list exactly what
  // scoring every entry and sorting them all gives, page after page.
  static const char* words[] = {"albums", "tracks", "artist_id", "bytes", "Composer",  "usage",
                                "total",  "ärzte",  "media",     "x",     "unit_price"};
  std::vector<SearchEntry> es;
  // A fixed seed gives the same texts on every run. The arithmetic is on uint32_t, so overflow
  // wraps and is well defined.
  uint32_t seed = 7;
  for (int i = 0; i < 600; ++i) {
    std::string text;
    // Between one and five words: for i = 7, 1 + 7 % 5 gives three.
    for (int w = 0; w < 1 + i % 5; ++w) {
      seed = seed * 1103515245u + 12345u;
      // Takes the higher bits, because the low bits of a generator like this repeat after few
      // steps. The 11 is the length of the word table and has to change with it.
      text += std::string(w ? " " : "") + words[(seed >> 16) % 11];
    }
    // Happens for i = 0, 97, 194 and so on up to 582, seven texts in all. The query "bs" finds its
    // letters together only at the end of that long run.
    if (i % 97 == 0) text += std::string(600, 'b') + "s";  // beyond the alignment limit
    es.push_back(entry("e" + std::to_string(i), text));
  }
  // For "med pr": whole words first, then a prefix with scattered letters,
  // which outranks two inner matches that are scored exactly at once.
  for (const char* text : {"media unit_price", "media p_r", "xmed xpr"})
    for (int i = 0; i < 20; ++i)
      es.push_back(entry(std::string(text) + " " + std::to_string(i), text));
  SearchCatalog cat("Test");
  ASSERT_TRUE(cat.publish(es));
  for (const char* q :
       {"", "a", "al", "albums", "abs", "ts", "tr id", "usr cmp", "bs", "ä", "zq", "med pr"}) {
    std::vector<std::pair<double, std::string>> want;
    for (const auto& e : es)
      if (auto s = match_score(q, e.search_text)) want.emplace_back(*s, e.resource_id);
    // Only scores are compared, and the stable sort leaves equal scores in publication order,
    // which is the catalog's own rule for ties.
    std::stable_sort(want.begin(), want.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::pair<double, std::string>> got;
    std::optional<SearchCursor> cursor;
    // The 660 entries fill at most 95 pages of seven, so the bound is reached only if the cursors
    // never end.
    for (int pages = 0; pages < 1000; ++pages) {
      SearchPage p = cat.query_page(q, cursor, 7, 7);
      EXPECT_EQ(p.total, want.size()) << q;
      for (const auto& h : p.hits) got.emplace_back(h.score, h.resource_id);
      // An assignment on purpose: it takes over the next cursor and stops when there is none.
      if (!(cursor = p.next)) break;
    }
    // Scores are compared exactly, with no tolerance, so the paged search and match_score must
    // arrive at the very same double.
    EXPECT_EQ(got, want) << q;
    // One page as long as everything.
    SearchPage whole = cat.query_page(q, std::nullopt, 1000, 1000);
    EXPECT_EQ(whole.hits.size(), want.size()) << q;
  }
}

// ---- Publishing again ----

SearchEntryBlock block(std::vector<SearchEntry> es) {
  // Blocks are shared and constant, so a test can hand the same block to several publications, and
  // none of them can alter it.
  return std::make_shared<const std::vector<SearchEntry>>(std::move(es));
}

// Gives the single list that a sequence of blocks stands for. Null blocks add nothing, which is
// how publish_blocks is expected to treat them.
std::vector<SearchEntry> flatten(const std::vector<SearchEntryBlock>& blocks) {
  std::vector<SearchEntry> out;
  for (const auto& b : blocks)
    if (b) out.insert(out.end(), b->begin(), b->end());
  return out;
}

// Everything a reader can observe of a catalog's content, for these queries.
struct Observed {
  // The title is included so that a result left over from an earlier block would show even where
  // id and score agree.
  std::vector<std::tuple<std::string, std::string, double>> hits;  // per query, in rank order
  // One total per query; they also show where one query's hits end in the flat list above.
  std::vector<uint64_t> totals;
  // The revision is left out on purpose, since the reused catalog and the fresh one differ in it.
  uint64_t terms = 0, entries = 0;
  bool operator==(const Observed&) const = default;
};

Observed observe(const SearchCatalog& cat) {
  static const char* queries[] = {"", "alb", "albums", "tr id", "usr", "integer", "ärz", "zzz"};
  Observed o;
  for (const char* q : queries) {
    // Limits far above the number of entries, so one page holds every match.
    SearchPage p = cat.query_page(q, std::nullopt, 1000, 1000);
    o.totals.push_back(p.total);
    for (const auto& h : p.hits) o.hits.emplace_back(h.resource_id, h.result.title, h.score);
  }
  CatalogStats s = cat.stats();
  o.terms = s.terms;
  o.entries = s.entries;
  return o;
}

TEST(SearchCatalogRepublish, AnswersAsIfPublishedFromScratch) {
  // A catalog that has seen earlier publications, reusing some blocks and
  // texts, against a new catalog given the same entries as one list.
  auto people = block({entry("p1", "users Table"), entry("p2", "Ärzte Übersicht")});
  auto tables = block({entry("t1", "public albums Table"), entry("t2", "public tracks Table"),
                       entry("c1", "public tracks id integer"),
                       entry("c2", "public albums album_id integer")});
  auto tail = block({entry("s1", "albums by rating")});
  // The empty round drops everything, and the last round then repeats the first, so content that
  // was let go has to come back complete.
  const std::vector<std::vector<SearchEntryBlock>> rounds = {
      {people, tables, tail},
      {people, tables, block({entry("s1", "albums by rating"), entry("s2", "usr report")})},
      // The same texts in new blocks and other places; a block handed twice
      // with an empty one between.
      {block({entry("x", "public tracks id integer")}), tables, nullptr,
       block({entry("p1", "users Table"), entry("p9", "users Table")})},
      {tables},
      {block(flatten({people, tables})), tail},
      {},
      {people, tables, tail},
  };
  // Lives across all rounds, unlike fresh below, so whatever it keeps from earlier publications is
  // put to the test.
  SearchCatalog reused("Test");
  for (size_t r = 0; r < rounds.size(); ++r) {
    ASSERT_TRUE(reused.publish_blocks(rounds[r])) << "round " << r;
    SearchCatalog fresh("Test");
    ASSERT_TRUE(fresh.publish(flatten(rounds[r])));
    EXPECT_EQ(observe(reused), observe(fresh)) << "round " << r;
    // Rounds count from 0 and revisions from 1; the empty round counts as a publication too.
    EXPECT_EQ(reused.stats().revision, r + 1);
  }
}

TEST(SearchCatalogRepublish, RefusesWhatAWholeListWouldRefuseNamingTheSameEntry) {
  auto a = block({entry("a", "alpha"), entry("b", "beta")});
  auto c = block({entry("c", "gamma")});
  SearchEntry foreign = entry("f", "foreign");
  foreign.result = SearchResult("foreign", "Test", ActionAddress{"a", "open"});
  struct Case {
    const char* name;
    std::vector<SearchEntryBlock> blocks;
  };
  // Order decides which error is reported. In the fourth case the list reads a, b, z, a, f, so the
  // second "a" is met before the foreign link. In the fifth it reads a, b, f, a, and the foreign
  // link comes first.
  const std::vector<Case> cases = {
      {"an id of a reused block again in a new one", {a, c, block({entry("b", "beta again")})}},
      {"a new block before a reused one sharing its id", {block({entry("c", "gamma")}), a, c}},
      {"one block twice", {a, c, a}},
      {"the earlier of two faults wins", {a, block({entry("z", "z"), entry("a", "dup"), foreign})}},
      {"a fault before a duplicate in the same block", {a, block({foreign, entry("a", "dup")})}},
      {"a duplicate within a new block", {c, block({entry("d", "d"), entry("d", "d")})}},
  };
  for (const Case& k : cases) {
    SearchCatalog cat("Test");
    // Makes a and c blocks the catalog already holds, so the cases mix known blocks with new ones.
    ASSERT_TRUE(cat.publish_blocks({a, c})) << k.name;
    auto got = cat.publish_blocks(k.blocks);
    SearchCatalog fresh("Test");
    // The flat list on an empty catalog is the reference: splitting entries into blocks must not
    // change which error is given.
    auto want = fresh.publish(flatten(k.blocks));
    ASSERT_FALSE(want) << k.name;
    ASSERT_FALSE(got) << k.name;
    EXPECT_EQ(got.error(), want.error()) << k.name;
    // The refused publication left the previous content.
    EXPECT_EQ(ids(cat.query_page("", std::nullopt, 10, 10)),
              (std::vector<std::string>{"a", "b", "c"}))
        << k.name;
  }
}

TEST(SearchCatalogThreads, QueriesSeeWholePublicationsWhilePublishing) {
  SearchCatalog cat("Test");
  // Revision 1, with no entries; the reader may therefore see a total of 0 until the first round
  // is published.
  ASSERT_TRUE(cat.publish({}));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  // The handle is copied but shares its content with cat. stop and bad are captured by reference,
  // so the thread must be joined before they go out of scope.
  std::thread reader([handle = cat, &stop, &bad] {
    while (!stop.load()) {
      SearchPage p = handle.query_page("item", std::nullopt, 1000, 1000);
      // Publications hold 10 or 20 entries, never a mix.
      if (p.total != 0 && p.total != 10 && p.total != 20) ++bad;
      (void)handle.stats();
    }
  });
  for (int round = 0; round < 200; ++round) {
    std::vector<SearchEntry> es;
    // Sizes alternate, 20 in even rounds and 10 in odd ones, so a query that saw half a
    // replacement could report some other total.
    int n = round % 2 ? 10 : 20;
    for (int i = 0; i < n; ++i)
      es.push_back(entry("i" + std::to_string(i), "item " + std::to_string(i)));
    ASSERT_TRUE(cat.publish(std::move(es)));
  }
  // The reader loops until it sees this, so it has to be set before the join or the join would
  // never return.
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  // One empty publication before the thread started and 200 rounds after it.
  EXPECT_EQ(cat.stats().revision, 201u);
}

}  // namespace
