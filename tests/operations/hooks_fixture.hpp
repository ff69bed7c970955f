// The demo workspace in a headless driver, for the operation hooks and the
// CSV export: the toolkit's answers, the file portal's scripted answers and
// a folder for the exported files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "brem_ui/services/portal.hpp"
#include "support/app_fixture.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace cobble::testing_support {

using brem_actions::ExecuteOutcome;
using brem_actions::ExecutionMode;
using brem_actions::InvocationId;
using brem_actions::PollOutcome;
using brem_actions::StartOutcome;

inline constexpr auto kTracked = ExecutionMode::Tracked;
inline constexpr auto kImmediate = ExecutionMode::Immediate;

// Long enough to be running when the test looks, and cancellable.
inline constexpr const char* kSlowQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
    "SELECT count(*) FROM c";

class DemoHooks : public CleanEnvironment {
 protected:
  void SetUp() override {
    CleanEnvironment::SetUp();
    driver = launch();
    driver->frame();
  }

  CobbleApp& app() { return app_of(*driver); }
  std::string sample_id() { return app().session.connections.at(0).id.to_string(); }

  brem_ui::portal::ScriptedBackend& portal() {
    auto* service = driver->runtime().service<brem_ui::portal::PortalService>();
    return *service->scripted();
  }

  StartOutcome start(const CobbleOperation& op, ExecutionMode mode = kTracked,
                     const InvocationId& id = InvocationId::random()) {
    return app().start_operation(id, mode, kOperationAddress, op.to_json());
  }

  // Polls until the operation reports its end.
  PollOutcome finish(const InvocationId& id) {
    PollOutcome out = PollOutcome::pending();
    test_support::eventually([&] {
      out = app().poll_operation(id, false);
      return out.is_final();
    });
    return out;
  }

  // Frames until no export destination is being chosen.
  void frames_until_export_done() {
    test_support::eventually([&] {
      if (!app().csv_pick) return true;
      driver->frame();
      return false;
    });
  }

  CobbleOperation export_op() {
    return CobbleOperation::ExportCsv{sample_id(), app().session.result_generation};
  }

  std::unique_ptr<brem_ui::headless::Driver> driver;
  test_support::TempDir dir;
};

}  // namespace cobble::testing_support
