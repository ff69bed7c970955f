// Line-at-a-time highlighting. Each line is lexed on its own with the state
// the previous line left open (a block comment or a quoted text), so an
// edit re-lexes from its line onwards and only as far as is painted.
#include <algorithm>
#include <cstring>

#include "brem_ui/widgets/code_editor.hpp"

namespace brem_ui::code {

namespace {

// Upper case, sorted for binary search.
constexpr std::string_view kKeywords[] = {
    "ABORT",
    "ACTION",
    "ADD",
    "AFTER",
    "ALL",
    "ALTER",
    "ALWAYS",
    "ANALYZE",
    "AND",
    "ANY",
    "AS",
    "ASC",
    "ATTACH",
    "AUTOINCREMENT",
    "AUTO_INCREMENT",
    "BEFORE",
    "BEGIN",
    "BETWEEN",
    "BY",
    "CASCADE",
    "CASE",
    "CAST",
    "CHECK",
    "COLLATE",
    "COLUMN",
    "COMMIT",
    "CONFLICT",
    "CONSTRAINT",
    "COPY",
    "CREATE",
    "CROSS",
    "CURRENT",
    "CURRENT_DATE",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "DATABASE",
    "DEALLOCATE",
    "DECLARE",
    "DEFAULT",
    "DEFERRABLE",
    "DEFERRED",
    "DELETE",
    "DESC",
    "DESCRIBE",
    "DETACH",
    "DISTINCT",
    "DISTINCTROW",
    "DO",
    "DROP",
    "EACH",
    "ELSE",
    "END",
    "ESCAPE",
    "EXCEPT",
    "EXCLUDE",
    "EXCLUSIVE",
    "EXECUTE",
    "EXISTS",
    "EXPLAIN",
    "FALSE",
    "FETCH",
    "FILTER",
    "FIRST",
    "FOLLOWING",
    "FOR",
    "FOREIGN",
    "FROM",
    "FULL",
    "FUNCTION",
    "GENERATED",
    "GLOB",
    "GRANT",
    "GROUP",
    "GROUPS",
    "HAVING",
    "IF",
    "IGNORE",
    "ILIKE",
    "IMMEDIATE",
    "IN",
    "INDEX",
    "INDEXED",
    "INITIALLY",
    "INNER",
    "INSERT",
    "INSTEAD",
    "INTERSECT",
    "INTERVAL",
    "INTO",
    "IS",
    "ISNULL",
    "JOIN",
    "KEY",
    "LAST",
    "LATERAL",
    "LEFT",
    "LIKE",
    "LIMIT",
    "LOCK",
    "MATCH",
    "MATERIALIZED",
    "MERGE",
    "NATURAL",
    "NO",
    "NOT",
    "NOTHING",
    "NOTNULL",
    "NULL",
    "NULLS",
    "OF",
    "OFFSET",
    "ON",
    "ONLY",
    "OR",
    "ORDER",
    "OTHERS",
    "OUTER",
    "OVER",
    "PARTITION",
    "PLAN",
    "PRAGMA",
    "PRECEDING",
    "PREPARE",
    "PRIMARY",
    "PROCEDURE",
    "QUERY",
    "RAISE",
    "RANGE",
    "RECURSIVE",
    "REFERENCES",
    "REGEXP",
    "REINDEX",
    "RELEASE",
    "RENAME",
    "REPLACE",
    "RESTRICT",
    "RETURNING",
    "REVOKE",
    "RIGHT",
    "ROLLBACK",
    "ROW",
    "ROWS",
    "SAVEPOINT",
    "SCHEMA",
    "SELECT",
    "SEQUENCE",
    "SET",
    "SHOW",
    "SOME",
    "STRAIGHT_JOIN",
    "TABLE",
    "TEMP",
    "TEMPORARY",
    "THEN",
    "TIES",
    "TO",
    "TRANSACTION",
    "TRIGGER",
    "TRUE",
    "TRUNCATE",
    "UNBOUNDED",
    "UNION",
    "UNIQUE",
    "UPDATE",
    "USE",
    "USING",
    "VACUUM",
    "VALUES",
    "VIEW",
    "VIRTUAL",
    "WHEN",
    "WHERE",
    "WINDOW",
    "WITH",
    "WITHOUT",
    "ZEROFILL",
};

// Strictly ascending, so a duplicate fails as well as a misplaced word. The order is by byte: '_'
// (0x5F) sorts after the capital letters, which is why AUTOINCREMENT stands before AUTO_INCREMENT.
constexpr bool sorted_keywords() {
  for (size_t i = 1; i < std::size(kKeywords); ++i)
    if (!(kKeywords[i - 1] < kKeywords[i])) return false;
  return true;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Bytes from 0x80 up count as letters, so a UTF-8 name such as "größe" stays one word without
// being decoded.
bool ident_start(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80;
}
bool ident_part(char c) {
  return ident_start(c) || is_digit(c) || c == '$';
}

// Answers where the number starting at `i` ends. `i` must be on a digit, or on a dot with a digit
// after it. A hex prefix counts only with a hex digit behind it: "0x1F" is taken whole, while
// "0xg" ends after the 0 and leaves "xg" to be lexed as a word.
size_t number_end(std::string_view line, size_t i) {
  size_t n = line.size();
  if (line[i] == '0' && i + 2 < n && (line[i + 1] == 'x' || line[i + 1] == 'X') &&
      is_hex(line[i + 2])) {
    i += 2;
    while (i < n && is_hex(line[i])) ++i;
    return i;
  }
  while (i < n && is_digit(line[i])) ++i;
  if (i < n && line[i] == '.') {
    ++i;
    while (i < n && is_digit(line[i])) ++i;
  }
  if (i < n && (line[i] == 'e' || line[i] == 'E')) {
    // `j` tries the exponent and `i` moves on only once a digit is found, so "1.5e-3" is one
    // number but "2em" ends after the 2.
    size_t j = i + 1;
    if (j < n && (line[j] == '+' || line[j] == '-')) ++j;
    if (j < n && is_digit(line[j])) {
      i = j;
      while (i < n && is_digit(line[i])) ++i;
    }
  }
  return i;
}

LexState quote_state(char q) {
  return q == '\'' ? LexState::SingleQuote : q == '"' ? LexState::DoubleQuote : LexState::Backtick;
}
char state_quote(LexState s) {
  return s == LexState::SingleQuote ? '\'' : s == LexState::DoubleQuote ? '"' : '`';
}
TokenKind quote_kind(char q) {
  return q == '\'' ? TokenKind::String : TokenKind::QuotedName;
}

// Neighbours of one kind separated only by spaces become one token: fewer,
// longer runs to shape and draw.
void push(std::vector<Token>& out, std::string_view line, Token t) {
  // Tokens must arrive in order of place, since only the last one is looked at. An empty gap joins
  // as well: "f (" becomes one Plain token from 0 to 3. A tab in the gap keeps the two apart.
  if (!out.empty() && out.back().kind == t.kind) {
    bool spaces_only = true;
    for (size_t k = out.back().end; k < t.start; ++k)
      if (line[k] != ' ') spaces_only = false;
    if (spaces_only) {
      out.back().end = t.end;
      return;
    }
  }
  out.push_back(t);
}

}  // namespace

static_assert(sorted_keywords(), "keywords must stay sorted");

// Folds ASCII letters to upper case in a small buffer on the stack, so looking up a word allocates
// nothing. Words of 24 bytes or more are turned down before the copy, as they would not fit; the
// longest keyword, CURRENT_TIMESTAMP, has 17.
bool is_sql_keyword(std::string_view word) {
  char buf[24];
  if (word.empty() || word.size() >= sizeof buf) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    buf[i] = c;
  }
  std::string_view up(buf, word.size());
  return std::binary_search(std::begin(kKeywords), std::end(kKeywords), up);
}

// Lexes a whole line. `state` goes in as what the line before left open and comes out as what this
// one leaves open, so lines must be passed in order.
std::vector<Token> lex_line(Language language, std::string_view line, LexState& state) {
  std::vector<Token> out;
  state = lex_span(language, line, LexPoint{0, state}, line.size(), &out).state;
  return out;
}

// The lexer proper. `from` must be the line's start with the state carried into it, or a point
// that an earlier call gave for the same text. It goes on to the first place at or after `until`
// where it could resume, so the point returned may lie past `until`: a number, a short word or a
// run of operators is finished first. With a null `out` the tokens are dropped and just the point
// is worked out, which is how marks are made.
LexPoint lex_span(Language language, std::string_view line, LexPoint from, size_t until,
                  std::vector<Token>* out) {
  const size_t n = line.size();
  size_t i = std::min(from.at, n);
  // Kept between the start and the line's end: a target behind `from` emits nothing, and one past
  // the end stops at the end.
  until = std::max(std::min(until, n), i);
  auto emit = [&](size_t s, size_t e, TokenKind k) {
    if (out && e > s) push(*out, line, {s, e, k});
  };
  if (language != Language::Sql) {
    emit(i, until, TokenKind::Plain);
    return {until, LexState::Normal};
  }

  // Scans a quoted text or a block comment whose opening is before `k`.
  // Every step starts where the scan could pick up again, so it may stop at
  // the first step at or after `until`. Answers the end of the token (past
  // its closing) or where it stopped; `stopped` tells which.
  auto scan_open = [&](size_t k, LexState open, bool& stopped) {
    stopped = false;
    if (open == LexState::BlockComment) {
      for (; k < n; ++k) {
        // Tested before the character is read, so a stop can fall on the '*' of a closing but not
        // between it and the '/', where the next call would miss the end of the comment.
        if (k >= until) {
          stopped = true;
          return k;
        }
        if (line[k] == '*' && k + 1 < n && line[k + 1] == '/') return k + 2;
      }
    } else {
      char q = state_quote(open);
      for (; k < n; ++k) {
        if (k >= until) {
          stopped = true;
          return k;
        }
        if (line[k] != q) continue;
        // A doubled quote stands for one quote inside the text. Both are passed in one step: in
        // 'it''s' the scan goes from 3 to 5. A stop between them would make the next call take the
        // second one for the closing.
        if (k + 1 < n && line[k + 1] == q) {
          ++k;
          continue;
        }
        return k + 1;
      }
    }
    stopped = true;  // the line ended inside
    return n;
  };
  // An identifier from `k`; long ones (never keywords) may stop inside.
  constexpr size_t kLongestKeyword = 24;
  auto scan_word = [&](size_t start, size_t k, bool& stopped) {
    stopped = false;
    // A word is cut only after at least 24 bytes with more to come, a length is_sql_keyword turns
    // down anyway. So a word in pieces is Plain throughout, and a shorter one is read whole even
    // when it crosses `until`.
    size_t cut = std::max(until, start + kLongestKeyword);
    while (k < n && ident_part(line[k])) {
      if (k >= cut) {
        stopped = true;
        return k;
      }
      ++k;
    }
    return k;
  };

  // Carry on with what is open at `from`.
  if (from.line_comment) {
    emit(i, until, TokenKind::Comment);
    // The flag is dropped at the line's end, because such a comment does not run on into the next
    // line.
    return {until, LexState::Normal, until < n};
  }
  if (from.long_word) {
    bool stopped;
    // The word's real start is not kept, and 0 will do: the place is already 24 bytes or more into
    // the line, so `until` alone decides the cut.
    size_t end = scan_word(0, i, stopped);
    emit(i, end, TokenKind::Plain);
    if (stopped) return {end, LexState::Normal, false, true};
    i = end;
  } else if (from.state != LexState::Normal) {
    bool stopped;
    size_t end = scan_open(i, from.state, stopped);
    emit(i, end,
         from.state == LexState::BlockComment ? TokenKind::Comment
                                              : quote_kind(state_quote(from.state)));
    // Reached at the line's end too, which is how an open comment or text is handed to the next
    // line.
    if (stopped) return {end, from.state};
    i = end;
  }

  while (i < n) {
    // Asked between tokens, where nothing is open, so the plain Normal state is enough to resume
    // from.
    if (i >= until) return {i, LexState::Normal};
    char c = line[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < n && line[i + 1] == '-') {
      // Takes both dashes even when `until` falls between them; the second dash alone would not be
      // known as a comment.
      size_t stop = std::max(until, i + 2);
      if (stop >= n) {
        emit(i, n, TokenKind::Comment);
        return {n, LexState::Normal};
      }
      emit(i, stop, TokenKind::Comment);
      return {stop, LexState::Normal, true};
    }
    if (c == '/' && i + 1 < n && line[i + 1] == '*') {
      bool stopped;
      size_t end = scan_open(i + 2, LexState::BlockComment, stopped);
      emit(i, end, TokenKind::Comment);
      if (stopped) return {end, LexState::BlockComment};
      i = end;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      bool stopped;
      size_t end = scan_open(i + 1, quote_state(c), stopped);
      emit(i, end, quote_kind(c));
      if (stopped) return {end, quote_state(c)};
      i = end;
      continue;
    }
    // Comes before the operators so that ".5" is a number, while the dot in "t.id" is punctuation.
    if (is_digit(c) || (c == '.' && i + 1 < n && is_digit(line[i + 1]))) {
      size_t end = number_end(line, i);
      emit(i, end, TokenKind::Number);
      i = end;
      continue;
    }
    if (ident_start(c)) {
      bool stopped;
      size_t end = scan_word(i, i + 1, stopped);
      if (stopped) {
        emit(i, end, TokenKind::Plain);
        return {end, LexState::Normal, false, true};
      }
      // Judged on the whole word: "order" is a Keyword, "orders" and "order_id" are Plain.
      TokenKind k = is_sql_keyword(line.substr(i, end - i)) ? TokenKind::Keyword : TokenKind::Plain;
      emit(i, end, k);
      i = end;
      continue;
    }
    // Operators and punctuation: a run up to the next character that starts
    // something else.
    size_t end = i + 1;
    // The first character is taken without a test, so the loop always moves on. The breaks mirror
    // the token starts above, and a new kind of token needs one here as well, or a run would
    // swallow its start: in "+--x" the run is the "+" alone.
    while (end < n) {
      char d = line[end];
      if (is_space(d) || ident_start(d) || is_digit(d) || d == '\'' || d == '"' || d == '`') break;
      if ((d == '-' && end + 1 < n && line[end + 1] == '-') ||
          (d == '/' && end + 1 < n && line[end + 1] == '*'))
        break;
      if (d == '.' && end + 1 < n && is_digit(line[end + 1])) break;
      ++end;
    }
    emit(i, end, TokenKind::Plain);
    i = end;
  }
  return {n, LexState::Normal};
}

}  // namespace brem_ui::code
