/*
 * Checks that quoting wraps a name in the chosen character and doubles that character inside it.
 * Other quote marks pass through: a`b'c is only wrapped when the quote is a double quote.
 */
#include "cells/sql_identifier.hpp"

#include <gtest/gtest.h>

namespace cobble {
namespace {

TEST(SqlIdentifier, QuotesAndDoublesOnlyTheQuoteCharacter) {
  struct Case {
    const char* name;
    char quote;
    const char* quoted;
  } cases[] = {
      {"albums", '"', "\"albums\""},
      {"we\"ird", '"', "\"we\"\"ird\""},
      {"", '"', "\"\""},
      {"\"\"", '"', "\"\"\"\"\"\""},
      {"a`b'c", '"', "\"a`b'c\""},
      {"we`ird", '`', "`we``ird`"},
      {"``", '`', "``````"},
      {"say \"hi\"", '`', "`say \"hi\"`"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_identifier(c.name, c.quote), c.quoted) << c.name;
}

}  // namespace
}  // namespace cobble
