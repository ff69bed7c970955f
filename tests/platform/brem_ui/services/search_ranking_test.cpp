// The indexed search catalog against the matcher it replaced (kept in
// search_reference.cpp): on a large catalog and many queries, the same hits
// in the same order with the same scores, the same totals and cursors, and
// the same hits again for entries handed in as a source.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brem_ui/services/search_catalog.hpp"
#include "search_reference.hpp"

using namespace brem_ui;
using brem_actions::ActionAddress;

namespace {

// The link carries the entry's own id, because publication refuses an entry whose link does not
// decode or names another resource.
SearchEntry entry(const std::string& id, const std::string& text) {
  return SearchEntry{id, text, SearchResult(text, "Test", ActionAddress{id, "open"})};
}

// A database's worth of entries: schemas, tables and views, their columns;
// a few texts in other scripts, in camel case and with odd spacing.
std::vector<SearchEntry> catalog_entries() {
  const char* const words[] = {"albums", "tracks",   "artists",  "invoices", "customers",
                               "genres", "playlist", "media",    "orders",   "payments",
                               "Ärzte",  "straße",   "userName", "日本語",   "line_items"};
  const char* const columns[] = {"id",     "name",       "created_at",  "updated_at",
                                 "total",  "unit_price", "quantity",    "description",
                                 "status", "owner_id",   "ÉtatCivil",   "rating",
                                 "notes",  "is_active",  "external_ref"};
  const char* const types[] = {"integer",       "text",    "timestamp with time zone",
                               "numeric(12,2)", "boolean", "character varying(64)"};
  // The three schemas come first, and ASourceAnswersAsItsEntriesWould relies on that when it
  // splits the list after the third entry. In all there are 3 + 400 * (1 + 15) + 2 = 6405 entries,
  // each with an id of its own.
  std::vector<SearchEntry> out;
  for (int s = 0; s < 3; ++s)
    out.push_back(entry("s" + std::to_string(s), "schema_" + std::to_string(s)));
  for (int t = 0; t < 400; ++t) {
    const std::string schema = "schema_" + std::to_string(t % 3);
    // The number runs on while the word repeats every 15 tables, so t = 120 gives "albums_120" but
    // t = 123 gives "invoices_123". The query "albums_123" thus names no table, while "albums_12"
    // is the start of one.
    const std::string table = std::string(words[t % 15]) + "_" + std::to_string(t);
    const std::string tid = "t" + std::to_string(t);
    out.push_back(entry(tid, schema + " " + table + (t % 7 ? " Table" : " View")));
    // Since c covers all 15 columns, each table has every column once, in an order rotated by t.
    // For t = 1, c = 2 the column is columns[3], "updated_at", with types[2], "timestamp with time
    // zone".
    for (int c = 0; c < 15; ++c)
      out.push_back(
          entry(tid + "c" + std::to_string(c),
                schema + " " + table + " " + columns[(t + c) % 15] + " " + types[(t * c) % 6]));
  }
  // At 611 characters this text is past the reference's kAlignLimit of 512, so a term found only
  // as scattered letters, such as "at", scores a flat 1.0 instead of being aligned.
  out.push_back(entry("long", std::string(600, 'a') + " tail words"));
  // The leading spaces keep "albums" out of the prefix tier. It is found at a word start at
  // position 2 of 22 characters, which scores 800 + 99 * 6 / 22 - 2 * 0.5 = 826.
  out.push_back(entry("spaces", "  albums   with  gaps "));
  return out;
}

std::vector<std::string> queries() {
  // The empty query and the blank one both yield no terms, so every entry matches with score 0 and
  // publication order alone decides. Folding maps one character to one, so "ÄRZTE" finds "Ärzte",
  // but "strasse" is not the same term as "straße".
  std::vector<std::string> q = {"",
                                "a",
                                "al",
                                "alb",
                                "albu",
                                "album",
                                "albums",
                                "albums_1",
                                "albums_12",
                                "albums_123",
                                "t",
                                "tr",
                                "trk",
                                "trk cmp",
                                "tra id",
                                "id",
                                "id integer",
                                "schema_1",
                                "s",
                                "e",
                                "lbum",
                                "bmu",
                                "created",
                                "at",
                                "_",
                                "12",
                                "1",
                                "9",
                                "ärz",
                                "ÄRZTE",
                                "strasse",
                                "straße",
                                "un",
                                "user name",
                                "username",
                                "日本",
                                "本",
                                "état",
                                "etat",
                                "x",
                                "zzz",
                                "albums tracks",
                                "view",
                                "table",
                                "a a",
                                "time zone",
                                "varying 64",
                                "(12,2)",
                                "  ",
                                "aaaa",
                                "tail",
                                "gaps with",
                                "invoices_3 total",
                                "ext ref",
                                "quantity"};
  return q;
}

struct Hit {
  std::string id;
  double score;
  // Scores are compared exactly, with no tolerance, so both matchers must round alike, down to the
  // order in which they add up terms.
  bool operator==(const Hit&) const = default;
};

std::vector<Hit> hits_of(const std::vector<SearchHit>& hs) {
  std::vector<Hit> out;
  // Order is kept, so comparing two of these lists checks the ranking as well as the members. The
  // result of a hit is left out here.
  for (const auto& h : hs) out.push_back({h.resource_id, h.score});
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Hit;
// failures then show ids and scores.
void PrintTo(const Hit& h, std::ostream* os) {
  *os << h.id << "@" << h.score;
}

TEST(SearchRanking, AgreesWithTheFormerMatcherOnEveryQuery) {
  const auto entries = catalog_entries();
  SearchCatalog indexed("Test");
  reference::ReferenceCatalog former("Test");
  ASSERT_TRUE(indexed.publish(entries));
  ASSERT_TRUE(former.publish(entries));
  for (const std::string& q : queries()) {
    // A small count fills the reference's heap early, so most later texts are judged by their
    // bound alone; a large one makes it score many more exactly.
    for (size_t count : {1u, 7u, 50u, 256u}) {
      SearchPage want = former.query_page(q, std::nullopt, count, count);
      SearchPage got = indexed.query_page(q, std::nullopt, count, count);
      EXPECT_EQ(hits_of(got.hits), hits_of(want.hits)) << "\"" << q << "\" " << count;
      // The total counts every match, including those that never reach the page, so it catches a
      // text skipped too early.
      EXPECT_EQ(got.total, want.total) << "\"" << q << "\" " << count;
      EXPECT_EQ(got.next.has_value(), want.next.has_value()) << "\"" << q << "\" " << count;
      EXPECT_EQ(hits_of(indexed.query_hits(q, count)), hits_of(want.hits))
          << "\"" << q << "\" " << count;
      // The next page, through the cursor.
      if (want.next && got.next) {
        // Each catalog gets the cursor it issued itself, since a cursor is tied to a revision and
        // a query key. With count 7 the offset is 7: the reference keeps the best 14 hits and
        // returns the last 7 of them, or fewer when matches run out.
        SearchPage want2 = former.query_page(q, want.next, count, count);
        SearchPage got2 = indexed.query_page(q, got.next, count, count);
        EXPECT_EQ(hits_of(got2.hits), hits_of(want2.hits)) << "\"" << q << "\" page 2";
      }
    }
  }
}

// The same entries described on demand.
class ListSource final : public SearchEntrySource {
 public:
  explicit ListSource(std::vector<SearchEntry> e) : entries_(std::move(e)) {}
  size_t size() const override { return entries_.size(); }
  void append_search_text(size_t i, std::string& out) const override {
    // Adds to the end of out and leaves what it already holds in place.
    out += entries_[i].search_text;
  }
  std::string resource_id(size_t i) const override { return entries_[i].resource_id; }
  SearchResult result(size_t i) const override { return entries_[i].result; }
  std::optional<size_t> find(std::string_view id) const override {
    // A plain scan in index order: the first entry with the id wins, and an unknown id gives
    // nullopt.
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].resource_id == id) return i;
    return std::nullopt;
  }

