// DbAction: a change to the shared document's saved connections and saved
// queries. It travels on "cobble.action" as JSON and is applied by the action
// framework's executor. It never carries a password.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "brem/expected.hpp"
#include "brem/uuid.hpp"
#include "brem_actions/action.hpp"
#include "brem_actions/registry.hpp"
#include "records/records.hpp"

namespace cobble {

inline constexpr std::string_view kDbActionAddress = "cobble.action";

class DbAction final : public brem_actions::Action {
 public:
  // Ids are UUID texts; they are compared as texts when applied.
  struct AddConnection {
    std::string id, name, engine, host;
    uint32_t port = 0;  // wider than a port: a payload may carry any u32
    std::string database, user, file_path;
    bool operator==(const AddConnection&) const = default;
  };
  struct RemoveConnection {
    std::string id;
    bool operator==(const RemoveConnection&) const = default;
  };
  struct RenameConnection {
    std::string id, name;
    bool operator==(const RenameConnection&) const = default;
  };
  struct SaveQuery {
    std::string id, name, sql;
    bool operator==(const SaveQuery&) const = default;
  };
  struct RemoveQuery {
    std::string id;
    bool operator==(const RemoveQuery&) const = default;
  };
  using Variant =
      std::variant<AddConnection, RemoveConnection, RenameConnection, SaveQuery, RemoveQuery>;

  Variant value;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&> &&
                                              !std::is_same_v<std::decay_t<T>, DbAction>>>
  DbAction(T&& v) : value(std::forward<T>(v)) {}

  // The connection's id, name, engine key, host, port, database, user and
  // file path; not its password or flags.
  static DbAction add_connection(const ConnectionConfig& config);
  static DbAction remove_connection(const brem::Uuid& id);
  static DbAction rename_connection(const brem::Uuid& id, std::string name);
  static DbAction save_query(const brem::Uuid& id, std::string name, std::string sql);
  static DbAction remove_query(const brem::Uuid& id);

  std::string_view variant_name() const;

  // {"Variant":{fields in declaration order}}.
  brem_actions::Json to_json_value() const;
  // The same, as compact text.
  std::string to_json() const;
  // The strict reader; the error is the reader's message.
  static brem::Expected<DbAction, std::string> from_json(std::string_view payload);
  // {"cobble.action", to_json()}.
  brem_actions::EncodedAction encode() const;

  // `Variant { field: value, ... }`.
  std::string debug_text() const override;
  // Writes the change into the document's open transaction (src/doc).
  brem::Expected<void, docstore::DocError> apply(docstore::Document& doc) const override;
  bool is_local_only() const override { return false; }

  bool operator==(const DbAction& other) const { return value == other.value; }
};

// Registers the DbAction decoder under "cobble.action". A payload that does
// not decode fails as the framework's decode error, with the reader's message.
void register_db_action(brem_actions::ActionRegistry& registry);

}  // namespace cobble
