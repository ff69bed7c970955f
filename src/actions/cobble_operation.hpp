// CobbleOperation: a database operation that travels on "cobble.operation" as
// JSON, from the workspace's actions and search entries to the root widget.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "brem/expected.hpp"
#include "brem_actions/action.hpp"

namespace cobble {

inline constexpr std::string_view kOperationAddress = "cobble.operation";

// A new operation needs a struct, a place in Variant, a row in kVariants and a branch in both
// conversion functions. Each struct must have a connection_id, as connection_id() reads it from
// whichever one is held.
struct CobbleOperation {
  struct FocusCatalog {
    std::string connection_id;
    // Absent and empty are different values, and the comparison keeps them apart.
    std::optional<std::string> schema;
    bool operator==(const FocusCatalog&) const = default;
  };
  struct ShowResult {
    std::string connection_id;
    uint64_t result_generation = 0;
    bool operator==(const ShowResult&) const = default;
  };
  struct RunHistory {
    std::string connection_id;
    uint64_t generation = 0;
    bool operator==(const RunHistory&) const = default;
  };
  struct RunQuery {
    std::string connection_id, sql;
    bool operator==(const RunQuery&) const = default;
  };
  struct Connect {
    std::string connection_id;
    bool operator==(const Connect&) const = default;
  };
  struct BrowseTable {
    std::string connection_id, schema, table;
    bool operator==(const BrowseTable&) const = default;
  };
  // Has the same fields as ShowResult but is a separate type, so the two never compare equal.
  struct ExportCsv {
    std::string connection_id;
    uint64_t result_generation = 0;
    bool operator==(const ExportCsv&) const = default;
  };
  using Variant =
      std::variant<FocusCatalog, ShowResult, RunHistory, RunQuery, Connect, BrowseTable, ExportCsv>;

  // The order of alternatives is the numbering used by kVariants and from_fields().
  Variant value;

  // Lets any of the structs convert implicitly. Excluding CobbleOperation itself leaves copies and
  // moves to the ordinary constructors.
  template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&> &&
                                              !std::is_same_v<std::decay_t<T>, CobbleOperation>>>
  CobbleOperation(T&& v) : value(std::forward<T>(v)) {}

  std::string_view variant_name() const;
  // The connection every variant targets.
  const std::string& connection_id() const;

  brem_actions::Json to_json_value() const;
  std::string to_json() const;
  static brem::Expected<CobbleOperation, std::string> from_json(std::string_view payload);
  // {"cobble.operation", to_json()}.
  brem_actions::EncodedAction encode() const;

  // Operations are equal when they hold the same alternative with equal fields.
  bool operator==(const CobbleOperation&) const = default;
};

}  // namespace cobble
