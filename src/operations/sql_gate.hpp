// The destructive-statement gate: a cheap lexical test, not a parser, that
// says whether SQL typed in the editor may run at once or must first be
// confirmed. It blanks quoted runs and comments, counts statements and looks
// for words that change data, schema, files, privileges or the server.
//
// Servers do not agree on what is quoted and what is a comment, and a
// statement hidden from the gate by one server's rules runs unseen. So the
// text is read three ways, the gate's own plain way and the ways MySQL and
// PostgreSQL read it, whatever engine is active, and it waits when any
// reading says it must: a reading foreign to the server can only ask once
// too often, never let a statement through.
//
// Window thread; no state, no failures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cobble {

// Words that park the text wherever they stand.
inline constexpr std::array<std::string_view, 12> kDestructiveWords = {
    "ALTER",    "CREATE", "DELETE", "DROP",  "INSERT", "REPLACE",
    "TRUNCATE", "UPDATE", "MERGE",  "GRANT", "REVOKE", "INTO"};

// Words that park the text when they begin it; anywhere else they are plain
// (a column such as call_count).
inline constexpr std::array<std::string_view, 19> kDestructiveFirstWords = {
    "WITH", "RENAME", "COPY", "LOAD", "CALL", "DO", "ATTACH", "DETACH", "VACUUM", "COMMENT",
    "SHUTDOWN", "KILL", "REINDEX", "CLUSTER", "REFRESH", "IMPORT", "LOCK", "REASSIGN",
    // Runs a prepared or dynamic statement whose text the gate never sees.
    "EXECUTE"};

enum class SqlReading : uint8_t {
  // Quotes ' " ` with a doubled quote standing for itself; -- to the line
  // feed and /* */ comments that do not nest; a backslash means nothing.
  Plain,
  // As MySQL and MariaDB read it: a backslash escapes the next character in
  // '…' and "…"; # opens a line comment, -- only before white space or a
  // control character; /*! and /*M! open code whose words count, up to */,
  // except that a server older than a /*!NNNNN comment's version skips it
  // whole (one comment may nest in it), and MySQL reads /*M! as a comment.
  // The text is read as by MariaDB and by MySQL, each newer than all its
  // versions and just older than each (a text with more than a few
  // versions waits).
  Mysql,
  // As PostgreSQL reads it: block comments nest; E'…' takes backslash
  // escapes; $tag$…$tag$ is a quoted run; -- runs to a line feed or a
  // carriage return.
  Postgres,
};

inline constexpr std::array<SqlReading, 3> kSqlReadings = {SqlReading::Plain, SqlReading::Mysql,
                                                           SqlReading::Postgres};

// The text as `reading` reads it, with every quoted run and every comment
// turned into one space; an unclosed quote or comment hides the rest of the
// text (a quote then still leaves its space). MySQL's is the newest MariaDB's.
std::string clean_sql(std::string_view sql, SqlReading reading = SqlReading::Plain);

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

// One reading's verdict: true when, read that way, the text is not exactly
// one statement, has no word, begins with a first word above (or SET GLOBAL,
// SET PERSIST, or PRAGMA with an '=' in the text or a value in parentheses,
// the reading ones such as table_info(t) apart; after MariaDB's SET
// STATEMENT … FOR the statement that follows FOR begins it too) or holds a
// destructive word.
bool needs_confirmation_when_read_as(std::string_view sql, SqlReading reading);

// True when the SQL must wait for confirmation: any reading says so.
bool needs_confirmation(std::string_view sql);

}  // namespace cobble
