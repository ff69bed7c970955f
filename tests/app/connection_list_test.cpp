// A saved-connection list longer than the window: the navigator paints and
// records only the rows on screen, while assistive technology, the search
// and the document see every connection, and a change to any of them shows
// at the next frame.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "actions/db_action.hpp"
#include "support/app_fixture.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using brem_ui::Rect;

constexpr size_t kConnections = 60;

std::string name_of(size_t i) {
  return "Connection " + std::to_string(i);
}

class ConnectionList : public CleanEnvironment {
 protected:
  // The document-backed workspace, its document holding `kConnections`
  // SQLite connections before the first frame reads it.
  void open(double height = 800) {
    d = launch({.args = {"--empty"}, .width = 1280, .height = height});
    for (size_t i = 0; i < kConnections; ++i) {
      ConnectionConfig c = ConnectionConfig::create(name_of(i), EngineKind::Sqlite);
      c.file_path = dir.file("db" + std::to_string(i) + ".sqlite");
      ASSERT_TRUE(DbAction::add_connection(c).apply(d->document()));
    }
    d->document().commit();
    d->settle();
    ASSERT_EQ(app().session.connections.size(), kConnections);
  }
  CobbleApp& app() { return app_of(*d); }
  std::string id_of(size_t i) { return app().session.connections.at(i).id.to_string(); }
  bool painted(const std::string& text) {
    for (const brem_ui::TextRun* r : d->scene().texts()) {
      if (r->text == text) return true;
    }
    return false;
  }

  test_support::TempDir dir;
  std::unique_ptr<brem_ui::headless::Driver> d;
};

TEST(VisibleConnectionRows, RowsThatShowEvenInPart) {
  // Rows from y = 32, 40 tall, 44 apart.
  struct Case {
    const char* what;
    double top, bottom;
    size_t count;
    std::pair<size_t, size_t> rows;
  };
  const Case cases[] = {
      {"a window of 800 shows row 17 in part", 0, 800, 60, {0, 18}},
      {"a short list ends with itself", 0, 800, 5, {0, 5}},
      {"a bottom at the gap after row 0", 0, 76, 60, {0, 1}},
      {"a bottom just into row 1", 0, 76.5, 60, {0, 2}},
      {"a top where row 0 ends", 72, 800, 60, {1, 18}},
      {"a top inside row 0", 71.5, 800, 60, {0, 18}},
      {"far down the list", 10000, 10800, 600, {226, 245}},
      {"below the whole list", 10000, 10800, 60, {60, 60}},
      {"no rows", 0, 800, 0, {0, 0}},
      {"nothing visible", 300, 300, 60, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = visible_connection_rows(32, Rect{0, c.top, 268, c.bottom}, c.count);
    EXPECT_EQ(got, c.rows);
    // Every row inside the range shows; the ones just outside do not.
    for (size_t i = got.first; i < got.second; ++i) {
      const double y = 32 + 44 * static_cast<double>(i);
      EXPECT_TRUE(y + 40 > c.top && y < c.bottom) << i;
    }
  }
}

TEST_F(ConnectionList, OnlyTheRowsOnScreenArePaintedAndHit) {
  for (double height : {800.0, 1200.0}) {
    SCOPED_TRACE(testing::Message() << "a window " << height << " tall");
    open(height);
    const Rect& n = app().navigator_rect;
    const size_t shown = static_cast<size_t>((height - 32) / 44) + 1;  // the last one in part
    ASSERT_EQ(app().connection_row_hits.size(), shown);
    for (size_t i = 0; i < shown; ++i) {
      const RowHit& hit = app().connection_row_hits[i];
      EXPECT_EQ(hit.position, i);
      const double y = n.y0 + 32 + 44 * static_cast<double>(i);
      EXPECT_EQ(hit.rect, (Rect{n.x0 + 8, y, n.x1 - 8, y + 40}));
    }
    EXPECT_TRUE(painted(name_of(shown - 1)));
    EXPECT_FALSE(painted(name_of(shown)));
    EXPECT_FALSE(painted(name_of(kConnections - 1)));
    // What follows the list keeps its place below it, off screen.
    EXPECT_EQ(app().new_connection_rect.y0, n.y0 + 32 + 44 * static_cast<double>(kConnections));

    // The row cut by the window's edge is hovered and clicked like any other.
    d->move({n.x0 + 100, height - 2});
    d->frame();
    EXPECT_EQ(app().hovered_connection, shown - 1);
    ASSERT_EQ(app().remove_button_hits.size(), 1u);
    EXPECT_EQ(app().remove_button_hits[0].position, shown - 1);
    d->click({n.x0 + 100, height - 2});
    d->settle();
    EXPECT_EQ(app().session.active, shown - 1);
    EXPECT_TRUE(app().session.connected);
  }
}

TEST_F(ConnectionList, ConnectionsOffScreenStayReachable) {
  open();
  const size_t last = kConnections - 1;
  const std::string id = id_of(last);

  // Assistive technology lists every row, in order, with its place in the set.
  const std::optional<brem_ui::AccessNode> list = d->find("db.connections");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->children.size(), kConnections);
  const brem_ui::AccessNode& row = list->children[last];
  EXPECT_EQ(row.position_in_set, kConnections);
  EXPECT_EQ(row.set_size, kConnections);
  ASSERT_EQ(row.children.size(), 2u);
  EXPECT_EQ(row.children[0].label, name_of(last));
  EXPECT_EQ(row.children[0].semantic_id() ? *row.children[0].semantic_id() : "",
            "db.connection:" + id);
  EXPECT_FALSE(row.bounds) << "not on screen, so nowhere to point at";
  EXPECT_TRUE(list->children[0].bounds);

  // The search offers it by keyboard, as every saved connection.
  EXPECT_TRUE(test_support::eventually([&] {
    d->frame();
    return app().resource_by_id(d->document(), "connection:" + id).has_value();
  }));

  // Its semantic action connects it as a click on its row would.
  ASSERT_TRUE(d->semantic("db.connection:" + id,
                          brem_ui::SemanticAction::of(brem_ui::ActionKind::Activate)));
  d->settle();
  EXPECT_EQ(app().session.active, last);
  EXPECT_TRUE(app().session.connected);
  EXPECT_EQ(d->find("db.connection:" + id)->selected, true);

  // And removing it goes through the document like any other.
  ASSERT_TRUE(d->semantic("db.connection.remove:" + id,
                          brem_ui::SemanticAction::of(brem_ui::ActionKind::Activate)));
  d->settle();
  EXPECT_EQ(app().session.connections.size(), kConnections - 1);
}

