// Adding and removing connections in the document-backed workspace: both go
// to the shared document as actions, the Session's list follows the document.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/cobble_app.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "doc/shared_doc.hpp"
#include "main/launch.hpp"

namespace cobble {
namespace {

// Each test starts with an app that lists no connections and a temporary directory of its own. A
// change asked for through app() first becomes a request, drain_requests applies it to the
// document, and the Session's list catches up only at a following frame; the tests check the state
// between those steps.
class DocumentConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("cobble-docconn-" + brem::Uuid::new_v4().to_string());
    std::filesystem::create_directories(dir);
    brem_ui::headless::Options o;
    o.args = {"--empty"};
    d = std::make_unique<brem_ui::headless::Driver>(launch_record(), o);
    d->frame();
  }
  void TearDown() override {
    // The driver goes first, so the app is gone before the directory with its database files is
    // deleted.
    d.reset();
    std::filesystem::remove_all(dir);
  }
  // The cast is unchecked: it relies on launch_record() building a CobbleApp as the root.
  CobbleApp& app() { return static_cast<CobbleApp&>(d->root()); }
  // Only names the database file, for example a.db for "a", inside the directory that TearDown
  // removes.
  ConnectionConfig sqlite_record(const std::string& name) {
    ConnectionConfig c = ConnectionConfig::create(name, EngineKind::Sqlite);
    c.file_path = (dir / (name + ".db")).string();
    return c;
  }

  std::filesystem::path dir;
  std::unique_ptr<brem_ui::headless::Driver> d;
};

TEST_F(DocumentConnections, SavedConnectionGoesThroughTheDocumentAndIsConnectedOnceListed) {
  ConnectionConfig record = sqlite_record("Orders");
  record.password = "s3cret-pw";
  const brem::Uuid id = record.id;

  app().add_connection(record, brem_ui::ActionContext::from(d->document(), "test"));
  // The id waits here until the document lists the record, while the password goes straight into
  // the Session's map, because the document will not carry it.
  EXPECT_EQ(app().pending_connect, id);
  EXPECT_TRUE(app().session.connections.empty()) << "not added to the Session directly";
  EXPECT_EQ(app().session.passwords.at(id), "s3cret-pw");
  EXPECT_EQ(app().session.worker.pending(), 0u);

  // The toolkit takes the request right after the hook that made it, as it
  // does after input and semantic actions, and applies it to the document.
  d->runtime().drain_requests();
  ASSERT_EQ(d->action_log().size(), 1u);
  const brem_actions::ExecutionRecord& applied = d->action_log().back();
  EXPECT_EQ(applied.address, "cobble.action");
  EXPECT_EQ(applied.name, "AddConnection");
  EXPECT_FALSE(applied.error);
  EXPECT_EQ(applied.debug_text.find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(d->document().save().find("s3cret-pw"), std::string::npos)
      << "the password never reaches the document";

  // The next synchronisation finds the entry and connects it.
  d->frame();
  EXPECT_FALSE(app().pending_connect);
  ASSERT_EQ(app().session.connections.size(), 1u);
  EXPECT_EQ(app().session.connections[0].id, id);
  // The frame only sends the connect request; settle below lets the answer arrive.
  EXPECT_EQ(app().session.worker.pending(), 1u);
  d->settle();
  EXPECT_TRUE(app().session.connected);
  EXPECT_EQ(app().session.status, SessionStatus::info("Connected to Orders"));
  EXPECT_EQ(app().session.passwords.at(id), "s3cret-pw") << "kept for reconnecting";
}

TEST_F(DocumentConnections, RemovalIsAnActionAndTheListFollowsTheDocument) {
  ConnectionConfig a = sqlite_record("a");
  ConnectionConfig b = sqlite_record("b");
  // pending_connect holds one id, so each record is drained and settled before the next is added.
  for (const ConnectionConfig& c : {a, b}) {
    app().add_connection(c, brem_ui::ActionContext::from(d->document()));
    d->runtime().drain_requests();
    d->settle();
  }
  Session& s = app().session;
  ASSERT_EQ(s.connections.size(), 2u);
  EXPECT_EQ(s.active, 1u) << "the last one saved is the one connected";
  EXPECT_TRUE(s.connected);

  app().remove_connection(5, brem_ui::ActionContext::from(d->document()));
  EXPECT_FALSE(app().action_host.has_pending()) << "no record there: nothing";

  // Removing index 0 moves b from 1 to 0, so the active index has to drop with it while the
  // connection stays up.
  app().remove_connection(0, brem_ui::ActionContext::from(d->document()));
  EXPECT_EQ(s.connections.size(), 2u) << "the Session changes only from the document";
  d->runtime().drain_requests();
  d->frame();
  ASSERT_EQ(s.connections.size(), 1u);
  EXPECT_EQ(s.connections[0].id, b.id);
  EXPECT_EQ(s.active, 0u);
  EXPECT_TRUE(s.connected) << "the active connection is followed by id";

  // Index 0 is now b itself, the active record, so this time the connection ends too.
  app().remove_connection(0, brem_ui::ActionContext::from(d->document()));
  d->runtime().drain_requests();
  d->frame();
  EXPECT_TRUE(s.connections.empty());
  EXPECT_FALSE(s.connected);
  // Reads the document itself, so an empty Session list alone would not pass.
  EXPECT_EQ(read_connections(d->document(), app().fresh_connection_ids).size(), 0u);
  EXPECT_EQ(d->action_log().back().name, "RemoveConnection");
}

}  // namespace
}  // namespace cobble
