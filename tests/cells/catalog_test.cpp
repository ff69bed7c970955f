/*
 * Pins how a declared column type maps to a kind, which glyph each kind shows and how relation
 * kinds print. The type table mixes upper and lower case, length suffixes and names that merely
 * resemble one another, so it fixes which kind wins as well as which words are known.
 */
#include "cells/catalog.hpp"

#include <gtest/gtest.h>

namespace cobble {
namespace {

// POINT and INTERVAL are expected to be integers: both contain the letters INT. In the same way
// tinyint(1) is an Integer and not a Bool.
TEST(ColumnKind, FromDeclaredType) {
  struct Case {
    const char* type;
    ColumnKind kind;
  } cases[] = {
      {"INTEGER", ColumnKind::Integer},
      {"bigint", ColumnKind::Integer},
      {"POINT", ColumnKind::Integer},
      {"INTERVAL", ColumnKind::Integer},
      {"tinyint(1)", ColumnKind::Integer},
      {"BOOLEAN", ColumnKind::Bool},
      {"bool", ColumnKind::Bool},
      {"varchar(20)", ColumnKind::Text},
      {"CHARACTER VARYING", ColumnKind::Text},
      {"mediumtext", ColumnKind::Text},
      {"CLOB", ColumnKind::Text},
      {"blob", ColumnKind::Blob},
      {"", ColumnKind::Blob},
      {"REAL", ColumnKind::Real},
      {"float8", ColumnKind::Real},
      {"DOUBLE PRECISION", ColumnKind::Real},
      {"DATE", ColumnKind::Temporal},
      {"DATETIME", ColumnKind::Temporal},
      {"time with time zone", ColumnKind::Temporal},
      {"TIMESTAMP WITH TIME ZONE", ColumnKind::Temporal},
      {"NUMERIC(10,2)", ColumnKind::Numeric},
      {"decimal", ColumnKind::Numeric},
      {"money", ColumnKind::Numeric},
      {"JSON", ColumnKind::Other},
      {"uuid", ColumnKind::Other},
      {"BYTEA", ColumnKind::Other},
      {"VARBINARY(16)", ColumnKind::Other},
      {" ", ColumnKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(ColumnKind::from_declared_type(c.type), c.kind) << c.type;
}

TEST(ColumnKind, Glyphs) {
  // Entries follow the numeric order of ColumnKind::Value, since the loop casts 0 to 7 to the
  // enum. Moving an enumerator means moving its glyph here.
  const char* glyphs[] = {"#", "~", "T", "B", "?", "@", "$", "\xE2\x80\xA2"};
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(ColumnKind(static_cast<ColumnKind::Value>(k)).glyph(), glyphs[k]);
}

TEST(RelationKind, TextForm) {
  EXPECT_EQ(to_string(RelationKind::Table), "Table");
  EXPECT_EQ(to_string(RelationKind::View), "View");
}

}  // namespace
}  // namespace cobble