// The list is read again only when the document's connections changed: a
// change anywhere in them, made by any writer, must still show at once.
TEST_F(ConnectionList, EveryChangeToTheDocumentsConnectionsShowsAtTheNextFrame) {
  open();
  docstore::Document& doc = d->document();
  const docstore::ObjId list = *connections_list_obj(doc);
  auto entry = [&](size_t i) { return (**doc.get(list, i)).object()->id; };

  // Typing in the editor writes to the document and changes no connection.
  d->type("SELECT 1");
  d->frame();
  ASSERT_EQ(app().session.connections.size(), kConnections);

  struct Change {
    const char* what;
    std::function<void()> write;
    std::function<bool()> seen;
  };
  const Change changes[] = {
      {"a rename, far down the list",
       [&] { ASSERT_TRUE(doc.put(entry(50), "name", docstore::Scalar::str("Renamed"))); },
       [&] { return app().session.connections[50].name == "Renamed"; }},
      {"a host changed by another writer",
       [&] { ASSERT_TRUE(doc.put(entry(3), "host", docstore::Scalar::str("db.example"))); },
       [&] { return app().session.connections[3].host == "db.example"; }},
      {"an entry marked removed",
       [&] { ASSERT_TRUE(doc.put(entry(10), "removed", docstore::Scalar::boolean(true))); },
       [&] { return app().session.connections.size() == kConnections - 1; }},
      {"the whole list replaced",
       [&] { ASSERT_TRUE(doc.put_object(docstore::ROOT, "connections", docstore::ObjType::List)); },
       [&] { return app().session.connections.empty(); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.write();
    doc.commit();
    d->frame();
    EXPECT_TRUE(c.seen());
  }
}

}  // namespace
}  // namespace cobble
