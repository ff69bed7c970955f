#include "operations/sql_gate.hpp"

#include <algorithm>
#include <limits>

#include "brem/utf8.hpp"

namespace cobble {
namespace {

bool is_quote(char32_t c) {
  return c == '"' || c == '\'' || c == '`';
}

bool is_ascii_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

// What MySQL lets follow "--" for it to open a comment.
bool is_space_or_control(char32_t c) {
  return c == ' ' || c < 0x20 || c == 0x7F;
}

// Letters of a PostgreSQL identifier or dollar-quote tag.
bool is_pg_ident_start(char32_t c) {
  return is_ascii_letter(c) || c == '_' || c >= 0x80;
}

bool is_pg_ident_char(char32_t c) {
  return is_pg_ident_start(c) || is_digit(c) || c == '$';
}

// The length of a MySQL code marker /*! or /*M! at `i`, else 0.
size_t code_marker_length(const std::u32string& t, size_t i) {
  if (i + 2 >= t.size() || t[i] != '/' || t[i + 1] != '*') return 0;
  if (t[i + 2] == '!') return 3;
  if (t[i + 2] == 'M' && i + 3 < t.size() && t[i + 3] == '!') return 4;
  return 0;
}

// The version of a /*! or /*M! comment whose marker ends before `j`: five
// digits, or six, as MariaDB reads them; none without five.
std::optional<uint32_t> comment_version(const std::u32string& t, size_t j) {
  uint32_t version = 0;
  size_t digits = 0;
  while (digits < 6 && j + digits < t.size() && is_digit(t[j + digits])) {
    version = version * 10 + static_cast<uint32_t>(t[j + digits] - '0');
    ++digits;
  }
  if (digits < 5) return std::nullopt;
  return version;
}

// A MySQL or MariaDB server as far as its comments go: a /*!NNNNN comment
// is code up to the server's version and skipped whole above it, so servers
// of different versions read one text differently.
struct MysqlServer {
  uint32_t version = std::numeric_limits<uint32_t>::max();
  bool mariadb = true;  // MariaDB reads /*M! as /*!; MySQL as a plain comment
};

// Reads one decoded text the way one server does, writing the cleaned text.
class Cleaner {
 public:
  Cleaner(const std::u32string& text, SqlReading reading, MysqlServer server, std::string& out)
      : t_(text), n_(text.size()), reading_(reading), server_(server), out_(out) {}

  void run() {
    size_t i = 0;
    while (i < n_) {
      const char32_t c = t_[i];
      if (is_quote(c)) {
        // A backtick names; only strings take backslash escapes.
        i = skip_quoted(i, mysql() && c != '`');
        out_ += ' ';
      } else if (pg() && (c == 'E' || c == 'e') && at(i + 1) == '\'' && starts_token(i)) {
        i = skip_quoted(i + 1, true);
        out_ += ' ';
      } else if (pg() && c == '$' && starts_token(i) && dollar_tag_end(i)) {
        i = skip_dollar_quoted(i);
        out_ += ' ';
      } else if (opens_line_comment(i)) {
        size_t j = i + (c == '#' ? 1 : 2);
        while (j < n_ && !ends_line_comment(t_[j])) ++j;
        if (j >= n_) return;  // a last-line comment adds nothing
        out_ += ' ';
        i = j + 1;
      } else if (c == '/' && at(i + 1) == '*') {
        const VersionComment comment = mysql() ? version_comment(i) : VersionComment{};
        if (comment.code_marker > 0) {
          // Its words are the server's to run: only the marker is blanked.
          // Inside code a second one is code too; the first */ ends both.
          in_code_ = true;
          out_ += ' ';
          i += comment.code_marker;
          continue;
        }
        bool closed = false;
        const size_t end = block_comment_end(i, comment.skipped ? 2 : pg() ? SIZE_MAX : 1, closed);
        if (!closed) return;  // an unclosed comment hides the rest
        out_ += ' ';
        i = end;
      } else if (in_code_ && c == '*' && at(i + 1) == '/') {
        in_code_ = false;
        out_ += ' ';
        i += 2;
      } else {
        brem::utf8::append(out_, c);
        ++i;
      }
    }
  }

 private:
  bool mysql() const { return reading_ == SqlReading::Mysql; }
  bool pg() const { return reading_ == SqlReading::Postgres; }
  char32_t at(size_t i) const { return i < n_ ? t_[i] : 0; }

  // Past the quoted run that opens at `i`; the end of the text when unclosed.
  size_t skip_quoted(size_t i, bool escapes) const {
    const char32_t q = t_[i];
    size_t j = i + 1;
    for (;;) {
      while (j < n_ && t_[j] != q) j += escapes && t_[j] == '\\' ? 2 : 1;
      if (j >= n_) return n_;
      if (at(j + 1) == q) {  // a doubled quote stands for itself
        j += 2;
        continue;
      }
      return j + 1;
    }
  }

