#include "actions/db_action.hpp"

#include "actions/payload_json.hpp"
#include "brem/fatal.hpp"

namespace cobble {
namespace {

using payload::Fields;
using payload::FieldSpec;
using payload::FieldType;
using payload::text;
using payload::VariantSpec;

constexpr FieldType T = FieldType::Text;

// Eight fields whose positions are used as indices in from_fields(); the port is number 4 and the
// only one that is not text.
constexpr FieldSpec kAdd[] = {
    {"id", T},       {"name", T}, {"engine", T},   {"host", T}, {"port", FieldType::U32},
    {"database", T}, {"user", T}, {"file_path", T}};
// Serves both removals, which need nothing but the id.
constexpr FieldSpec kIdOnly[] = {{"id", T}};
constexpr FieldSpec kRename[] = {{"id", T}, {"name", T}};
constexpr FieldSpec kSave[] = {{"id", T}, {"name", T}, {"sql", T}};

// Declaration order: the JSON names and the order listed in errors.
constexpr VariantSpec kVariants[] = {
    {"AddConnection", kAdd}, {"RemoveConnection", kIdOnly}, {"RenameConnection", kRename},
    {"SaveQuery", kSave},    {"RemoveQuery", kIdOnly},
};
constexpr payload::EnumSpec kSpec{"DbAction", kVariants};

Fields fields_of(const DbAction::Variant& value) {
  Fields f;
  // Selects the row of kVariants, so the rows have to follow the order of the alternatives.
  f.variant = value.index();
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        auto& out = f.values;
        if constexpr (std::is_same_v<A, DbAction::AddConnection>) {
          // The port is widened because field values hold numbers as uint64_t; from_fields()
          // narrows it again.
          out = {a.id, a.name, a.engine, a.host, uint64_t{a.port}, a.database, a.user, a.file_path};
        } else if constexpr (std::is_same_v<A, DbAction::RenameConnection>) {
          out = {a.id, a.name};
        } else if constexpr (std::is_same_v<A, DbAction::SaveQuery>) {
          out = {a.id, a.name, a.sql};
        } else {
          // Covers both removals. A new action with more fields needs its own branch, or only its
          // id would be written.
          out = {a.id};
        }
      },
      value);
  return f;
}

DbAction from_fields(const Fields& f) {
  const auto& v = f.values;
  switch (f.variant) {
    case 0:
      return DbAction::AddConnection{text(v[0]),
                                     text(v[1]),
                                     text(v[2]),
                                     text(v[3]),
                                     static_cast<uint32_t>(payload::number(v[4])),
                                     text(v[5]),
                                     text(v[6]),
                                     text(v[7])};
    case 1:
      return DbAction::RemoveConnection{text(v[0])};
    case 2:
      return DbAction::RenameConnection{text(v[0]), text(v[1])};
    case 3:
      return DbAction::SaveQuery{text(v[0]), text(v[1]), text(v[2])};
    default:
      return DbAction::RemoveQuery{text(v[0])};
  }
}

constexpr payload::Form<DbAction> kForm{kDbActionAddress, kSpec, fields_of, from_fields};

}  // namespace

// The engine travels as its key and the id as text. from_fields() takes both as they stand, so a
// decoded action has not had them checked against known engines or the id format.
DbAction DbAction::add_connection(const ConnectionConfig& c) {
  return AddConnection{c.id.to_string(), c.name,     std::string(c.engine.key()),
                       c.host,           c.port,     c.database,
                       c.user,           c.file_path};
}

DbAction DbAction::remove_connection(const brem::Uuid& id) {
  return RemoveConnection{id.to_string()};
}

// The name is taken by value and moved on, so a caller that passes a temporary avoids a copy.
DbAction DbAction::rename_connection(const brem::Uuid& id, std::string name) {
  return RenameConnection{id.to_string(), std::move(name)};
}

DbAction DbAction::save_query(const brem::Uuid& id, std::string name, std::string sql) {
  return SaveQuery{id.to_string(), std::move(name), std::move(sql)};
}

DbAction DbAction::remove_query(const brem::Uuid& id) {
  return RemoveQuery{id.to_string()};
}

std::string_view DbAction::variant_name() const {
  return kForm.variant_name(*this);
}

brem_actions::Json DbAction::to_json_value() const {
  return kForm.to_json_value(*this);
}

std::string DbAction::to_json() const {
  return kForm.to_json(*this);
}

brem::Expected<DbAction, std::string> DbAction::from_json(std::string_view text) {
  return kForm.from_json(text);
}

brem_actions::EncodedAction DbAction::encode() const {
  // Texts that are not UTF-8 are written repaired, so this cannot fail; the
  // guard stays for any other surprise of the JSON library.
  try {
    return kForm.encode(*this);
  } catch (...) {
    brem::fatal("DbAction is always serializable");
  }
}

std::string DbAction::debug_text() const {
  return kForm.debug_text(*this);
}

// Has to run on a registry before it can decode actions sent to this address. The decoder captures
// nothing, so it may outlive this call.
void register_db_action(brem_actions::ActionRegistry& registry) {
  registry.register_decoder(
      std::string(kDbActionAddress),
      [](std::string_view bytes)
          -> brem::Expected<std::unique_ptr<brem_actions::Action>, brem_actions::ActionError> {
        // A failure is wrapped together with the address, so the error tells which action could
        // not be decoded as well as why.
        auto action = DbAction::from_json(bytes);
        if (!action)
          return brem::unexpected(brem_actions::ActionError::decode(std::string(kDbActionAddress),
                                                                    std::move(action).error()));
        // The action is moved to the heap and handed over through its base type; the caller owns
        // it.
        return std::unique_ptr<brem_actions::Action>(
            std::make_unique<DbAction>(std::move(*action)));
      });
}

}  // namespace cobble
