#include "connection_form/connection_modal.hpp"

#include <gtest/gtest.h>

namespace cobble {
namespace {

TEST(ConnectionModal, OpeningAgainForgetsTheEngineChosenBefore) {
  ConnectionModal form;
  EXPECT_FALSE(form.is_open);
  form.open();
  form.engine = EngineKind::Sqlite;
  form.is_open = false;
  form.open();
  EXPECT_TRUE(form.is_open);
  EXPECT_EQ(form.engine, EngineKind::Postgres);
}

}  // namespace
}  // namespace cobble