  // Whether the character at `i` begins a PostgreSQL token rather than
  // continuing an identifier (a number or a $1 before it ends there).
  bool starts_token(size_t i) const {
    size_t j = i;
    while (j > 0 && is_pg_ident_char(t_[j - 1])) --j;
    return j == i || !is_pg_ident_start(t_[j]);
  }

  // One past the closing '$' of the tag $…$ that opens at `i`; 0 when the
  // '$' opens none (a parameter such as $1, or a lone '$').
  size_t dollar_tag_end(size_t i) const {
    size_t j = i + 1;
    if (j < n_ && is_pg_ident_start(t_[j])) {
      while (j < n_ && (is_pg_ident_start(t_[j]) || is_digit(t_[j]))) ++j;
    }
    return at(j) == '$' ? j + 1 : 0;
  }

  size_t skip_dollar_quoted(size_t i) const {
    const size_t body = dollar_tag_end(i);
    const std::u32string_view tag(t_.data() + i, body - i);
    const size_t close = std::u32string_view(t_).find(tag, body);
    return close == std::u32string_view::npos ? n_ : close + tag.size();
  }

  bool opens_line_comment(size_t i) const {
    if (mysql() && t_[i] == '#') return true;
    if (t_[i] != '-' || at(i + 1) != '-') return false;
    // MySQL reads 1--1 as 1 - -1; an end of text counts as a control character.
    return !mysql() || i + 2 >= n_ || is_space_or_control(t_[i + 2]);
  }

  bool ends_line_comment(char32_t c) const { return c == '\n' || (pg() && c == '\r'); }

  // How the server reads the /* at `i`: code after a marker /*! or /*M! of
  // `code_marker` characters, a comment skipped whole (a version newer than
  // the server's), or else a plain comment.
  struct VersionComment {
    size_t code_marker = 0;
    bool skipped = false;
  };
  VersionComment version_comment(size_t i) const {
    const size_t marker = code_marker_length(t_, i);
    if (marker == 0 || (marker == 4 && !server_.mariadb)) return {};
    const std::optional<uint32_t> version = comment_version(t_, i + marker);
    if (version && *version > server_.version) return {.skipped = true};
    return {.code_marker = marker};  // the digits stay, a number without words
  }

  // Past the block comment opening at `i`, which holds comments nested
  // `max_depth` deep; `closed` says whether it is closed.
  size_t block_comment_end(size_t i, size_t max_depth, bool& closed) const {
    size_t depth = 1;
    size_t j = i + 2;
    while (j < n_) {
      if (t_[j] == '*' && at(j + 1) == '/') {
        j += 2;
        if (--depth == 0) {
          closed = true;
          return j;
        }
      } else if (depth < max_depth && t_[j] == '/' && at(j + 1) == '*') {
        j += 2;
        ++depth;
      } else {
        ++j;
      }
    }
    closed = false;
    return n_;
  }

