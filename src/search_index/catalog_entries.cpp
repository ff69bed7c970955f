/*
 * Turns one catalog into a flat list of small index records without duplicate ids, and produces
 * ids, texts, results and actions from them on request. The constructor lays the items out in
 * catalog order and builds the lookup tables beside them; nothing changes them later. resource_id
 * writes an entry's id as a prefix and hex path segments, and find reads such an id back to the
 * entry's position, so the two must agree on prefixes, segment order and segment counts. The items
 * hold positions in the catalog kept in catalog_, not copies of its strings.
 */
#include "search_index/catalog_entries.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "actions/cobble_operation.hpp"
#include "brem/hex.hpp"
#include "search_index/search_index.hpp"

namespace cobble {

namespace {

constexpr std::string_view kSource = "Database";

// The segments of a path id after `prefix`, decoded; none when it is not one.
std::optional<std::vector<std::string>> segments_of(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  id.remove_prefix(prefix.size());
  std::vector<std::string> out;
  while (!id.empty()) {
    // After the prefix the id must end or go on with '/', so "databases/61" is not taken for a
    // "database" id. A '/' with nothing behind it yields an empty segment, which keeps an empty
    // name distinct from a missing one.
    if (id.front() != '/') return std::nullopt;
    id.remove_prefix(1);
    const size_t end = std::min(id.find('/'), id.size());
    // Two digits make one byte; with an odd count the loop below would read id[i + 1] beyond the
    // segment.
    if (end % 2 != 0) return std::nullopt;
    std::string segment;
    segment.reserve(end / 2);
    for (size_t i = 0; i < end; i += 2) {
      const int hi = brem::hex::digit_value(id[i]), lo = brem::hex::digit_value(id[i + 1]);
      // Ids are written in lower case only.
      if (hi < 0 || lo < 0 || (id[i] >= 'A' && id[i] <= 'F') ||
          (id[i + 1] >= 'A' && id[i + 1] <= 'F'))
        return std::nullopt;
      segment.push_back(static_cast<char>(hi * 16 + lo));
    }
    out.push_back(std::move(segment));
    id.remove_prefix(end);
  }
  return out;
}

// The standard library has no hash for a pair. The hashed views point into the catalog, and the
// set using them ends with the constructor.
struct PairHash {
  size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
    return std::hash<std::string_view>{}(p.first) * 31 + std::hash<std::string_view>{}(p.second);
  }
};

}  // namespace

