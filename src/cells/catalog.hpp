// The catalog every engine reads: schemas, their tables and views, columns,
// foreign keys and indexes; and the category of a declared column type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cobble {

enum class RelationKind : uint8_t { Table = 0, View = 1 };
// "Table" or "View".
std::string_view to_string(RelationKind kind);

// The category of a declared column type, drawn as one glyph.
struct ColumnKind {
  enum Value : uint8_t {
    Integer = 0,
    Real = 1,
    Text = 2,
    Blob = 3,
    Bool = 4,
    Temporal = 5,
    Numeric = 6,
    Other = 7,
  };
  Value value = Other;

  constexpr ColumnKind() = default;
  constexpr ColumnKind(Value v) : value(v) {}
  constexpr operator Value() const { return value; }

  static ColumnKind from_declared_type(std::string_view declared_type);
  // "#", "~", "T", "B", "?", "@", "$" or "•".
  std::string_view glyph() const;
};

struct ColumnInfo {
  std::string name;
  std::string data_type;  // exactly as the engine's catalog reports it
  std::optional<std::string> default_value;
  bool not_null = false;
  bool primary_key = false;
  ColumnKind kind = ColumnKind::Other;
  bool operator==(const ColumnInfo&) const = default;
};

struct ForeignKeyInfo {
  std::string column;
  std::string ref_table;
  std::string ref_column;
  bool operator==(const ForeignKeyInfo&) const = default;
};

struct IndexInfo {
  std::string name;
  bool unique = false;
  std::vector<std::string> columns;
  bool operator==(const IndexInfo&) const = default;
};

struct TableInfo {
  std::string name;
  RelationKind kind = RelationKind::Table;
  std::optional<int64_t> row_count;  // absent for views and when counting failed
  std::vector<ColumnInfo> columns;
  std::vector<ForeignKeyInfo> foreign_keys;
  std::vector<IndexInfo> indexes;

  // The columns whose primary-key flag is set, in column order; they point
  // into `columns`.
  std::vector<const ColumnInfo*> primary_key_columns() const;

  bool operator==(const TableInfo&) const = default;
};

struct SchemaInfo {
  std::string name;
  std::vector<TableInfo> tables;
  bool operator==(const SchemaInfo&) const = default;
};

using Catalog = std::vector<SchemaInfo>;

// Gives back the room every list of the catalog holds beyond its elements.
void shrink_to_fit(Catalog& catalog);

// A catalog that several holders read at once: copies share one immutable
// list of schemas, so handing a large catalog to another thread costs a
// reference count, and whichever holder lets go last frees it. `edit` gives a
// private copy to change (copied only while it is shared). Reading never
// copies, so the window thread can keep a catalog another thread indexes.
class SharedCatalog {
 public:
  SharedCatalog() = default;
  SharedCatalog(Catalog schemas);  // NOLINT(google-explicit-constructor): a catalog is one
  SharedCatalog(std::initializer_list<SchemaInfo> schemas) : SharedCatalog(Catalog(schemas)) {}

  const Catalog& schemas() const { return data_ ? *data_ : none(); }
  operator const Catalog&() const { return schemas(); }  // NOLINT(google-explicit-constructor)

  size_t size() const { return schemas().size(); }
  bool empty() const { return schemas().empty(); }
  Catalog::const_iterator begin() const { return schemas().begin(); }
  Catalog::const_iterator end() const { return schemas().end(); }
  const SchemaInfo& operator[](size_t i) const { return schemas()[i]; }
  const SchemaInfo& front() const { return schemas().front(); }
  const SchemaInfo& back() const { return schemas().back(); }
  const SchemaInfo& at(size_t i) const { return schemas().at(i); }
  // Lets go of the schemas: the catalog is empty.
  void clear() { data_.reset(); }

  // The schemas to change in place, no longer shared with any other holder.
  Catalog& edit();
  // Whether both hold the very same list (not merely an equal one).
  bool same_as(const SharedCatalog& other) const { return data_ == other.data_; }

  bool operator==(const SharedCatalog& other) const {
    return same_as(other) || schemas() == other.schemas();
  }

 private:
  static const Catalog& none();
  std::shared_ptr<Catalog> data_;  // never changed while shared
};

}  // namespace cobble
