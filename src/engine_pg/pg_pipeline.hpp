// Queries sent without waiting for the answer to the one before (libpq's
// pipeline mode), their results taken back in the order they were sent.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "brem/expected.hpp"
#include "engine_pg/pg_connection.hpp"

namespace cobble {

// While it lives, the connection is in pipeline mode and non-blocking; nothing
// else may use the connection. Queries and syncs are queued on the client and
// go out whenever the socket takes them, also while a result is awaited, so
// that neither side can stall with its send buffer full. Sent queries form
// groups ended by `sync`: a query that fails makes the server skip the rest of
// its group, and the next group runs as usual.
//
// Destroying it reads and drops every result still due and puts the connection
// back in blocking mode outside the pipeline, so that a caller that stops at a
// failure part-way leaves the connection usable for the next statement.
class PgPipeline {
 public:
  explicit PgPipeline(PGconn* conn);
  ~PgPipeline();
  PgPipeline(const PgPipeline&) = delete;
  PgPipeline& operator=(const PgPipeline&) = delete;

  // Empty when the connection entered the mode; otherwise the client's text.
  const std::string& error() const { return error_; }

  // Queues a query with text parameters (copied at once) and text results.
  // Fails with the client's text when the connection cannot take it.
  brem::Expected<void, std::string> send(const char* sql, const std::vector<const char*>& params);
  // Ends the group of the queries sent since the last sync.
  brem::Expected<void, std::string> sync();

  // The result of the oldest query not yet taken, waiting for it. Its status
  // may be a server's error, or PGRES_PIPELINE_ABORTED when an earlier query
  // of its group failed. Fails with the client's text when the connection
  // breaks.
  brem::Expected<PgResultPtr, std::string> take_query();
  // Takes the end of the oldest group, once its queries have all been taken.
  brem::Expected<void, std::string> take_sync();

  // Queries and syncs sent whose result is not taken yet.
  size_t due() const { return due_.size(); }

 private:
  enum class Due { Query, Sync };
  // The next result libpq hands out (null marks the end of a query's results).
  brem::Expected<PgResultPtr, std::string> next_result();
  std::string failure() const;

  PGconn* conn_;
  std::string error_;
  bool entered_ = false;
  std::deque<Due> due_;
};

}  // namespace cobble
