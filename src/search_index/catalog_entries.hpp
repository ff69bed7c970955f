// The active database's search entries: the database, each schema, relation
// and column, described on demand from the catalog they are made from, so a
// catalog of tens of thousands of columns is held once (by the catalog) and
// not again as ids, links, titles and resources of every entry. Immutable
// once built; any thread may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem_actions/action_specs.hpp"
#include "brem_ui/services/search_catalog.hpp"
#include "cells/catalog.hpp"

namespace cobble {

class CatalogEntries final : public brem_ui::SearchEntrySource {
 public:
  // `uuid`: the active connection's UUID text; `database`: its database label.
  // An entry whose id an earlier one has already is left out, as the other
  // blocks of the index do.
  CatalogEntries(std::string uuid, std::string database, SharedCatalog catalog);

  const std::string& connection_id() const { return uuid_; }
  const std::string& database() const { return database_; }
  const SharedCatalog& catalog() const { return catalog_; }

  size_t size() const override { return items_.size(); }
  void append_search_text(size_t i, std::string& out) const override;
  std::string resource_id(size_t i) const override;
  brem_ui::SearchResult result(size_t i) const override;
  std::optional<size_t> find(std::string_view resource_id) const override;

  // The action resource entry `i` stands for.
  brem_actions::ActionResource resource(size_t i) const;
  // The entry `i` whole, as a list block would hold it.
  brem_ui::SearchEntry entry(size_t i) const;

 private:
  enum Kind : uint8_t { Database, Schema, Relation, Column };
  struct Item {
    uint32_t index;   // schema for Schema, else the relation's place in `tables_`
    uint32_t column;  // Column: the column's place in its relation
    Kind kind;
  };
  struct Place {
    uint32_t schema;
    const TableInfo* table;
  };
  const std::string& schema_name(const Item& it) const;
  const TableInfo& table_of(const Item& it) const { return *tables_[it.index].table; }
  std::vector<brem_actions::ActionSpec> actions_of(const Item& it) const;

  std::string uuid_, database_;
  SharedCatalog catalog_;
  std::vector<Item> items_;
  std::vector<Place> tables_;  // every relation, schema by schema
  // Relations by (schema name, name, place), for finding an id's entry.
  std::vector<uint32_t> by_name_;
  static constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> first_item_;   // per relation: where its items start
  std::vector<uint32_t> schema_item_;  // per schema: its entry, kNone when left out
};

}  // namespace cobble
