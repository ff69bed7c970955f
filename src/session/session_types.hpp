// The small values the Session holds: its status, the identity of a statement,
// a history entry and the workspace tab.
#pragma once

#include <cstdint>
#include <string>

#include "brem/uuid.hpp"

namespace cobble {

// What the status line and the results header show.
struct SessionStatus {
  enum Kind : uint8_t { Ready = 0, Working = 1, Info = 2, Error = 3 };
  Kind kind = Ready;
  std::string text;  // empty for Ready

  static SessionStatus ready() { return {}; }
  static SessionStatus working(std::string text) { return {Working, std::move(text)}; }
  static SessionStatus info(std::string text) { return {Info, std::move(text)}; }
  static SessionStatus error(std::string text) { return {Error, std::move(text)}; }

  bool operator==(const SessionStatus&) const = default;
};

// One statement sent on a Session's worker. Query ids start at 1 and are never
// reused while the Session lives, whatever the connection.
struct QueryIdentity {
  brem::Uuid connection_id;
  uint64_t query_id = 0;

  bool operator==(const QueryIdentity&) const = default;
};

// One successful statement, kept for rerunning; its rows are not kept.
struct HistoryEntry {
  std::string sql;
  std::string summary;
  brem::Uuid connection_id;
  uint64_t generation = 0;  // the result_generation its result received

  bool operator==(const HistoryEntry&) const = default;
};

enum class WorkspaceTab : uint8_t { Query = 0, Data = 1, Structure = 2 };

}  // namespace cobble
