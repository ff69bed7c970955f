/*
 * Scans SQL as plain text to decide whether it can run at once. needs_confirmation passes the text
 * through clean_sql first, then counts statements and collects words from the result alone. That
 * order matters: a semicolon or a word such as DROP inside a quoted run or comment would otherwise
 * be counted.
 */
#include "operations/sql_gate.hpp"

#include <algorithm>

#include "brem/utf8.hpp"

namespace cobble {
namespace {

bool is_quote(char32_t c) {
  return c == '"' || c == '\'' || c == '`';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string clean_sql(std::string_view sql) {
  // Editor text is valid UTF-8; anything else is read as its repaired form.
  std::string repaired;
  if (!brem::utf8::valid(sql)) {
    repaired = brem::utf8::sanitize(sql);
    sql = repaired;
  }
  const std::u32string text = brem::utf8::decode(sql);
  const size_t n = text.size();
  std::string out;
  // The output can't outgrow this: a character is either copied or swallowed into a run that
  // leaves at most one space.
  out.reserve(sql.size());
  size_t i = 0;
  while (i < n) {
    const char32_t c = text[i];
    if (is_quote(c)) {
      // For 'it''s' the scan stops at the second quote, jumps over the doubled pair and ends past
      // the last quote, so the whole literal is one run.
      size_t j = i + 1;
      for (;;) {
        while (j < n && text[j] != c) ++j;
        if (j >= n) break;                    // unclosed: runs to the end
        if (j + 1 < n && text[j + 1] == c) {  // a doubled quote stands for itself
          j += 2;
          continue;
        }
        ++j;  // past the closing quote
        break;
      }
      // The space keeps neighbours apart: SELECT'x'FROM must give two words, not SELECTFROM.
      out += ' ';
      i = j;
    } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      size_t j = i + 2;
      while (j < n && text[j] != '\n') ++j;
      if (j >= n) break;  // a last-line comment adds nothing
      out += ' ';
      i = j + 1;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t j = i + 2;
      while (j + 1 < n && !(text[j] == '*' && text[j + 1] == '/')) ++j;
      if (j + 1 >= n) break;  // an unclosed comment hides the rest
      out += ' ';
      i = j + 2;
    } else {
      brem::utf8::append(out, c);
      ++i;
    }
  }
  return out;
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

// Digits and underscores end a word too: update_log2 yields UPDATE, then LOG.
std::optional<std::string> SqlWords::next() {
  while (pos_ < text_.size() && !is_ascii_letter(text_[pos_])) ++pos_;
  if (pos_ >= text_.size()) return std::nullopt;
  const size_t start = pos_;
  while (pos_ < text_.size() && is_ascii_letter(text_[pos_])) ++pos_;
  return brem::utf8::ascii_upper(text_.substr(start, pos_ - start));
}

std::vector<std::string> SqlWords::collect() {
  std::vector<std::string> words;
  while (auto w = next()) words.push_back(std::move(*w));
  return words;
}

bool needs_confirmation(std::string_view sql) {
  const std::string cleaned = clean_sql(sql);
  if (count_statements(cleaned) != 1) return true;
  const std::vector<std::string> words = SqlWords(cleaned).collect();
  if (words.empty()) return true;
  if (words.front() == "WITH") return true;
  return std::any_of(words.begin(), words.end(), [](const std::string& w) {
    return std::find(kDestructiveWords.begin(), kDestructiveWords.end(), w) !=
           kDestructiveWords.end();
  });
}

}  // namespace cobble
