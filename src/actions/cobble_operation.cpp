#include "actions/cobble_operation.hpp"

#include "actions/payload_json.hpp"

namespace cobble {
namespace {

using payload::Fields;
using payload::FieldSpec;
using payload::FieldType;
using payload::number;
using payload::text;
using payload::VariantSpec;

constexpr FieldType T = FieldType::Text;
constexpr FieldType G = FieldType::U64;

// The position of a field here is its index in Fields::values, so reordering a list means changing
// fields_of() and from_fields() as well.
constexpr FieldSpec kFocus[] = {{"connection_id", T}, {"schema", FieldType::OptionalText}};
// Shared by ShowResult and ExportCsv, which differ in name only.
constexpr FieldSpec kShow[] = {{"connection_id", T}, {"result_generation", G}};
constexpr FieldSpec kHistory[] = {{"connection_id", T}, {"generation", G}};
constexpr FieldSpec kRun[] = {{"connection_id", T}, {"sql", T}};
constexpr FieldSpec kConnect[] = {{"connection_id", T}};
constexpr FieldSpec kBrowse[] = {{"connection_id", T}, {"schema", T}, {"table", T}};

// Declaration order: the JSON names and the order listed in errors.
constexpr VariantSpec kVariants[] = {
    {"FocusCatalog", kFocus}, {"ShowResult", kShow}, {"RunHistory", kHistory},
    {"RunQuery", kRun},       {"Connect", kConnect}, {"BrowseTable", kBrowse},
    {"ExportCsv", kShow},
};
constexpr payload::EnumSpec kSpec{"CobbleOperation", kVariants};

Fields fields_of(const CobbleOperation::Variant& value) {
  using Op = CobbleOperation;
  Fields f;
  // The variant's index doubles as the row number in kVariants.
  f.variant = value.index();
  std::visit(
      [&](const auto& o) {
        using O = std::decay_t<decltype(o)>;
        auto& out = f.values;
        if constexpr (std::is_same_v<O, Op::FocusCatalog>) {
          out = {o.connection_id, o.schema};
        } else if constexpr (std::is_same_v<O, Op::ShowResult> ||
                             std::is_same_v<O, Op::ExportCsv>) {
          out = {o.connection_id, o.result_generation};
        } else if constexpr (std::is_same_v<O, Op::RunHistory>) {
          out = {o.connection_id, o.generation};
        } else if constexpr (std::is_same_v<O, Op::RunQuery>) {
          out = {o.connection_id, o.sql};
        } else if constexpr (std::is_same_v<O, Op::BrowseTable>) {
          out = {o.connection_id, o.schema, o.table};
        } else {
          // Connect ends up here, and so would a new alternative without a branch of its own,
          // losing its other fields silently.
          out = {o.connection_id};
        }
      },
      value);
  return f;
}

CobbleOperation from_fields(const Fields& f) {
  using Op = CobbleOperation;
  const auto& v = f.values;
  switch (f.variant) {
    case 0:
      return Op::FocusCatalog{text(v[0]), payload::optional_text(v[1])};
    case 1:
      return Op::ShowResult{text(v[0]), number(v[1])};
    case 2:
      return Op::RunHistory{text(v[0]), number(v[1])};
    case 3:
      return Op::RunQuery{text(v[0]), text(v[1])};
    case 4:
      return Op::Connect{text(v[0])};
    case 5:
      return Op::BrowseTable{text(v[0]), text(v[1]), text(v[2])};
    default:
      return Op::ExportCsv{text(v[0]), number(v[1])};
  }
}

constexpr payload::Form<CobbleOperation> kForm{kOperationAddress, kSpec, fields_of, from_fields};

}  // namespace

std::string_view CobbleOperation::variant_name() const {
  return kForm.variant_name(*this);
}

const std::string& CobbleOperation::connection_id() const {
  // The explicit return type matters: with a deduced one the lambda would return a copy and the
  // caller would get a dangling reference.
  return std::visit([](const auto& o) -> const std::string& { return o.connection_id; }, value);
}

brem_actions::Json CobbleOperation::to_json_value() const {
  return kForm.to_json_value(*this);
}

std::string CobbleOperation::to_json() const {
  return kForm.to_json(*this);
}

brem::Expected<CobbleOperation, std::string> CobbleOperation::from_json(std::string_view text) {
  return kForm.from_json(text);
}

brem_actions::EncodedAction CobbleOperation::encode() const {
  return kForm.encode(*this);
}

}  // namespace cobble