 private:
  std::vector<SearchEntry> entries_;
};

TEST(SearchRanking, ASourceAnswersAsItsEntriesWould) {
  auto entries = catalog_entries();
  // Head and rest joined in this order repeat the full list, so each entry keeps its place in
  // publication order. Equal scores are ranked by that place, and swapping the blocks would change
  // the hits.
  const std::vector<SearchEntry> head(entries.begin(), entries.begin() + 3);
  const std::vector<SearchEntry> rest(entries.begin() + 3, entries.end());
  SearchCatalog listed("Test"), sourced("Test");
  ASSERT_TRUE(listed.publish(entries));
  auto source = std::make_shared<const ListSource>(rest);
  ASSERT_TRUE(sourced.publish_runs(
      {SearchBlock(std::make_shared<const std::vector<SearchEntry>>(head)), SearchBlock(source)}));
  for (const std::string& q : queries()) {
    SearchPage want = listed.query_page(q, std::nullopt, 50, 50);
    SearchPage got = sourced.query_page(q, std::nullopt, 50, 50);
    EXPECT_EQ(hits_of(got.hits), hits_of(want.hits)) << q;
    EXPECT_EQ(got.total, want.total) << q;
    // Stops the test on a length mismatch, because the loop below indexes both lists by the same
    // i.
    ASSERT_EQ(got.hits.size(), want.hits.size()) << q;
    // Compares the results themselves, which for the sourced catalog come from ListSource and not
    // from a stored entry.
    for (size_t i = 0; i < got.hits.size(); ++i) EXPECT_EQ(got.hits[i].result, want.hits[i].result);
  }
  // Handed in again, the source is taken over as it is.
  ASSERT_TRUE(sourced.publish_runs({SearchBlock(source)}));
  // Publishing replaces the content and does not add to it: the three head entries are gone,
  // leaving 6402.
  EXPECT_EQ(sourced.stats().entries, rest.size());
}

TEST(SearchRanking, ASourceIdAlsoListedElsewhereIsRefused) {
  auto source = std::make_shared<const ListSource>(
      std::vector<SearchEntry>{entry("a", "alpha"), entry("b", "beta")});
  SearchCatalog cat("Test");
  auto got = cat.publish_runs(
      {SearchBlock(source),
       SearchBlock(std::make_shared<const std::vector<SearchEntry>>(
           std::vector<SearchEntry>{entry("c", "gamma"), entry("b", "beta again")}))});
  // Has to end the test on success, as error() is read next.
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, SearchCatalogError::Kind::DuplicateId);
  // The clash is between blocks: "b" is unique within each, and only comparing the list with the
  // source's ids reveals it.
  EXPECT_EQ(got.error().id, "b");
  // A refused publication leaves the catalog as it was, here still at revision 0 with nothing
  // published.
  EXPECT_EQ(cat.stats().revision, 0u);
}

}  // namespace
