// The destructive-statement gate: a cheap lexical test, not a parser, that
// says whether SQL typed in the editor may run at once or must first be
// confirmed. It blanks quoted runs and comments, counts statements and looks
// for words that change data, schema or privileges.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cobble {

inline constexpr std::array<std::string_view, 11> kDestructiveWords = {
    "ALTER",    "CREATE", "DELETE", "DROP",  "INSERT", "REPLACE",
    "TRUNCATE", "UPDATE", "MERGE",  "GRANT", "REVOKE"};

// The text with every quoted run ('…', "…", `…`, a doubled quote standing for
// itself) and every comment (-- to the line feed, /* … */) turned into one
// space; an unclosed quote or comment hides the rest of the text (a quote
// then still leaves its space).
std::string clean_sql(std::string_view sql);

// Pieces between ';' that hold more than white space.
size_t count_statements(std::string_view cleaned);

// The maximal runs of ASCII letters of a text, upper-cased, one at a time;
// everything else separates them.
class SqlWords {
 public:
  explicit SqlWords(std::string_view text) : text_(text) {}
  std::optional<std::string> next();
  std::vector<std::string> collect();

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// True when the SQL must wait for confirmation: not exactly one statement, a
// statement without words, a first word WITH or any destructive word.
bool needs_confirmation(std::string_view sql);

}  // namespace cobble
