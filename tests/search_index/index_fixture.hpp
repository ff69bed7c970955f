// Sessions and documents for the search index: a connected workspace with a
// small catalog, saved queries written the way the toolkit applies them, and
// readers of what the registry published.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/cobble_operation.hpp"
#include "actions/db_action.hpp"
#include "doc/shared_doc.hpp"
#include "docstore/document.hpp"
#include "search_index/search_index.hpp"
#include "search_index/search_registry.hpp"
#include "session/session.hpp"
#include "support/catalog_columns.hpp"
#include "support/session_fixture.hpp"

namespace cobble::testing_support {

// The parse result is dereferenced unchecked, so the text must be a well-formed UUID, as the
// literals below are.
inline brem::Uuid uuid(const char* text) {
  return *brem::Uuid::parse(text);
}

// Fixed ids let a test write expected resource ids and payloads out in full. kQuery is normally a
// saved query's id, but one registry test also uses it for a third connection.
inline const brem::Uuid kShop = uuid("11111111-2222-4333-8444-555555555555");
inline const brem::Uuid kLocal = uuid("66666666-7777-4888-9999-000000000000");
inline const brem::Uuid kQuery = uuid("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

// The given id replaces the one the new record starts with, so a test knows it before the session
// exists.
inline ConnectionConfig record(const brem::Uuid& id, std::string name, EngineKind engine,
                               std::string database) {
  ConnectionConfig c = ConnectionConfig::create(std::move(name), engine);
  c.id = id;
  c.database = std::move(database);
  return c;
}

// The given columns replace whatever columns relation() set up.
inline TableInfo table(std::string name, std::vector<ColumnInfo> columns,
                       RelationKind kind = RelationKind::Table) {
  TableInfo t = relation(std::move(name), kind);
  t.columns = std::move(columns);
  return t;
}

inline ColumnInfo col(std::string name, std::string type) {
  return test_support::column(std::move(name), std::move(type), false, false);
}

// "shop" (PostgreSQL, active) and "local" (SQLite), nothing connected.
inline Session two_connections() {
  Session s = Session::create();
  s.connections.push_back(record(kShop, "shop", EngineKind::Postgres, "shop"));
  ConnectionConfig local = record(kLocal, "local", EngineKind::Sqlite, "");
  local.file_path = "/tmp/local.db";
  s.connections.push_back(local);
  s.active = 0;
  return s;
}

// The same with "shop" connected and its catalog read.
inline Session connected_shop() {
  Session s = two_connections();
  // The session's flag and the record's own flag are separate fields, so both are set here to
  // agree. A test that clears just the session's flag leaves the record marked as connected.
  s.connected = true;
  s.connections[0].connected = true;
  s.catalog = {
      schema("public", {table("albums", {col("album_id", "integer"), col("title", "text")}),
                        table("top_albums", {col("title", "text")}, RelationKind::View)})};
  return s;
}

// ASSERT_TRUE needs a function returning void. When it fails it leaves this helper only, and the
// calling test runs on.
inline void save_query(docstore::Document& doc, const brem::Uuid& id, std::string name,
                       std::string sql) {
  ASSERT_TRUE(DbAction::save_query(id, std::move(name), std::move(sql)).apply(doc));
  doc.commit();
}

// Every published entry, in publication order.
inline std::vector<brem_ui::SearchHit> published(const SearchRegistry& registry) {
  // The registry has no catalog until a first publication succeeds, and that reads here as an
  // empty list.
  auto catalog = registry.catalog();
  if (!catalog) return {};
  // The empty text matches without filtering, and the two limits of a million are far above what
  // the tests publish, so one page holds everything.
  return catalog->query_page("", std::nullopt, 1'000'000, 1'000'000).hits;
}

// The resources of the last successful publication.
inline ResourceMap stored(const SearchRegistry& registry) {
  return registry.published().resources;
}

// Order and duplicates are kept, so a test can compare the whole list.
inline std::vector<std::string> published_ids(const SearchRegistry& registry) {
  std::vector<std::string> out;
  for (const auto& h : published(registry)) out.push_back(h.resource_id);
  return out;
}

inline std::vector<std::string> action_ids(const brem_actions::ActionResource& r) {
  std::vector<std::string> out;
  for (const auto& a : r.actions) out.push_back(a.id);
  return out;
}

// The JSON text an action delivers.
inline std::string payload_of(const brem_actions::ActionResource& r, std::string_view action) {
  // A missing action and an action without a payload both give the fallback text, so a failed
  // comparison prints something readable and no null pointer is followed.
  const brem_actions::ActionSpec* spec = r.find(action);
  if (!spec || !spec->payload) return "(no payload)";
  return spec->payload->payload;
}

inline std::string op(const CobbleOperation& operation) {
  return operation.to_json();
}

}  // namespace cobble::testing_support
