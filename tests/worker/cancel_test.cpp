/*
 * Checks that a cancel goes through only when the connection id and query id both match the
 * published statement, and that copies of a handle act on one shared connection. An in-memory
 * SQLite connection supplies the handle, and no SQL runs.
 */
#include "worker/cancel.hpp"

#include <gtest/gtest.h>

#include "engine_sqlite/sqlite_connection.hpp"

namespace cobble {
namespace {

TEST(CancelSlot, AnswersOnlyForThePublishedStatement) {
  auto conn = open_sqlite_file(":memory:");
  ASSERT_TRUE(conn);
  const CancelHandle handle{CancelHandle::Sqlite{conn->interrupt_handle()}};
  const brem::Uuid a = brem::Uuid::new_v4(), b = brem::Uuid::new_v4();
  CancelSlot slot;

  EXPECT_FALSE(slot.cancel(a, 1)) << "empty slot";
  slot.publish({handle, a, 1});
  EXPECT_FALSE(slot.cancel(a, 2)) << "other query";
  EXPECT_FALSE(slot.cancel(b, 1)) << "other connection";
  EXPECT_TRUE(slot.cancel(a, 1));
  EXPECT_TRUE(slot.cancel(a, 1)) << "a second cancel is sent too";

  slot.clear(a, 2);  // not the published statement: left alone
  EXPECT_TRUE(slot.cancel(a, 1));
  slot.clear(a, 1);
  EXPECT_FALSE(slot.cancel(a, 1));

  // Statement 3 is never cleared, so a slot that kept a list would still answer for it below.
  slot.publish({handle, a, 3});
  slot.publish({handle, a, 4});  // the next statement replaces it
  EXPECT_FALSE(slot.cancel(a, 3));
  EXPECT_TRUE(slot.cancel(a, 4));
}

TEST(CancelHandle, CopiesActOnTheSameConnection) {
  auto conn = open_sqlite_file(":memory:");
  ASSERT_TRUE(conn);
  const CancelHandle original{CancelHandle::Sqlite{conn->interrupt_handle()}};
  const CancelHandle copy = original;
  original.arm();
  copy.cancel();
  // The request made through the copy is read back from the connection itself, and disarming the
  // original withdraws it.
  EXPECT_TRUE(conn->interrupt_handle()->stop_requested());
  original.disarm();
  EXPECT_FALSE(conn->interrupt_handle()->stop_requested());
}

}  // namespace
}  // namespace cobble
