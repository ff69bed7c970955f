/*
 * Runs the thread that owns the database connection, and the handle through which the window
 * thread talks to it. Requests travel over one channel and are handled one at a time, so replies
 * come back over the second channel in the same order. A cancel goes around the queue through the
 * shared slot, because the worker reads no request while a statement runs. The handle counts the
 * replies it is still owed, and ending it means sending Shutdown and then joining or detaching the
 * thread.
 */
#include "worker/worker.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "brem/fatal.hpp"
#include "brem/overloaded.hpp"
#include "brem/thread.hpp"
#include "worker/live_connection.hpp"

namespace cobble {
namespace {

using Reply = WorkerResponse;

Reply connect(std::optional<LiveConnection>& live, const WorkerRequest::Connect& req) {
  const brem::Uuid id = req.config.id;
  std::string name = req.config.name;
  // The previous connection stays open until the new one is ready.
  auto opened = open_live_connection(req.config);
  if (!opened) {
    // A failed connect drops the previous connection too, so that queries after it answer "No live
    // connection" instead of running on the old database.
    live.reset();
    return Reply::ConnectFailed{id, std::move(name), std::move(opened).error()};
  }
  auto catalog = opened->load_catalog();
  // Replaces and thereby closes the previous connection. This happens before the catalog result is
  // looked at, so a connection whose catalog could not be read is still kept.
  live = std::move(*opened);
  if (!catalog) return Reply::Connected{id, std::move(name), Catalog{}, std::move(catalog).error()};
  return Reply::Connected{id, std::move(name), std::move(*catalog)};
}

Reply run_query(std::optional<LiveConnection>& live, CancelSlot& slot,
                const WorkerRequest::RunQuery& req) {
  if (!live) {
    return Reply::QueryFinished{req.connection_id, req.query_id,
                                brem::unexpected(std::string("No live connection")), std::nullopt};
  }
  // Whatever connection_id says, the live connection runs it: the window side
  // drops replies for connections that are no longer active.
  CancelHandle handle = live->cancel_handle();
  // Armed before it is published: once the slot holds the handle, a cancel may come at any moment
  // and must find it armed.
  handle.arm();
  slot.publish({handle, req.connection_id, req.query_id});
  auto result = live->run_sql(req.sql);
  // Clearing the slot alone would not be enough: CancelSlot::cancel copies the handle and acts on
  // it after releasing the lock, so a cancel may still arrive after the clear.
  handle.disarm();
  slot.clear(req.connection_id, req.query_id);

  std::optional<Catalog> catalog;
  // A statement without rows may have changed the tables, so the catalog is read again. If that
  // fails, the query's own result stands and the reply simply carries no catalog.
  if (result && !result->returns_rows) {
    if (auto fresh = live->load_catalog()) catalog = std::move(*fresh);
  }
  return Reply::QueryFinished{req.connection_id, req.query_id, std::move(result),
                              std::move(catalog)};
}

// Nothing is published in the cancel slot here, so cancel_query answers false while a page is
// loading. The reply repeats schema, table and offset to tell which page it holds.
Reply browse(std::optional<LiveConnection>& live, const WorkerRequest::BrowseTable& req) {
  brem::Expected<QueryResult, std::string> result =
      live ? live->browse_table(req.schema, req.table, req.limit, req.offset)
           : brem::unexpected(std::string("No live connection"));
  return Reply::TablePage{req.connection_id, req.schema, req.table, req.offset, std::move(result)};
}

}  // namespace

// Runs until Shutdown arrives, the request channel ends, or a reply can no longer be delivered.
void worker_loop(brem::Receiver<WorkerRequest> requests, brem::Sender<WorkerResponse> replies,
                 std::shared_ptr<CancelSlot> cancel_slot) {
  std::optional<LiveConnection> live;
  for (;;) {
    std::optional<WorkerRequest> request = requests.recv();
    if (!request) break;
    std::optional<Reply> reply = std::visit(
        brem::Overloaded{
            [&](const WorkerRequest::Connect& r) -> std::optional<Reply> {
              return connect(live, r);
            },
            [&](const WorkerRequest::RunQuery& r) -> std::optional<Reply> {
              return run_query(live, *cancel_slot, r);
            },
            [&](const WorkerRequest::BrowseTable& r) -> std::optional<Reply> {
              return browse(live, r);
            },
            [&](const WorkerRequest::Disconnect& r) -> std::optional<Reply> {
              live.reset();
              return Reply::Disconnected{r.connection_id};
            },
            [](const WorkerRequest::Shutdown&) -> std::optional<Reply> { return std::nullopt; },
        },
        request->value);
    // An empty reply stands for Shutdown, the one request that gets none.
    if (!reply || !replies.send(std::move(*reply))) break;
  }
  // Closed in this order: once the window side sees the replies end, new
  // requests are already refused.
  live.reset();
  requests = brem::Receiver<WorkerRequest>();
  cancel_slot.reset();
  // Dropped last, after the connection is closed: stop_by takes the end of this channel as the
  // sign that the worker is done.
  replies = brem::Sender<WorkerResponse>();
}

WorkerHandle WorkerHandle::spawn() {
  auto [request_tx, request_rx] = brem::channel<WorkerRequest>();
  auto [reply_tx, reply_rx] = brem::channel<WorkerResponse>();
  auto slot = std::make_shared<CancelSlot>();

  // The thread body must be copyable, the channel ends are not: they travel boxed.
  struct WorkerEnds {
    brem::Receiver<WorkerRequest> requests;
    brem::Sender<WorkerResponse> replies;
    std::shared_ptr<CancelSlot> slot;
  };
  auto ends =
      std::make_shared<WorkerEnds>(WorkerEnds{std::move(request_rx), std::move(reply_tx), slot});
  auto thread = brem::spawn_named("db-worker", [ends] {
    // Moved out of the box so that worker_loop owns the ends and can close them in its own order.
    worker_loop(std::move(ends->requests), std::move(ends->replies), std::move(ends->slot));
  });
  if (!thread) brem::fatal("spawn db worker thread", thread.error());

  WorkerHandle h;
  h.requests_ = std::move(request_tx);
  h.replies_ = std::move(reply_rx);
  h.cancel_slot_ = std::move(slot);
  h.thread_ = std::move(*thread);
  return h;
}

WorkerHandle::WorkerHandle(WorkerHandle&& other) noexcept
    : requests_(std::move(other.requests_)),
      replies_(std::move(other.replies_)),
      cancel_slot_(std::move(other.cancel_slot_)),
      thread_(std::move(other.thread_)),
      pending_(std::exchange(other.pending_, 0)) {}

// The worker this handle already runs is stopped and joined before its channels are replaced, so
// the assignment can block as long as stop() does.
WorkerHandle& WorkerHandle::operator=(WorkerHandle&& other) noexcept {
  if (this != &other) {
    stop();
    requests_ = std::move(other.requests_);
    replies_ = std::move(other.replies_);
    cancel_slot_ = std::move(other.cancel_slot_);
    thread_ = std::move(other.thread_);
    pending_ = std::exchange(other.pending_, 0);
  }
  return *this;
}

WorkerHandle::~WorkerHandle() {
  stop();
}

// Blocks until the worker has handled what was queued before Shutdown, including a statement now
// running; it cancels nothing. A handle without a joinable thread returns at once, so the
// destructor may follow an earlier stop.
void WorkerHandle::stop() {
  if (!thread_.joinable()) return;
  // Straight onto the channel, not through send(): Shutdown has no reply to count.
  (void)requests_.send(WorkerRequest::Shutdown{});
  thread_.join();
  requests_ = brem::Sender<WorkerRequest>();
  replies_ = brem::Receiver<WorkerResponse>();
  cancel_slot_.reset();
  pending_ = 0;
}

// Like stop(), but waits no longer than the deadline for the worker to end; true when it ended in
// time.
bool WorkerHandle::stop_by(std::chrono::steady_clock::time_point deadline) {
  if (!thread_.joinable()) return true;
  (void)requests_.send(WorkerRequest::Shutdown{});
  // The worker lets go of the reply channel as it ends; replies still on
  // their way are dropped with the handle.
  bool ended = false;
  for (;;) {
    // Worked out anew for each reply, so a stream of replies cannot extend the wait: with 500 ms
    // to go and a reply after 200 ms, the next wait is at most 300 ms.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    auto next = replies_.recv_timeout(left);
    if (std::holds_alternative<brem::TryDisconnected>(next)) {
      ended = true;
      break;
    }
    if (std::holds_alternative<brem::TryEmpty>(next)) break;  // the deadline passed
  }
  // After the channel has ended, join waits only for the thread's last steps. A detached worker
  // can carry on without this handle, as it owns its channel ends and shares the slot.
  if (ended)
    thread_.join();
  else
    thread_.detach();
  requests_ = brem::Sender<WorkerRequest>();
  replies_ = brem::Receiver<WorkerResponse>();
  cancel_slot_.reset();
  pending_ = 0;
  return ended;
}

void WorkerHandle::send(WorkerRequest request) {
  ++pending_;
  // Counted first and taken back when the channel refuses the request, since no reply will come
  // for it.
  if (!requests_.send(std::move(request)) && pending_ > 0) --pending_;
}

// Blocks for the replies owed at entry. With 3 owed and a worker that ends after 2, it returns
// those 2 and leaves the count at 0.
std::vector<WorkerResponse> WorkerHandle::wait_pending() {
  const uint64_t n = pending_;
  std::vector<WorkerResponse> out;
  for (uint64_t received = 0; received < n;) {
    std::optional<WorkerResponse> reply = replies_.recv();
    if (!reply) {
      pending_ = 0;  // the worker has ended: nothing more will come
      break;
    }
    ++received;
    pending_ = n - received;
    out.push_back(std::move(*reply));
  }
  return out;
}

// Never waits: an empty channel and an ended one both finish the loop, and the caller gets what
// had arrived, oldest first.
std::vector<WorkerResponse> WorkerHandle::poll_replies() {
  std::vector<WorkerResponse> out;
  for (;;) {
    auto next = replies_.try_recv();
    auto* reply = std::get_if<WorkerResponse>(&next);
    if (reply == nullptr) break;
    // The count is unsigned; the test keeps it from wrapping below zero.
    if (pending_ > 0) --pending_;
    out.push_back(std::move(*reply));
  }
  return out;
}

// False after a stop, and for a query still waiting in the queue, which will run later all the
// same. A cancelled query still sends its QueryFinished, so the count of owed replies is left
// alone.
bool WorkerHandle::cancel_query(const brem::Uuid& connection_id, uint64_t query_id) {
  return cancel_slot_ && cancel_slot_->cancel(connection_id, query_id);
}

}  // namespace cobble
