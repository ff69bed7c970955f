// A shared document holding many saved connections, written to a file the
// way the toolkit saves it, for the figures of a long connection list. The
// connections are PostgreSQL, MySQL and SQLite profiles in turn, none of
// them connected at start (the document-backed workspace connects nothing
// by itself).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "actions/db_action.hpp"
#include "docstore/document.hpp"
#include "records/records.hpp"

namespace bench_common {

inline docstore::Document many_connections_document(int count) {
  using namespace cobble;
  docstore::Document doc;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    ConnectionConfig c;
    switch (i % 3) {
      case 0:
        c = ConnectionConfig::create("Orders replica " + n, EngineKind::Postgres);
        c.host = "db-" + n + ".internal.example";
        c.port = 5432;
        c.database = "orders";
        c.user = "analyst";
        break;
      case 1:
        c = ConnectionConfig::create("Shop " + n, EngineKind::Mysql);
        c.host = "mysql-" + n + ".internal.example";
        c.port = 3306;
        c.database = "shop";
        c.user = "reader";
        break;
      default:
        c = ConnectionConfig::create("Local notes " + n, EngineKind::Sqlite);
        c.file_path = "/tmp/cobble-bench-notes-" + n + ".db";
        break;
    }
    (void)DbAction::add_connection(c).apply(doc);
  }
  doc.commit();
  return doc;
}

// Writes the document of `count` connections to `file`; answers whether it could.
inline bool write_many_connections(const std::filesystem::path& file, int count) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << many_connections_document(count).save();
  return static_cast<bool>(out);
}

}  // namespace bench_common
