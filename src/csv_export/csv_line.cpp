/*
 * Builds CSV text in memory. Both csv_line and csv_escape_field go through append_escaped, so a
 * field looks the same alone or in a line.
 */
#include "csv_export/csv_line.hpp"

namespace cobble {

namespace {

// Spreadsheets evaluate a cell whose text starts with one of these, even
// after leading blanks or control characters.
bool starts_formula(std::string_view field) {
  size_t i = 0;
  while (i < field.size()) {
    // Unsigned, because where char is signed, UTF-8 bytes from 0x80 up would be negative and pass
    // for blanks.
    unsigned char c = static_cast<unsigned char>(field[i]);
    if (c > 0x20 && c != 0x7F) break;
    ++i;
  }
  if (i == field.size()) return false;
  char c = field[i];
  return c == '=' || c == '+' || c == '-' || c == '@';
}

void append_escaped(std::string& out, std::string_view field) {
  out.push_back('"');
  if (starts_formula(field)) out.push_back('\'');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

std::string csv_escape_field(std::string_view field) {
  std::string out;
  out.reserve(field.size() + 3);
  append_escaped(out, field);
  return out;
}

std::vector<std::string> csv_escape_fields(const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  out.reserve(fields.size());
  for (const auto& f : fields) out.push_back(csv_escape_field(f));
  return out;
}

std::vector<std::string> row_display_texts(const Row& row) {
  std::vector<std::string> out;
  out.reserve(row.size());
  for (const auto& cell : row) out.push_back(cell.display());
  return out;
}

std::string csv_line(const std::vector<std::string>& fields) {
  size_t size = 1;
  // Room for two quotes, an apostrophe and a comma; the initial 1 is the line feed. "ab" and "=1"
  // reserve 13 and use 11. Doubled quotes aren't counted, so such lines may grow the string
  // further.
  for (const auto& f : fields) size += f.size() + 4;
  std::string line;
  line.reserve(size);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line.push_back(',');
    append_escaped(line, fields[i]);
  }
  line.push_back('\n');
  return line;
}

}  // namespace cobble
