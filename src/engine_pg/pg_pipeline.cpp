#include "engine_pg/pg_pipeline.hpp"

#include <poll.h>

#include <cerrno>

#include "engine_pg/pg_errors.hpp"

namespace cobble {

PgPipeline::PgPipeline(PGconn* conn) : conn_(conn) {
  if (PQsetnonblocking(conn_, 1) != 0 || PQenterPipelineMode(conn_) != 1) {
    error_ = failure();
    PQsetnonblocking(conn_, 0);
    return;
  }
  entered_ = true;
}

PgPipeline::~PgPipeline() {
  if (!entered_) return;
  // What is still due is read and dropped; a broken connection stops the
  // draining and stays broken for whoever uses it next.
  while (!due_.empty()) {
    if (due_.front() == Due::Sync ? !take_sync() : !take_query()) break;
  }
  PQexitPipelineMode(conn_);
  PQsetnonblocking(conn_, 0);
}

std::string PgPipeline::failure() const {
  return pg_error_text(conn_, nullptr);
}

brem::Expected<void, std::string> PgPipeline::send(const char* sql,
                                                   const std::vector<const char*>& params) {
  if (PQsendQueryParams(conn_, sql, static_cast<int>(params.size()), nullptr, params.data(),
                        nullptr, nullptr, 0) != 1) {
    return brem::unexpected(failure());
  }
  due_.push_back(Due::Query);
  return {};
}

brem::Expected<void, std::string> PgPipeline::sync() {
  if (PQpipelineSync(conn_) != 1) return brem::unexpected(failure());
  due_.push_back(Due::Sync);
  return {};
}

brem::Expected<PgResultPtr, std::string> PgPipeline::next_result() {
  for (;;) {
    if (PQstatus(conn_) == CONNECTION_BAD) return brem::unexpected(failure());
    // Whatever is still to send goes out while we wait, so the server never
    // waits for a query that sits in our buffer.
    const int unsent = PQflush(conn_);
    if (unsent < 0) return brem::unexpected(failure());
    if (!PQisBusy(conn_)) return PgResultPtr(PQgetResult(conn_));
    const int fd = PQsocket(conn_);
    if (fd < 0) return brem::unexpected(failure());
    pollfd p{fd, static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return brem::unexpected(std::string("error communicating with the server"));
    }
    if ((p.revents & (POLLIN | POLLERR | POLLHUP)) && PQconsumeInput(conn_) != 1) {
      return brem::unexpected(failure());
    }
  }
}

brem::Expected<PgResultPtr, std::string> PgPipeline::take_query() {
  if (due_.empty() || due_.front() != Due::Query) {
    return brem::unexpected(std::string("unexpected message from server"));
  }
  due_.pop_front();
  auto result = next_result();
  if (!result) return result;
  // Without a result the connection is gone: libpq has nothing left to say.
  if (!*result) return brem::unexpected(failure());
  // Each query's results end with a null; anything else before it is dropped.
  for (;;) {
    auto end = next_result();
    if (!end) return brem::unexpected(std::move(end).error());
    if (!*end) break;
  }
  return result;
}

brem::Expected<void, std::string> PgPipeline::take_sync() {
  if (due_.empty() || due_.front() != Due::Sync) {
    return brem::unexpected(std::string("unexpected message from server"));
  }
  due_.pop_front();
  auto result = next_result();
  if (!result) return brem::unexpected(std::move(result).error());
  if (!*result) return brem::unexpected(failure());
  if (PQresultStatus(result->get()) != PGRES_PIPELINE_SYNC) {
    return brem::unexpected(pg_error_text(conn_, result->get()));
  }
  return {};
}

}  // namespace cobble
