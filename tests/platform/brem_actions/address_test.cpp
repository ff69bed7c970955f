/*
 * Round-trips action addresses through their link text, then checks which texts are refused as
 * links, how an operation binding compares address and kind, and what invocation ids and poll
 * outcomes report. Tables of literals run through one loop each, and no state passes between the
 * tests.
 */
#include <gtest/gtest.h>

#include "brem_actions/action.hpp"
#include "brem_actions/operation.hpp"

namespace brem_actions {
namespace {

TEST(ActionAddress, AnyTextSurvivesTheLink) {
  // The explicit length 12 in the fifth case keeps its NUL byte, where a plain literal would end.
  const ActionAddress cases[] = {
      {"database", "query"},
      {"connection:3f1c0e6e-7d62-4a51-9a0b-8f6f2c1d9e20", "connect"},
      {"relation/6162/37", "browse"},  // slashes inside the resource id
      {"a b%c?d#e", "x/y"},
      {std::string("db.table:s\0t", 12), "\xC3\xA9"},
      {"", ""},
  };
  for (const auto& a : cases) {
    std::string link = a.encode();
    EXPECT_EQ(link.rfind("brem-action:", 0), 0u) << link;
    EXPECT_EQ(link.find(' '), std::string::npos) << link;
    auto back = ActionAddress::decode(link);
    // A failed decode has to stop the test here, because the next line dereferences the result.
    ASSERT_TRUE(back) << link;
    EXPECT_EQ(*back, a) << link;
  }
  EXPECT_EQ((ActionAddress{"saved-query:1", "run"}.encode()), "brem-action:saved-query:1/run");
}

TEST(ActionAddress, DecodeRefusesOtherTexts) {
  // A slash within a part has to arrive escaped, so a/b/c has one separator too many. An escape
  // needs two hex digits, the decoded bytes must be UTF-8, which FF is not, and the prefix is
  // case-sensitive.
  for (const char* link :
       {"", "database/query", "brem-action:database", "brem-action:a/b/c", "brem-action:a%2/b",
        "brem-action:a%zz/b", "brem-action:a b/c", "brem-action:%FF/b", "BREM-ACTION:a/b"})
    EXPECT_FALSE(ActionAddress::decode(link)) << link;
}

TEST(OperationBinding, KindMatchesByNamespace) {
  // A kind matches when it is equal or continues with a dot: database.workspace passes, databases
  // does not. The address must be equal too.
  OperationBinding b{"cobble.operation", "database"};
  struct Case {
    const char* address;
    const char* kind;
    bool match;
  } cases[] = {
      {"cobble.operation", "database", true},
      {"cobble.operation", "database.workspace", true},
      {"cobble.operation", "database.connection", true},
      {"cobble.operation", "databases", false},
      {"cobble.operation", "data", false},
      {"cobble.operation", "other.database", false},
      {"cobble.action", "database.workspace", false},
  };
  for (const auto& c : cases) EXPECT_EQ(b.matches(c.address, c.kind), c.match) << c.kind;
}

TEST(InvocationId, RandomAndPrintable) {
  InvocationId a = InvocationId::random(), b = InvocationId::random();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.to_string().size(), 32u);
  EXPECT_EQ(InvocationId{}.to_string(), std::string(32, '0'));
  EXPECT_EQ(static_cast<uint8_t>(ExecutionMode::Immediate), 2);
  EXPECT_FALSE(PollOutcome::pending().is_final());
  EXPECT_TRUE(PollOutcome::cancel_requested("x", a).is_final());
}

}  // namespace
}  // namespace brem_actions