CatalogEntries::CatalogEntries(std::string uuid, std::string database, SharedCatalog catalog)
    : uuid_(std::move(uuid)), database_(std::move(database)), catalog_(std::move(catalog)) {
  // Read through the member, since the parameter `catalog` has been moved from. tables_ will hold
  // pointers into this catalog, so it has to live as long as they do.
  const Catalog& schemas = catalog_.schemas();
  // An upper bound, since duplicates are left out below: one schema with two tables of three
  // columns each gives 1 + 1 + 2 + 6 = 10.
  size_t count = 1, relations = 0;
  for (const SchemaInfo& s : schemas) {
    count += 1 + s.tables.size();
    relations += s.tables.size();
    for (const TableInfo& t : s.tables) count += t.columns.size();
  }
  items_.reserve(count);
  tables_.reserve(relations);
  first_item_.reserve(relations);
  schema_item_.reserve(schemas.size());
  items_.push_back({0, 0, Database});

  // An id is taken by the first entry that has it: a schema by its name, a
  // relation by its schema's and its own, a column by those and its own.
  std::unordered_set<std::string_view> schema_names;
  std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> relation_names;
  relation_names.reserve(relations);
  std::vector<uint32_t> seen_before;  // earlier relations of the same names
  for (uint32_t s = 0; s < schemas.size(); ++s) {
    const SchemaInfo& schema = schemas[s];
    const bool schema_fresh = schema_names.insert(schema.name).second;
    // Every schema gets a slot, fresh or not, so that schema_item_ can be indexed by the schema's
    // place in the catalog.
    schema_item_.push_back(schema_fresh ? static_cast<uint32_t>(items_.size()) : kNone);
    if (schema_fresh) items_.push_back({s, 0, Schema});
    for (const TableInfo& table : schema.tables) {
      const auto t = static_cast<uint32_t>(tables_.size());
      // A relation whose names are taken still gets a place, because it may have columns the
      // earlier one lacks. With main.t (a, b) followed by another main.t (b, c), the items are the
      // relation, a, b and c, and c points at the second place.
      tables_.push_back({s, &table});
      // Taken before the relation's own item is added, so its range starts with that item, or with
      // its first new column when the relation is a duplicate.
      first_item_.push_back(static_cast<uint32_t>(items_.size()));
      const bool relation_fresh = relation_names.insert({schema.name, table.name}).second;
      if (relation_fresh) items_.push_back({t, 0, Relation});
      seen_before.clear();
      if (!relation_fresh) {
        for (uint32_t k = 0; k < t; ++k)
          if (tables_[k].table->name == table.name &&
              schemas[tables_[k].schema].name == schema.name)
            seen_before.push_back(k);
      }
      const auto& columns = table.columns;
      for (uint32_t c = 0; c < columns.size(); ++c) {
        bool fresh = true;
        for (uint32_t d = 0; d < c && fresh; ++d) fresh = columns[d].name != columns[c].name;
        for (uint32_t k : seen_before) {
          for (const ColumnInfo& other : tables_[k].table->columns)
            fresh = fresh && other.name != columns[c].name;
        }
        if (fresh) items_.push_back({t, c, Column});
      }
    }
  }
  items_.shrink_to_fit();
  by_name_.resize(tables_.size());
  for (uint32_t t = 0; t < by_name_.size(); ++t) by_name_[t] = t;
  auto key = [&](uint32_t t) {
    return std::tuple(std::string_view(schemas[tables_[t].schema].name),
                      std::string_view(tables_[t].table->name), t);
  };
  // The place is the last key because std::sort does not keep equal elements in order, and find
  // relies on relations of the same names standing in catalog order.
  std::sort(by_name_.begin(), by_name_.end(),
            [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
}

// Not for the Database item: its index 0 would be taken for a place in tables_, which is empty for
// a catalog without relations. The callers deal with that kind first.
const std::string& CatalogEntries::schema_name(const Item& it) const {
  const uint32_t s = it.kind == Schema ? it.index : tables_[it.index].schema;
  return catalog_[s].name;
}

void CatalogEntries::append_search_text(size_t i, std::string& out) const {
  const Item& it = items_[i];
  switch (it.kind) {
    case Database:
      out += database_;
      return;
    case Schema:
      out += schema_name(it);
      return;
    case Relation: {
      const TableInfo& t = table_of(it);
      out.append(schema_name(it)).append(" ").append(t.name).append(" ").append(to_string(t.kind));
      return;
    }
    case Column: {
      const TableInfo& t = table_of(it);
      const ColumnInfo& c = t.columns[it.column];
      out.append(schema_name(it)).append(" ").append(t.name).append(" ").append(c.name);
      out.append(" ").append(c.data_type);
      return;
    }
  }
}

// The connection's UUID is the first segment, so equal names under two connections give different
// ids. A database or schema id has two segments, a relation's three and a column's four; find
// checks the same counts.
std::string CatalogEntries::resource_id(size_t i) const {
  const Item& it = items_[i];
  std::string id;
  switch (it.kind) {
    case Database:
      id = "database";
      break;
    case Schema:
      id = "schema";
      break;
    case Relation:
      id = "relation";
      break;
    case Column:
      id = "column";
      break;
  }
  append_path_segment(id, uuid_);
  if (it.kind == Database) {
    append_path_segment(id, database_);
    return id;
  }
  append_path_segment(id, schema_name(it));
  if (it.kind == Schema) return id;
  append_path_segment(id, table_of(it).name);
  if (it.kind == Column) append_path_segment(id, table_of(it).columns[it.column].name);
  return id;
}

// The action named in each address has to be one that actions_of offers for the same item: "focus"
// for the database and schemas, "browse" for relations and columns.
brem_ui::SearchResult CatalogEntries::result(size_t i) const {
  const Item& it = items_[i];
  const std::string id = resource_id(i);
  auto made = [&](std::string title, std::string_view action, std::string detail) {
    return brem_ui::SearchResult(std::move(title), std::string(kSource),
                                 brem_actions::ActionAddress{id, std::string(action)},
                                 std::move(detail));
  };
  switch (it.kind) {
    case Database:
      return made(database_, "focus", "Active database");
    case Schema:
      return made(schema_name(it), "focus", "Schema in " + database_);
    case Relation:
      return made(table_of(it).name, "browse", schema_name(it) + "." + table_of(it).name);
    case Column: {
      const ColumnInfo& c = table_of(it).columns[it.column];
      return made(c.name, "browse",
                  schema_name(it) + "." + table_of(it).name + " \xC2\xB7 " + c.data_type);
    }
  }
  return {};
}

std::vector<brem_actions::ActionSpec> CatalogEntries::actions_of(const Item& it) const {
  std::vector<brem_actions::ActionSpec> out;
  // For the database the operation carries no schema, for a schema its name. An action whose spec
  // cannot be made is left out, so the list may be empty.
  if (it.kind == Database || it.kind == Schema) {
    std::optional<std::string> schema;
    if (it.kind == Schema) schema = schema_name(it);
    if (auto focus = operation_spec("focus", it.kind == Database ? "Show database" : "Show schema",
                                    2, CobbleOperation::FocusCatalog{uuid_, std::move(schema)}))
      out.push_back(std::move(*focus));
    return out;
  }
  // Each column offers its table's actions.
  if (auto browse =
          operation_spec("browse", "Browse rows", 1,
                         CobbleOperation::BrowseTable{uuid_, schema_name(it), table_of(it).name})) {
    browse->prominence = 0;
    out.push_back(std::move(*browse));
  }
  return out;
}

brem_actions::ActionResource CatalogEntries::resource(size_t i) const {
  const Item& it = items_[i];
  std::string kind, label;
  switch (it.kind) {
    case Database:
      kind = "database.database";
      label = database_;
      break;
    case Schema:
      kind = "database.schema";
      label = schema_name(it);
      break;
    case Relation:
      // Tables and views share the id prefix "relation" and are told apart here, so a table
      // replaced by a view of the same name keeps its id.
      kind = table_of(it).kind == RelationKind::View ? "database.view" : "database.table";
      label = table_of(it).name;
      break;
    case Column:
      kind = "database.column";
      label = table_of(it).columns[it.column].name;
      break;
  }
  brem_actions::ActionResource r(resource_id(i), std::move(kind), std::move(label));
  r.actions = actions_of(it);
  return r;
}

brem_ui::SearchEntry CatalogEntries::entry(size_t i) const {
  brem_ui::SearchEntry e;
  e.resource_id = resource_id(i);
  append_search_text(i, e.search_text);
  e.result = result(i);
  return e;
}

// Undoes resource_id without building the ids of the entries: it decodes the segments, checks the
// connection and looks the names up. Another connection's id, an unknown name or a wrong segment
// count gives none.
std::optional<size_t> CatalogEntries::find(std::string_view id) const {
  const Catalog& schemas = catalog_.schemas();
  if (auto seg = segments_of(id, "database")) {
    if (seg->size() == 2 && (*seg)[0] == uuid_ && (*seg)[1] == database_) return 0;
    return std::nullopt;
  }
  if (auto seg = segments_of(id, "schema")) {
    if (seg->size() != 2 || (*seg)[0] != uuid_) return std::nullopt;
    // A repeated schema name is marked kNone, so the entry returned is the one the constructor
    // kept.
    for (size_t s = 0; s < schemas.size(); ++s)
      if (schemas[s].name == (*seg)[1] && schema_item_[s] != kNone) return schema_item_[s];
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> seg;
  Kind kind = Relation;
  if ((seg = segments_of(id, "relation"))) {
    if (seg->size() != 3) return std::nullopt;
  } else if ((seg = segments_of(id, "column"))) {
    if (seg->size() != 4) return std::nullopt;
    kind = Column;
  } else {
    return std::nullopt;
  }
  if ((*seg)[0] != uuid_) return std::nullopt;
  const std::pair<std::string_view, std::string_view> names((*seg)[1], (*seg)[2]);
  auto names_of = [&](uint32_t t) {
    return std::pair(std::string_view(schemas[tables_[t].schema].name),
                     std::string_view(tables_[t].table->name));
  };
  // The relations of these names in catalog order; the first item of one of
  // them with this id is its entry, since items are in catalog order too.
  auto at = std::lower_bound(by_name_.begin(), by_name_.end(), names,
                             [&](uint32_t t, const auto& k) { return names_of(t) < k; });
  // The search above compares names without the place, so the loop starts at the first relation of
  // these names and goes on through its duplicates, where a column the first one lacks may be.
  for (; at != by_name_.end() && names_of(*at) == names; ++at) {
    const uint32_t t = *at;
    // The last relation has no successor, so its range ends with the items. A range can also take
    // in the Schema item of the schema that follows, which the kind test passes over.
    const size_t end = t + 1 < first_item_.size() ? first_item_[t + 1] : items_.size();
    for (size_t p = first_item_[t]; p < end; ++p) {
      const Item& it = items_[p];
      if (it.kind != kind || it.index != t) continue;
      if (kind == Relation || tables_[t].table->columns[it.column].name == (*seg)[3]) return p;
    }
  }
  return std::nullopt;
}

}  // namespace cobble