  const std::u32string& t_;
  const size_t n_;
  const SqlReading reading_;
  const MysqlServer server_;
  std::string& out_;
  bool in_code_ = false;  // inside MySQL's /*! … */
};

std::u32string decoded(std::string_view sql) {
  // Editor text is valid UTF-8; anything else is read as its repaired form.
  if (!brem::utf8::valid(sql)) return brem::utf8::decode(brem::utf8::sanitize(sql));
  return brem::utf8::decode(sql);
}

std::string clean_decoded(const std::u32string& text, SqlReading reading, size_t bytes,
                          MysqlServer server = {}) {
  std::string out;
  out.reserve(bytes);
  Cleaner(text, reading, server, out).run();
  return out;
}

// More versions than a real text holds; a text with more waits unread.
constexpr size_t kMostCommentVersions = 8;

// The servers that read `text` each their own way: MariaDB and MySQL, each
// newer than every /*!NNNNN version of the text and just older than each
// (wherever it stands, a marker in a quote adds only a reading). Nothing
// when the text holds too many versions to read it every way.
std::optional<std::vector<MysqlServer>> mysql_servers(const std::u32string& text) {
  std::vector<uint32_t> versions;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t marker = code_marker_length(text, i);
    if (marker == 0) continue;
    if (const std::optional<uint32_t> v = comment_version(text, i + marker); v && *v > 0) {
      if (std::find(versions.begin(), versions.end(), *v) == versions.end()) versions.push_back(*v);
      if (versions.size() > kMostCommentVersions) return std::nullopt;
    }
  }
  std::vector<MysqlServer> servers;
  for (bool mariadb : {true, false}) {
    servers.push_back({.mariadb = mariadb});
    for (uint32_t v : versions) servers.push_back({.version = v - 1, .mariadb = mariadb});
  }
  return servers;
}

// The pragmas whose argument in parentheses names what they read.
constexpr std::array<std::string_view, 10> kReadingPragmas = {
    "table_info", "table_xinfo",      "table_list",        "index_info",      "index_xinfo",
    "index_list", "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check"};

// Whether a cleaned PRAGMA text gives its pragma a value in parentheses, as
// "PRAGMA user_version(42)" does; table_info(albums) and its kin only read.
bool pragma_argument_sets(std::string_view cleaned) {
  const size_t open = cleaned.find('(');
  if (open == std::string_view::npos) return false;
  size_t end = open;
  while (end > 0 && (cleaned[end - 1] == ' ' || cleaned[end - 1] == '\t' ||
                     cleaned[end - 1] == '\n' || cleaned[end - 1] == '\r'))
    --end;
  size_t begin = end;
  while (begin > 0 && (is_ascii_letter(static_cast<unsigned char>(cleaned[begin - 1])) ||
                       cleaned[begin - 1] == '_'))
    --begin;
  const std::string name = brem::utf8::ascii_lower(cleaned.substr(begin, end - begin));
  return std::find(kReadingPragmas.begin(), kReadingPragmas.end(), name) == kReadingPragmas.end();
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& words, const std::string& w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

bool cleaned_text_parks(std::string_view sql, const std::string& cleaned) {
  if (count_statements(cleaned) != 1) return true;
  const std::vector<std::string> words = SqlWords(cleaned).collect();
  if (words.empty()) return true;
  const std::string& first = words.front();
  // SET GLOBAL and SET PERSIST change the server for every session, also
  // after other assignments of the same SET ("SET @a = 1, GLOBAL x = 2").
  auto server_wide = [](std::optional<std::string> w) {
    return w && (*w == "GLOBAL" || *w == "PERSIST");
  };
  // MariaDB's SET STATEMENT … FOR runs the statement after FOR, so its first
  // word counts as one that begins the text.
  std::vector<size_t> starts = {0};
  if (first == "SET" && words.size() > 1 && words[1] == "STATEMENT") {
    for (size_t k = 2; k + 1 < words.size(); ++k) {
      if (words[k] == "FOR") starts.push_back(k + 1);
    }
  }
  // EXPLAIN ANALYZE runs the statement it explains, a prepared one too.
  if (first == "EXPLAIN" && std::find(words.begin(), words.end(), "EXECUTE") != words.end()) {
    return true;
  }
  for (size_t k : starts) {
    if (listed(kDestructiveFirstWords, words[k])) return true;
    if (words[k] == "SET" && k + 1 < words.size() && server_wide(words[k + 1])) return true;
  }
  if (first == "SET") {
    for (size_t comma = cleaned.find(','); comma != std::string::npos;
         comma = cleaned.find(',', comma + 1)) {
      if (server_wide(SqlWords(std::string_view(cleaned).substr(comma + 1)).next())) return true;
    }
  }
  // A pragma with a value writes it, whether given after '=' or in
  // parentheses; without one it reads.
  if (first == "PRAGMA" &&
      (sql.find('=') != std::string_view::npos || pragma_argument_sets(cleaned)))
    return true;
  return std::any_of(words.begin(), words.end(),
                     [](const std::string& w) { return listed(kDestructiveWords, w); });
}

}  // namespace

std::string clean_sql(std::string_view sql, SqlReading reading) {
  return clean_decoded(decoded(sql), reading, sql.size());
}

// "a; b;" splits into "a", " b" and an empty piece, which gives 2, so a trailing semicolon adds
// nothing.
size_t count_statements(std::string_view cleaned) {
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t semi = cleaned.find(';', start);
    const std::string_view piece = cleaned.substr(
        start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    if (!brem::utf8::is_blank(piece)) ++count;
    if (semi == std::string_view::npos) return count;
    start = semi + 1;
  }
}

std::optional<std::string> SqlWords::next() {
  while (pos_ < text_.size() && !is_ascii_letter(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  if (pos_ >= text_.size()) return std::nullopt;
  const size_t start = pos_;
  while (pos_ < text_.size() && is_ascii_letter(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  return brem::utf8::ascii_upper(text_.substr(start, pos_ - start));
}

std::vector<std::string> SqlWords::collect() {
  std::vector<std::string> words;
  while (auto w = next()) words.push_back(std::move(*w));
  return words;
}

namespace {

bool decoded_text_parks(std::string_view sql, const std::u32string& text, SqlReading reading) {
  if (reading != SqlReading::Mysql) {
    return cleaned_text_parks(sql, clean_decoded(text, reading, sql.size()));
  }
  const std::optional<std::vector<MysqlServer>> servers = mysql_servers(text);
  if (!servers) return true;
  return std::any_of(servers->begin(), servers->end(), [&](MysqlServer server) {
    return cleaned_text_parks(sql, clean_decoded(text, reading, sql.size(), server));
  });
}

}  // namespace

bool needs_confirmation_when_read_as(std::string_view sql, SqlReading reading) {
  return decoded_text_parks(sql, decoded(sql), reading);
}

bool needs_confirmation(std::string_view sql) {
  const std::u32string text = decoded(sql);
  return std::any_of(kSqlReadings.begin(), kSqlReadings.end(),
                     [&](SqlReading reading) { return decoded_text_parks(sql, text, reading); });
}

}  // namespace cobble
