// How long a cancelled SQLite statement takes to answer: from the window
// thread's cancel_query to the worker's "interrupted" reply.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "worker/worker.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace cobble;

constexpr const char* kLong =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
    "SELECT count(*) FROM c";

// `head_start`: how long the statement runs before the cancel.
void cancel_to_reply(benchmark::State& state, std::chrono::microseconds head_start) {
  WorkerHandle h = WorkerHandle::spawn();
  const ConnectionConfig sample = ConnectionConfig::sample();
  h.send(WorkerRequest::Connect{sample});
  h.wait_pending();
  uint64_t query_id = 0;
  for (auto _ : state) {
    h.send(WorkerRequest::RunQuery{kLong, sample.id, ++query_id});
    if (head_start.count() > 0) std::this_thread::sleep_for(head_start);
    Clock::time_point start;
    do {
      start = Clock::now();
    } while (!h.cancel_query(sample.id, query_id));
    auto replies = h.wait_pending();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto* f = std::get_if<WorkerResponse::QueryFinished>(&replies.at(0).value);
    if (f == nullptr || f->result || f->result.error() != "interrupted") std::abort();
    state.SetIterationTime(seconds);
  }
}

void BM_CancelToReply_WhileRunning(benchmark::State& state) {
  cancel_to_reply(state, std::chrono::milliseconds(20));
}
BENCHMARK(BM_CancelToReply_WhileRunning)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Cancelled as soon as the worker announces the statement, before SQLite may
// have started it.
void BM_CancelToReply_AtStart(benchmark::State& state) {
  cancel_to_reply(state, std::chrono::microseconds(0));
}
BENCHMARK(BM_CancelToReply_AtStart)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
