// Waiting for the worker's answer to the one request a test sent.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <variant>

#include "worker/worker.hpp"

namespace test_support {

// The one pending reply, which must be a T; a failure (and an empty T) otherwise.
template <class T>
T take(cobble::WorkerHandle& worker) {
  auto replies = worker.wait_pending();
  EXPECT_EQ(replies.size(), 1u);
  if (replies.size() != 1 || !std::holds_alternative<T>(replies[0].value)) {
    ADD_FAILURE() << "unexpected reply";
    return T{};
  }
  return std::get<T>(std::move(replies[0].value));
}

}  // namespace test_support
