// The status line's text and when the status bubble shows it.
#include <string>

#include "app/status_line.hpp"
#include "brem_ui/widgets/status_bubble.hpp"
#include "support/app_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;

TableInfo relation(std::string name, RelationKind kind = RelationKind::Table) {
  TableInfo t;
  t.name = std::move(name);
  t.kind = kind;
  return t;
}

// Joins with the program's own kSeparator, so the expected lines follow a change of it. The
// separator goes in only once something is written, so none leads the line.
std::string line(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += kSeparator;
    out += p;
  }
  return out;
}

TEST(StatusLine, ConnectionCatalogAndState) {
  Catalog chinook = {SchemaInfo{
      "main",
      {relation("albums"), relation("artists"), relation("customers"), relation("genres"),
       relation("invoices"), relation("tracks"), relation("track_catalog", RelationKind::View)}}};
  // The count runs over all schemas: one table in public and none in audit give "1 tables", with
  // no singular form.
  Catalog two_schemas = {SchemaInfo{"public", {relation("a")}}, SchemaInfo{"audit", {}}};

  struct Case {
    const char* name;
    bool with_connection;
    size_t active;
    EngineKind engine;
    Catalog catalog;
    SessionStatus status;
    std::string expected;
  };
  const Case cases[] = {
      {"no connections",
       false,
       0,
       EngineKind::Sqlite,
       {},
       SessionStatus::ready(),
       line({"No connection", "ready"})},
      {"the sample: the view counts as a table", true, 0, EngineKind::Sqlite, chinook,
       SessionStatus::ready(), line({"SQLite", "Sample \xC2\xB7 chinook", "7 tables", "ready"})},
      {"info shows its text", true, 0, EngineKind::Sqlite, chinook,
       SessionStatus::info("15 rows \xC2\xB7 0.4 ms"),
       line({"SQLite", "Sample \xC2\xB7 chinook", "7 tables", "15 rows \xC2\xB7 0.4 ms"})},
      {"an error shows only the word", true, 0, EngineKind::Postgres, two_schemas,
       SessionStatus::error("db error: ERROR: boom"),
       line({"PostgreSQL", "Sample \xC2\xB7 chinook", "1 tables", "error"})},
      {"working",
       true,
       0,
       EngineKind::Mysql,
       {},
       SessionStatus::working("Running\xE2\x80\xA6"),
       line({"MySQL", "Sample \xC2\xB7 chinook", "0 tables", "working\xE2\x80\xA6"})},
      {"an active index beyond the list", true, 1, EngineKind::Sqlite, chinook,
       SessionStatus::ready(), line({"No connection", "ready"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = Session::create();
    if (c.with_connection) {
      // The list never holds more than this one entry, so an active index of 1 points past its
      // end. The line then reads as with no connection and leaves out the count, though the
      // catalog has seven relations.
      ConnectionConfig config = ConnectionConfig::create("Sample \xC2\xB7 chinook", c.engine);
      s.connections.push_back(config);
    }
    s.active = c.active;
    s.catalog = c.catalog;
    s.status = c.status;
    EXPECT_EQ(status_line(s), c.expected);
  }
}

class StatusBubbleStep : public CleanEnvironment {};

TEST_F(StatusBubbleStep, OnlyAChangedLineShowsTheBubble) {
  auto d = launch();
  CobbleApp& app = app_of(*d);
  d->settle();
  // A frame lets the app notice a changed line, and 200 ms on the driven clock give the fade time
  // to start; any alpha above zero then counts as shown.
  auto shown_after_fade_in = [&] {
    d->frame();
    d->advance(std::chrono::milliseconds(200));
    return app.status_bubble.alpha(brem_ui::time::now()) > 0;
  };
  EXPECT_FALSE(shown_after_fade_in()) << "the line of the first frame is the built one";

  app.session.status = SessionStatus(app.session.status);  // the same text again
  EXPECT_FALSE(shown_after_fade_in());

  // Turns "7 tables" into "8 tables" and touches nothing else in the line.
  app.session.catalog.edit().front().tables.push_back(relation("extra"));
  EXPECT_TRUE(shown_after_fade_in()) << "only the table count changed";
  // The cache has taken over the new line, so the same text will not show the bubble again.
  EXPECT_EQ(app.status_line_cache, app.status_line());
  d->settle();
  EXPECT_EQ(app.status_bubble.alpha(brem_ui::time::now()), 0.f) << "faded again";
}

TEST_F(StatusBubbleStep, PointerNearThePillHoldsIt) {
  auto d = launch();
  CobbleApp& app = app_of(*d);
  d->settle();
  // Measured with the window's own text renderer, so the positions below follow the font and the
  // length of the line.
  const brem_ui::Size pill = brem_ui::status_bubble::pill_size(d->text(), app.status_line(), 11.5);
  // The pill stands 12 from the right and bottom edges of the 1280 by 800 window.
  const double left = 1280 - 12 - pill.width;
  const double top = 800 - 12 - pill.height;
  struct Case {
    brem_ui::Point at;
    bool hovered;
  };
  // The zone reaches past the pill: 30 to its left is inside and 50 outside, 24 above is inside
  // and 25 outside. The window's last corner counts too, so the margin between the pill and the
  // edges belongs to it.
  const Case cases[] = {
      {{left - 30, top + 2}, true},  {{left - 50, top + 2}, false}, {{left + 5, top - 24}, true},
      {{left + 5, top - 25}, false}, {{1279, 799}, true},           {{10, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    d->move(c.at);
    d->frame();
    EXPECT_EQ(app.status_bubble.hovered(), c.hovered);
  }
  // The line has not changed since the window settled, so the pointer over the pill is the reason
  // the bubble is painted.
  d->move({left + 5, top + 5});
  d->frame();
  d->advance(std::chrono::milliseconds(200));
  d->frame();
  ASSERT_EQ(bubble_texts(*d), std::vector<std::string>{app.status_line()});
}

}  // namespace
}  // namespace cobble
