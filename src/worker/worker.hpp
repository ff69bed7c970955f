// The "db-worker" thread, which owns the live connection and runs every engine
// call, and the window thread's handle on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "brem/channel.hpp"
#include "brem/uuid.hpp"
#include "worker/cancel.hpp"
#include "worker/protocol.hpp"

namespace cobble {

// Window thread only. Move-only; dropping it puts Shutdown behind the queued
// requests and waits for the thread, so everything already sent is answered
// and a running statement finishes first (cancel it to shorten the wait).
class WorkerHandle {
 public:
  // Starts the thread; a thread that cannot be started stops the program.
  static WorkerHandle spawn();

  WorkerHandle(WorkerHandle&& other) noexcept;
  WorkerHandle& operator=(WorkerHandle&& other) noexcept;
  WorkerHandle(const WorkerHandle&) = delete;
  WorkerHandle& operator=(const WorkerHandle&) = delete;
  ~WorkerHandle();

  // Never blocks. A request the ended worker refuses is dropped silently.
  void send(WorkerRequest request);
  // Blocks until every request sent so far is answered (or the worker has ended).
  std::vector<WorkerResponse> wait_pending();
  // The replies already arrived, without blocking.
  std::vector<WorkerResponse> poll_replies();
  // Stops the running statement only when it is exactly this one; true when a
  // cancel was started. Its reply still comes, usually with the engine's error.
  bool cancel_query(const brem::Uuid& connection_id, uint64_t query_id);
  // Requests sent whose reply has not been taken yet.
  uint64_t pending() const { return pending_; }
  // Puts Shutdown behind the queued requests and waits for the thread until
  // `deadline`; true when it ended. A worker still busy then (on a server
  // that stopped answering) is left to finish on its own: it shares nothing
  // with the handle but the channels and the cancel slot, which outlive
  // either side. The handle is empty afterwards.
  bool stop_by(std::chrono::steady_clock::time_point deadline);

 private:
  WorkerHandle() = default;
  void stop();

  brem::Sender<WorkerRequest> requests_;
  brem::Receiver<WorkerResponse> replies_;
  std::shared_ptr<CancelSlot> cancel_slot_;
  std::thread thread_;
  uint64_t pending_ = 0;
};

// The body of the worker thread: serves requests one at a time until Shutdown,
// a closed request channel or a reply nobody receives.
void worker_loop(brem::Receiver<WorkerRequest> requests, brem::Sender<WorkerResponse> replies,
                 std::shared_ptr<CancelSlot> cancel_slot);

}  // namespace cobble
