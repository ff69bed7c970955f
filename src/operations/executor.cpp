// The operation executor and the connection-list changes made from the
// window. Every operation names its connection by id and is tested against
// the current Session again, since it may have been built from a state that
// has changed since; a stale one fails with a short text and changes nothing.
#include <algorithm>

#include "actions/db_action.hpp"
#include "app/cobble_app.hpp"
#include "brem/overloaded.hpp"

namespace cobble {

std::optional<std::string> CobbleApp::perform_operation(CobbleOperation operation) {
  const std::optional<brem::Uuid> id = brem::Uuid::parse(operation.connection_id());
  if (!id) return "invalid database connection id";
  const ConnectionConfig* active = session.active_connection();
  const bool active_has_id = active != nullptr && active->id == *id;
  const bool open = active_has_id && session.connected;

  using Op = CobbleOperation;
  return std::visit(
      brem::Overloaded{
          [&](Op::FocusCatalog& op) -> std::optional<std::string> {
            if (!active_has_id) return "the catalog connection is no longer active";
            if (op.schema) {
              auto found = std::find_if(session.catalog.begin(), session.catalog.end(),
                                        [&](const SchemaInfo& s) { return s.name == *op.schema; });
              if (found == session.catalog.end()) {
                return "schema is no longer available in the active catalog";
              }
              schema_tree.expand(found->name);
            }
            navigator_override = NavigatorOverride::Open;
            return std::nullopt;
          },
          [&](Op::ShowResult& op) -> std::optional<std::string> {
            if (!active_has_id || op.result_generation != session.result_generation ||
                !session.result) {
              return "the query result is no longer current";
            }
            session.tab = WorkspaceTab::Query;
            return std::nullopt;
          },
          [&](Op::RunHistory& op) -> std::optional<std::string> {
            auto entry = std::find_if(
                session.history.begin(), session.history.end(), [&](const HistoryEntry& h) {
                  return h.connection_id == *id && h.generation == op.generation;
                });
            if (entry == session.history.end()) {
              return "the local history entry is no longer available";
            }
            if (!open) return "the history entry's connection is no longer open";
            session.run_query(entry->sql);
            return std::nullopt;
          },
          [&](Op::RunQuery& op) -> std::optional<std::string> {
            if (!active_has_id) return "the requested connection is no longer active";
            if (!session.connected) return "connect to this database before running SQL";
            // The Session's own refusals show in the status; the operation
            // itself was carried out.
            session.run_query(std::move(op.sql));
            return std::nullopt;
          },
          [&](Op::Connect&) -> std::optional<std::string> {
            auto found = std::find_if(session.connections.begin(), session.connections.end(),
                                      [&](const ConnectionConfig& c) { return c.id == *id; });
            if (found == session.connections.end()) return "connection is no longer available";
            session.active = static_cast<size_t>(found - session.connections.begin());
            session.connect_active();
            return std::nullopt;
          },
          [&](Op::BrowseTable& op) -> std::optional<std::string> {
            if (!open) return "the table's connection is no longer open";
            if (find_table(session.catalog, op.schema, op.table) == nullptr) {
              return "table is no longer available in the active schema";
            }
            session.select_table(std::move(op.schema), std::move(op.table));
            return std::nullopt;
          },
          [&](Op::ExportCsv& op) -> std::optional<std::string> {
            return start_csv_export(*id, op.result_generation);
          },
      },
      operation.value);
}

namespace {

brem_ui::ResourceType database_resource_type() {
  return brem_ui::ResourceType{std::string(kDatabaseResourceType),
                               std::string(kDatabaseResourceLabel)};
}

}  // namespace

void CobbleApp::add_connection(ConnectionConfig record, const brem_ui::ActionContext& context) {
  if (demo) {
    // The demo workspace keeps its list in memory and connects at once.
    session.add_local_connection(std::move(record));
    return;
  }
  const brem::Uuid id = record.id;
  // The password stays in memory: the action carries none.
  session.set_password(id, record.password);
  action_host.dispatch_with_context(context, std::string(kDbActionAddress),
                                    DbAction::add_connection(record).to_json_value(),
                                    database_resource_type());
  // Connected by the synchronisation that first finds it in the document.
  pending_connect = id;
}

void CobbleApp::remove_connection(size_t position, const brem_ui::ActionContext& context) {
  if (position >= session.connections.size()) return;
  if (demo) {
    // Followed by id: the record at the active position may change, but the
    // live connection, its catalog and its result belong to the one that was
    // active. When that one goes, its state and its live connection go with it.
    std::optional<brem::Uuid> active_id;
    if (const ConnectionConfig* a = session.active_connection()) active_id = a->id;
    session.connections.erase(session.connections.begin() + static_cast<ptrdiff_t>(position));
    session.active = 0;
    if (!active_id) {
      session.forget_connection_state();
      return;
    }
    for (size_t i = 0; i < session.connections.size(); ++i) {
      if (session.connections[i].id == *active_id) {
        session.active = i;
        return;
      }
    }
    session.close_removed(*active_id);
    return;
  }
  // The Session's list follows at the next synchronisation with the document.
  action_host.dispatch_with_context(
      context, std::string(kDbActionAddress),
      DbAction::remove_connection(session.connections[position].id).to_json_value(),
      database_resource_type());
}

}  // namespace cobble
