// Quoting a name (schema, table, index) into SQL the engines build themselves.
// Every engine quotes the same way and differs only in the quote character:
// '"' for SQLite and PostgreSQL, '`' for MySQL.
#pragma once

#include <string>
#include <string_view>

namespace cobble {

// `name` inside `quote` characters, with every `quote` inside it doubled, so
// that no name can end the identifier early.
std::string quote_identifier(std::string_view name, char quote);

}  // namespace cobble
